/*
 * Runs the text returned by swapScript() under a real /bin/sh against throwaway bundles, then
 * checks which bundle is installed, which program was launched and what is left on disk. SetUp()
 * prepares stub commands and a named pipe; run() lays out a "v2" bundle and hands its paths to the
 * script; started() reads from the pipe what the launched program reported. Each test creates the
 * private folder itself before run(). run() also fills in the path fields that
 * expectUpdateFilesGone() looks at, so that check is only meaningful afterwards.
 */
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "update/bundle_signature.h"
#include "update/swap_script.h"

namespace moku::update {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// The script run by /bin/sh for real, with `sleep` answering at once and `mv` refusing the
// one move a test names. Each bundle's program reports its label through a pipe.
class SwapScript : public ::testing::Test {
 protected:
  void SetUp() override {
    temp.write("stubs/sleep", "#!/bin/sh\nexit 0\n");
    // The tests name the path being moved, so the script has to pass it as the third argument of
    // `mv` for the refusal to take hold. An empty variable refuses nothing, and the absolute
    // /bin/mv keeps the stub from finding itself through PATH.
    temp.write("stubs/mv",
               "#!/bin/sh\n"
               "if [ -n \"$MOKU_TEST_REFUSED_MOVE\" ] && [ \"$3\" = \"$MOKU_TEST_REFUSED_MOVE\" ]; then exit 1; fi\n"
               "exec /bin/mv \"$@\"\n");
    for (const auto* stub : {"stubs/sleep", "stubs/mv"}) fs::permissions(temp.path() / stub, fs::perms::owner_all);
    fifo = temp.path() / "started";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Open before anything writes, so a writer never blocks and poll() waits for data.
    reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
  }

  void TearDown() override { ::close(reader); }

  // The program, Info.json and the web page all carry the label, so a bundle mixed from two
  // versions would show. The label goes unescaped into shell quotes and JSON, and started() cuts
  // at the first space, so it has to be one plain word.
  void makeBundle(const fs::path& bundle, const std::string& label) {
    fs::create_directories(bundle / "bin");
    // It also says whether it leads a session of its own.
    std::ofstream(bundle / "bin/moku") << "#!/bin/sh\n"
                                          "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && s=own || s=shared\n"
                                          "printf '%s %s\\n' '"
                                       << label << "' \"$s\" > \"$MOKU_TEST_STARTED\"\n";
    fs::permissions(bundle / "bin/moku", fs::perms::owner_all);
    std::ofstream(bundle / "Info.json") << R"({"version": ")" << label << R"("})";
    fs::create_directories(bundle / "Resources/web");
    std::ofstream(bundle / "Resources/web/index.html") << "<html>" << label << "</html>";
  }

  // Lays out the update's private folder in `folder` and runs the script; its exit status.
  int run(const fs::path& target, const fs::path& folder, const std::string& refusedMove = {}) {
    archive = folder / "moku-update.zip";
    staging = folder / "moku-update-stage";
    script = folder / "moku-apply-update.sh";
    newBundle = staging / "Moku.app";
    std::ofstream(archive) << "zip";
    makeBundle(newBundle, "v2");
    std::ofstream(script) << swapScript();

    // The first entry is the shell's own name and the second the file it runs. The script
    // therefore sees $1 as the target, $2 the new bundle, $3 the archive, $4 the staging folder
    // and $5 its own path.
    std::vector<std::string> args = {"/bin/sh", script, target, newBundle, archive, staging, script};
    // This is the whole environment, with nothing inherited from the test process. The stubs
    // folder comes first in PATH so that its `sleep` and `mv` win over the system's.
    std::vector<std::string> env = {"PATH=" + (temp.path() / "stubs").string() + ":/usr/bin:/bin",
                                    "MOKU_TEST_STARTED=" + fifo.string(), "MOKU_TEST_REFUSED_MOVE=" + refusedMove};
    std::vector<char*> argv, envp;
    // These pointers lead into the strings of args and env, so neither vector may change until the
    // spawn is done. Both arrays need the closing null.
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A script killed by a signal yields -1, like one that could not be spawned, so neither can
    // pass for exit status 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The label of the program the script started, waiting for it at most 60 s.
  std::string started() {
    std::string text;
    while (text.find('\n') == std::string::npos) {
      pollfd p{reader, POLLIN, 0};
      // Zero means the time ran out and a negative result an error; both count as nothing started.
      if (poll(&p, 1, 60'000) <= 0) return "<nothing started>";
      char buffer[64];
      const ssize_t n = ::read(reader, buffer, sizeof buffer);
      if (n == 0) break;  // the writer is done
      // A failed read adds nothing, and the loop polls again.
      if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    }
    if (text.empty()) return "<nothing started>";
    const auto line = text.substr(0, text.find('\n'));
    // The program compares field 6 of its /proc stat line, the session id, with its own pid. A
    // session leader reports "v2 own", which sets the flag and returns "v2".
    startedInOwnSession = line.ends_with(" own");
    return line.substr(0, line.find(' '));
  }

  void expectUpdateFilesGone(const fs::path& folder) {
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_FALSE(fs::exists(script));
    EXPECT_FALSE(fs::exists(folder));
  }

  TempFolder temp;
  fs::path fifo;
  int reader = -1;
  fs::path archive, staging, script, newBundle;
  // Set by started(), so it says nothing before that call.
  bool startedInOwnSession = false;
};

TEST_F(SwapScript, ReplacesTheInstalledBundleAndStartsTheNewOne) {
  const auto target = temp.path() / "Apps/Moku.app";
  makeBundle(target, "v1");
  // A leftover from an earlier swap: `mv` onto an existing folder would move the bundle inside it
  // instead of renaming it.
  fs::create_directories(temp.path() / "Apps/Moku.app.previous/stale");
  const auto folder = temp.path() / "private";
  fs::create_directory(folder);

  EXPECT_EQ(run(target, folder), 0);
  EXPECT_EQ(started(), "v2");
  EXPECT_TRUE(startedInOwnSession);
  std::ifstream info(target / "Info.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(info), {}), R"({"version": "v2"})");
  EXPECT_FALSE(fs::exists(temp.path() / "Apps/Moku.app.previous"));
  expectUpdateFilesGone(folder);
}

TEST_F(SwapScript, InstallsWhereNothingWasInstalledYet) {
  // None of the folders above the target exist yet, so the script has to create them.
  const auto target = temp.path() / "home/.local/opt/Moku.app";
  const auto folder = temp.path() / "private";
  fs::create_directory(folder);
  EXPECT_EQ(run(target, folder), 0);
  EXPECT_EQ(started(), "v2");
  EXPECT_TRUE(fs::exists(target / "bin/moku"));
  expectUpdateFilesGone(folder);
}

TEST_F(SwapScript, AMoveThatFailsPutsTheInstalledBundleBack) {
  const auto target = temp.path() / "Apps/Moku.app";
  makeBundle(target, "v1");
  const auto before = describeBundle(target);
  ASSERT_TRUE(before.text);
  const auto folder = temp.path() / "private";
  fs::create_directory(folder);

  // Refuses the move out of the staging folder. The path is spelled out because newBundle is still
  // empty until run() sets it.
  EXPECT_EQ(run(target, folder, (folder / "moku-update-stage/Moku.app").string()), 0);
  EXPECT_EQ(started(), "v1");
  EXPECT_EQ(describeBundle(target).text, before.text);
  EXPECT_FALSE(fs::exists(temp.path() / "Apps/Moku.app.previous"));
  expectUpdateFilesGone(folder);
}

TEST_F(SwapScript, AnInstalledBundleThatCannotBeMovedAsideStays) {
  const auto target = temp.path() / "Apps/Moku.app";
  makeBundle(target, "v1");
  const auto before = describeBundle(target);
  const auto folder = temp.path() / "private";
  fs::create_directory(folder);

  // Refuses the move whose source is the installed bundle itself, so v1 has to stay where it is
  // and be started again.
  EXPECT_EQ(run(target, folder, target.string()), 0);
  EXPECT_EQ(started(), "v1");
  EXPECT_EQ(describeBundle(target).text, before.text);
  expectUpdateFilesGone(folder);
}

TEST_F(SwapScript, PathsWithSpacesQuotesAndDollarsArriveUnchanged) {
  const auto odd = temp.path() / "it's \"odd\" $HOME `echo x` $(echo y) \\ *";
  const auto target = odd / "Moku.app";
  makeBundle(target, "v1");
  // Left unquoted in the script, this name would split into a path and an option. makeBundle() has
  // to run first, as it creates the odd folder and create_directory() makes one level only.
  const auto folder = odd / "private -rf";
  fs::create_directory(folder);
  EXPECT_EQ(run(target, folder), 0);
  EXPECT_EQ(started(), "v2");
  EXPECT_TRUE(fs::exists(target / "bin/moku"));
  expectUpdateFilesGone(folder);
  // Nothing else appeared or went away beside the odd folder.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(temp.path())) names.push_back(entry.path().filename());
  // Directory iteration has no fixed order, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{odd.filename().string(), "started", "stubs"}));
}

}  // namespace
}  // namespace moku::update
