/*
 * Signs small bundles made on disk and checks which of them hasValidSignature still accepts.
 * generateKeyPair supplies hex keys, signBundle writes a manifest and a signature into the
 * bundle's CodeSignature folder and answers with an empty string on success, and the check is then
 * repeated with other keys or after the bundle was altered. A bundle has to be signed before it
 * can validate, and a second signing replaces the first.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "update/bundle_signature.h"

namespace moku::update {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// A small bundle with a program, a page, a link and an empty folder.
fs::path makeBundle(const TempFolder& temp, const std::string& name = "Moku.app") {
  const auto bundle = temp.path() / name;
  temp.write(name + "/bin/moku", "#!/bin/sh\necho moku\n");
  // Adds the bit to the permissions the file already has. The executable bit is part of what gets
  // signed, so one file must have it and another must not.
  fs::permissions(bundle / "bin/moku", fs::perms::owner_exec, fs::perm_options::add);
  temp.write(name + "/Info.json", R"({"identifier": "com.brindlewood.mokupet", "version": "2.0.0"})");
  temp.write(name + "/Resources/web/index.html", "<html>v2</html>");
  // An empty folder can only be noticed missing if folders are recorded in their own right, which
  // a later test depends on.
  fs::create_directories(bundle / "lib/empty");
  fs::create_symlink("../Info.json", bundle / "lib/info-link");
  return bundle;
}

TEST(BundleSignature, KeyPairsAreHexAndDistinct) {
  const auto a = generateKeyPair();
  const auto b = generateKeyPair();
  // Two hex digits make a byte: the public key is 32 bytes and the secret key file 64, whose
  // second half is the public key.
  EXPECT_EQ(a.publicKey.size(), 64u);
  EXPECT_EQ(a.secretKey.size(), 128u);
  EXPECT_TRUE(isPublicKey(a.publicKey));
  // White space around the key is accepted, as when it is read from a file that ends with a
  // newline.
  EXPECT_TRUE(isPublicKey(" " + a.publicKey + "\n"));
  EXPECT_NE(a.publicKey, b.publicKey);
  // The secret key file ends with its own public key.
  EXPECT_EQ(a.secretKey.substr(64), a.publicKey);
}

TEST(BundleSignature, ASignedBundleValidatesWithItsKeyOnly) {
  TempFolder temp;
  const auto bundle = makeBundle(temp);
  const auto keys = generateKeyPair();
  ASSERT_EQ(signBundle(bundle, keys.secretKey + "\n"), "");
  EXPECT_TRUE(fs::is_regular_file(bundle / "CodeSignature/Manifest.json"));
  EXPECT_TRUE(hasValidSignature(bundle, keys.publicKey));

  // Refused in turn are another valid key, no key, a key of 62 digits and one of the right length
  // that is not hex.
  EXPECT_FALSE(hasValidSignature(bundle, generateKeyPair().publicKey));
  EXPECT_FALSE(hasValidSignature(bundle, ""));
  EXPECT_FALSE(hasValidSignature(bundle, keys.publicKey.substr(2)));
  EXPECT_FALSE(hasValidSignature(bundle, std::string(64, 'z')));
}

TEST(BundleSignature, SigningAgainReplacesTheEarlierSignature) {
  TempFolder temp;
  const auto bundle = makeBundle(temp);
  const auto first = generateKeyPair();
  const auto second = generateKeyPair();
  ASSERT_EQ(signBundle(bundle, first.secretKey), "");
  // The content changes between the two signings, so the second has to describe the bundle anew.
  // It also finds the CodeSignature folder of the first already in place.
  temp.write("Moku.app/Resources/web/index.html", "<html>v2.1</html>");
  ASSERT_EQ(signBundle(bundle, second.secretKey), "");
  EXPECT_TRUE(hasValidSignature(bundle, second.publicKey));
  EXPECT_FALSE(hasValidSignature(bundle, first.publicKey));
}

TEST(BundleSignature, AnyChangeAfterSigningInvalidates) {
  // Each entry makes one change to a signed bundle. The reformatted manifest gains only a trailing
  // space, which means the same as JSON but is different bytes, so the signature must cover the
  // exact bytes of the manifest.
  const std::pair<const char*, std::function<void(const fs::path&)>> changes[] = {
      {"a changed file", [](const fs::path& b) { std::ofstream(b / "Resources/web/index.html") << "<html>evil</html>"; }},
      {"an extra file", [](const fs::path& b) { std::ofstream(b / "bin/helper") << "x"; }},
      {"an extra folder", [](const fs::path& b) { fs::create_directory(b / "extra"); }},
      {"an extra file beside the signature", [](const fs::path& b) { std::ofstream(b / "CodeSignature/more") << "x"; }},
      {"a missing file", [](const fs::path& b) { fs::remove(b / "Info.json"); }},
      {"a missing folder", [](const fs::path& b) { fs::remove(b / "lib/empty"); }},
      {"a lost executable bit", [](const fs::path& b) { fs::permissions(b / "bin/moku", fs::perms::owner_exec, fs::perm_options::remove); }},
      {"a new executable bit", [](const fs::path& b) { fs::permissions(b / "Info.json", fs::perms::owner_exec, fs::perm_options::add); }},
      {"a link turned elsewhere", [](const fs::path& b) { fs::remove(b / "lib/info-link"); fs::create_symlink("/etc/passwd", b / "lib/info-link"); }},
      {"a file replaced by a link", [](const fs::path& b) { fs::remove(b / "Info.json"); fs::create_symlink("Resources/web/index.html", b / "Info.json"); }},
      {"a reformatted manifest", [](const fs::path& b) { std::ofstream(b / "CodeSignature/Manifest.json", std::ios::app) << " "; }},
      {"a missing manifest", [](const fs::path& b) { fs::remove(b / "CodeSignature/Manifest.json"); }},
      {"a missing signature", [](const fs::path& b) { fs::remove(b / "CodeSignature/Manifest.sig"); }},
      {"a signature of other bytes", [](const fs::path& b) { std::ofstream(b / "CodeSignature/Manifest.sig") << std::string(128, '0'); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    // Every change gets its own folder and its own keys, so one change cannot be what invalidates
    // the next.
    TempFolder temp;
    const auto bundle = makeBundle(temp);
    const auto keys = generateKeyPair();
    ASSERT_EQ(signBundle(bundle, keys.secretKey), "");
    // Without this check, a bundle that never validated would pass the test for the wrong reason.
    ASSERT_TRUE(hasValidSignature(bundle, keys.publicKey));
    change(bundle);
    EXPECT_FALSE(hasValidSignature(bundle, keys.publicKey));
  }
}

TEST(BundleSignature, SigningRefusesWhatItCannotStandBehind) {
  TempFolder temp;
  const auto bundle = makeBundle(temp);
  const auto keys = generateKeyPair();
  auto mismatched = keys.secretKey;
  // Both halves are well formed but come from different pairs, so length and digits alone cannot
  // reveal the mistake.
  mismatched.replace(64, 64, generateKeyPair().publicKey);
  // The public key alone has 64 digits where 128 are needed, and the last key has the right length
  // but ends in g, which is not a hex digit.
  for (const std::string& key : {keys.publicKey, std::string(), std::string("not a key"), mismatched,
                                 keys.secretKey.substr(0, 127) + "g"}) {
    SCOPED_TRACE(key);
    EXPECT_NE(signBundle(bundle, key), "");
  }
  // A refused key must leave the bundle untouched, without even an empty signature folder.
  EXPECT_FALSE(fs::exists(bundle / "CodeSignature"));

  EXPECT_NE(signBundle(temp.path() / "Missing.app", keys.secretKey), "");
  const auto file = temp.write("file.app", "x");
  EXPECT_NE(signBundle(file, keys.secretKey), "");

  // A pipe is neither file, folder nor link, so the bundle cannot be described and signing fails
  // even with a good key.
  ASSERT_EQ(mkfifo((bundle / "pipe").c_str(), 0600), 0);
  EXPECT_NE(signBundle(bundle, keys.secretKey), "");
  EXPECT_FALSE(describeBundle(bundle).text);
}

TEST(BundleSignature, ALinkedBundleFolderIsNotABundle) {
  TempFolder temp;
  const auto bundle = makeBundle(temp);
  const auto keys = generateKeyPair();
  ASSERT_EQ(signBundle(bundle, keys.secretKey), "");
  // The link leads to a bundle whose signature is valid, so only the link itself can be the reason
  // for the refusal.
  fs::create_directory_symlink(bundle, temp.path() / "Link.app");
  EXPECT_FALSE(hasValidSignature(temp.path() / "Link.app", keys.publicKey));
}

}  // namespace
}  // namespace moku::update
