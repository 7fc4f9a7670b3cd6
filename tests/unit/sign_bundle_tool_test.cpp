/*
 * Runs the built signing tool as a separate process and judges it by exit status, printed text and
 * the files it leaves. Keys and signatures are also checked through the update library, so the
 * tool and the app's own verification must agree. The first test follows one key pair from
 * creation to a verification that fails after a change; the second goes through wrong uses and
 * checks that they alter nothing.
 */
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "update/bundle_signature.h"

namespace moku {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// A status of -1 means that the tool did not start or did not exit normally, for example because a
// signal ended it.
struct Outcome {
  int status = -1;
  std::string output;
};

// The built tool, run with `arguments` (single-quoted: the test's own paths hold no quote).
Outcome runTool(const std::string& arguments) {
  // The macro has to be a string literal, as it is joined to its neighbours at compile time. Error
  // output is merged into the pipe so that messages can be checked whichever stream they use.
  const std::string command = "'" MOKU_SIGN_BUNDLE_TOOL "' " + arguments + " 2>&1";
  Outcome outcome;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return outcome;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) outcome.output += buffer;
  const int status = pclose(pipe);
  // pclose returns a wait status and not the exit code, which has to be extracted from it.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Keeps only the nine permission bits and drops the file type, so the result compares directly
// with values such as 0600.
unsigned modeOf(const fs::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

TEST(SignBundleTool, KeygenSignAndVerify) {
  TempFolder temp;
  const auto secret = temp.path() / "release.secret";
  const auto publicKey = temp.path() / "release.public";
  const auto bundle = temp.path() / "Moku.app";
  temp.write("Moku.app/Info.json", "{}");

  const auto made = runTool("keygen " + quoted(secret) + " " + quoted(publicKey));
  ASSERT_EQ(made.status, 0) << made.output;
  // The secret key must be readable and writable by its owner and by nobody else.
  EXPECT_EQ(modeOf(secret), 0600u);
  std::ifstream in(publicKey);
  std::string key;
  in >> key;
  EXPECT_TRUE(update::isPublicKey(key));

  EXPECT_EQ(runTool("sign " + quoted(secret) + " " + quoted(bundle)).status, 0);
  EXPECT_TRUE(update::hasValidSignature(bundle, key));
  EXPECT_EQ(runTool("verify " + quoted(publicKey) + " " + quoted(bundle)).status, 0);
  // Changes a signed file after signing, so the same verify command that has just succeeded must
  // now fail.
  temp.write("Moku.app/Info.json", "{\"changed\": true}");
  const auto changed = runTool("verify " + quoted(publicKey) + " " + quoted(bundle));
  EXPECT_EQ(changed.status, 1);
  EXPECT_NE(changed.output.find("not valid"), std::string::npos) << changed.output;
}

TEST(SignBundleTool, MistakesEndWithAMessageAndNonZero) {
  TempFolder temp;
  const auto secret = temp.path() / "release.secret";
  const auto publicKey = temp.path() / "release.public";
  temp.write("Moku.app/Info.json", "{}");
  ASSERT_EQ(runTool("keygen " + quoted(secret) + " " + quoted(publicKey)).status, 0);
  // Taken after the one successful keygen, to prove later that the refused second one did not
  // rewrite the key.
  const auto before = fs::last_write_time(secret);

  // Each command line is paired with a part of the message it must print. The two key files are
  // also swapped on purpose, to show that the tool checks what a key file holds and not just that
  // it exists.
  const std::pair<std::string, std::string> mistakes[] = {
      {"keygen " + quoted(secret) + " " + quoted(temp.path() / "other.public"), "exists already"},
      {"sign " + quoted(publicKey) + " " + quoted(temp.path() / "Moku.app"), "does not hold a secret key"},
      {"sign " + quoted(temp.path() / "missing.secret") + " " + quoted(temp.path() / "Moku.app"), "cannot be read"},
      {"sign " + quoted(secret) + " " + quoted(temp.path() / "Missing.app"), "no bundle folder"},
      {"verify " + quoted(secret) + " " + quoted(temp.path() / "Moku.app"), "not a public key"},
      {"sign " + quoted(secret), "usage"},
      {"", "usage"},
  };
  for (const auto& [arguments, message] : mistakes) {
    SCOPED_TRACE(arguments);
    const auto outcome = runTool(arguments);
    EXPECT_NE(outcome.status, 0);
    EXPECT_NE(outcome.output.find(message), std::string::npos) << outcome.output;
  }
  EXPECT_EQ(fs::last_write_time(secret), before);
  // A refused keygen must not leave half a pair behind, and none of the failed sign commands may
  // have signed the bundle.
  EXPECT_FALSE(fs::exists(temp.path() / "other.public"));
  EXPECT_FALSE(fs::exists(temp.path() / "Moku.app/CodeSignature/Manifest.sig"));
}

}  // namespace
}  // namespace moku
