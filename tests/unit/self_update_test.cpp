/*
 * Drives the self-update from the page's request to the handover to the swap script, with network,
 * threads, programs and process exit faked. A test launches the app, calls update(), then
 * answer(), which completes the request, runs the install on the pool and lets the main queue
 * deliver the results. Outcomes are read from the scripts sent to the page, from the private
 * folder on disk and from the programs started. The order matters: nothing reaches the page until
 * the queue runs, and requests are numbered across all updates of one test. One test swaps in the
 * real curl session and a file size limit.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include "app/app_delegate.h"
#include "fake_platform.h"
#include "loopback_http_server.h"
#include "net/curl_url_session.h"
#include "temp_folder.h"
#include "update/bundle_signature.h"
#include "update/self_update.h"
#include "update/swap_script.h"
#include "zip_writer.h"

namespace moku {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::CannedResponse;
using testing::FakePlatform;
using testing::LoopbackHttpServer;
using testing::ReceivedRequest;
using testing::TempFolder;
using Progress = std::pair<std::string, std::string>;

// Given to the app as a setting; the failure messages that send the user to a website must contain
// it.
constexpr const char* kHost = "moku.example";
// Written to the Info.json of both the installed and the released bundle, since an update is taken
// only when its identifier is the installed app's.
const std::string kIdentifier = "com.brindlewood.mokupet";

// A file that cannot be opened reads as an empty string, so a missing file shows up as a mismatch
// and not as an exception.
std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Decodes strictly: padding is required and no character is skipped. The buffer may start at the
// length of the text because decoded bytes are never more than that; it is then cut to the real
// length. Text that does not decode comes back in a marked form, so the failing assertion prints
// it.
std::string fromBase64(const std::string& text) {
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return "<not Base64: " + text + ">";
  }
  bytes.resize(length);
  return bytes;
}

// The progress calls the page received, decoded: (stage, message).
std::vector<Progress> progressCalls(const std::vector<std::string>& scripts) {
  // Only calls that begin with exactly this text count; other scripts the page receives are passed
  // over below.
  const std::string prefix = "window.__mokuOnUpdateProgress && window.__mokuOnUpdateProgress('";
  std::vector<Progress> calls;
  for (const auto& script : scripts) {
    if (script.rfind(prefix, 0) != 0) continue;
    // Positions are found by quotes alone: the one after the prefix closes the stage, the next
    // opens the message, the next closes it. In ...('error', '') the last two are adjacent, which
    // gives an empty message. This works because Base64 never contains a quote.
    const auto stageEnd = script.find('\'', prefix.size());
    const auto messageStart = script.find('\'', stageEnd + 1) + 1;
    const auto messageEnd = script.find('\'', messageStart);
    calls.emplace_back(script.substr(prefix.size(), stageEnd - prefix.size()),
                       fromBase64(script.substr(messageStart, messageEnd - messageStart)));
  }
  return calls;
}

const Progress kDownloading{"downloading", "正在下载Moku最新版本…"};
const Progress kInstalling{"installing", "正在解压并替换应用，马上重启…"};
// The one answer for an archive without a bundle and for a bundle refused over its identifier,
// signature or program, so the text alone does not tell these cases apart.
const Progress kNotFound{"error", "更新包内未找到Moku应用，请稍后重试～"};

// Holds an installed version 1.3.0 in a temporary folder, a fake platform that points into it and
// a fresh key pair. Tests change the platform or the files first, then call launch().
class SelfUpdating : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new pair for each test; release() signs with its secret half and launch() gives the app
    // its public half.
    keys = update::generateKeyPair();
    temp.write("Apps/Moku.app/Info.json", R"({"identifier": ")" + kIdentifier + R"(", "version": "1.3.0"})");
    temp.write("Apps/Moku.app/Resources/web/index.html", "<html>v1</html>");
    fs::create_directories(temp.path() / "tmp");
    // The bundle is found from the program's path, two levels up, together with the Info.json
    // there. The program file itself is never created, as the tests need only its path.
    platform.app.executable = installed / "bin" / "moku";
    platform.app.home = temp.path() / "home";
    platform.app.temporary = temp.path() / "tmp";
    platform.screenList.list = {Screen{1, Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}}};
  }

  // Clearing the log drops what the launch itself recorded.
  void launch(std::string publicKey) {
    app = std::make_shared<AppDelegate>(platform, Settings{"", "", kHost, std::move(publicKey)});
    app->applicationDidFinishLaunching();
    platform.log.clear();
  }
  void launch() { launch(keys.publicKey); }

  // A release bundle, signed with `secretKey`, zipped under `name`.
  std::string release(const std::string& name = "Moku.app", const std::string& identifier = kIdentifier,
                      const std::function<void(const fs::path&)>& afterSigning = {}, std::string secretKey = {},
                      const std::function<void(const fs::path&)>& beforeSigning = {}) {
    const auto folder = temp.path() / "release" / name;
    // Starts from an empty folder, so changes and signatures from an earlier call under the same
    // name cannot leak into this release.
    fs::remove_all(folder);
    temp.write("release/" + name + "/bin/moku", "#!/bin/sh\n");
    // A freshly written file is not executable, and a bundle whose program cannot run is refused.
    fs::permissions(folder / "bin/moku", fs::perms::owner_exec, fs::perm_options::add);
    temp.write("release/" + name + "/Info.json", R"({"identifier": ")" + identifier + R"(", "version": "2.0.0"})");
    temp.write("release/" + name + "/Resources/web/index.html", "<html>v2</html>");
    // The two hooks test different checks. A change made here is covered by the signature, which
    // stays valid; a change made by afterSigning no longer matches what was signed.
    if (beforeSigning) beforeSigning(folder);
    // An empty string means that signing succeeded. An empty secretKey selects the fixture's own
    // key.
    EXPECT_EQ(update::signBundle(folder, secretKey.empty() ? keys.secretKey : secretKey), "");
    if (afterSigning) afterSigning(folder);
    return testing::zipArchive(testing::zipMembersOf(folder, name));
  }

  // The session appears only once a download starts; before that, at(0) throws.
  testing::FakeUrlSession& session() { return *platform.urlSessions.at(0); }

  // The server's answer to the download: the bytes land where the request asked.
  void answer(const std::string& body, long status = 200, net::Failure failure = net::Failure::None,
              std::size_t index = 0) {
    // The index counts all requests of the session, finished ones included, so a test's second
    // download is answered with index 1.
    const auto request = session().request(index);
    // An HTTP error still writes its body, as with a 404 page, while a transport failure writes
    // nothing. The updater must therefore remove a saved file in the first case too.
    if (request.saveTo && failure == net::Failure::None) std::ofstream(*request.saveTo, std::ios::binary) << body;
    net::Response response;
    response.failure = failure;
    response.status = status;
    response.url = request.url;
    session().complete(index, response);
    // Completing the request only schedules the install. The pool has to run before the queue,
    // because the install's result is posted back to the queue.
    platform.pool.runAll();
    platform.queue.runPosted();
  }

  // Returns with the download still open; running the posted work delivers the first progress
  // call.
  void update(const std::string& url = "https://updates.example/Moku.zip") {
    app->performSelfUpdate(url);
    platform.queue.runPosted();
  }

  std::vector<Progress> progress() { return progressCalls(platform.webView->scripts); }

  // The name carries the effective user id, so users who share one temporary folder get separate
  // update folders.
  fs::path privateFolder() const { return temp.path() / "tmp" / ("moku-update-" + std::to_string(geteuid())); }

  // The state after any failed update: no private folder, no script started, no exit and the old
  // page still installed. It reads the bundle at its original place, so it does not fit a test
  // that moves it.
  void expectNothingLeftAndStillRunning() {
    EXPECT_FALSE(fs::exists(privateFolder()));
    EXPECT_THAT(platform.programs.started, IsEmpty());
    EXPECT_EQ(platform.app.terminations, 0);
    EXPECT_EQ(contents(installed / "Resources/web/index.html"), "<html>v1</html>");
  }

  TempFolder temp;
  // Initialised from temp, so it must stay declared after it.
  fs::path installed = temp.path() / "Apps" / "Moku.app";
  FakePlatform platform;
  update::KeyPair keys;
  // Declared last and so released first, while the platform it was built on still exists.
  std::shared_ptr<AppDelegate> app;
};

// The full successful path. The checks before answer() cover the request and the folder, those
// after it cover the handover.
TEST_F(SelfUpdating, ASignedBundleIsHandedToTheSwapScriptAndTheProgramEnds) {
  launch();
  update();
  EXPECT_THAT(progress(), ElementsAre(kDownloading));
  ASSERT_EQ(session().count(), 1u);
  EXPECT_EQ(session().request(0).url, "https://updates.example/Moku.zip");
  EXPECT_EQ(session().request(0).method, "GET");
  EXPECT_EQ(session().request(0).saveTo, privateFolder() / "moku-update.zip");
  // Compares all permission bits, so the folder must be exactly 0700 and not merely usable by its
  // owner.
  EXPECT_EQ(fs::status(privateFolder()).permissions() & fs::perms::all, fs::perms::owner_all);

  answer(release());
  EXPECT_THAT(progress(), ElementsAre(kDownloading, kInstalling));
  ASSERT_EQ(platform.programs.started.size(), 1u);
  const auto& started = platform.programs.started[0];
  const auto folder = privateFolder();
  EXPECT_EQ(started.program, "/bin/sh");
  // The order is the contract with the script. The shell takes the first argument as the script to
  // run, so the script sees the install target as $1, the staged bundle as $2, then the archive,
  // the stage folder and its own path.
  EXPECT_THAT(started.arguments,
              ElementsAre((folder / "moku-apply-update.sh").string(), installed.string(),
                          (folder / "moku-update-stage/Moku.app").string(), (folder / "moku-update.zip").string(),
                          (folder / "moku-update-stage").string(), (folder / "moku-apply-update.sh").string()));
  EXPECT_EQ(contents(folder / "moku-apply-update.sh"), update::swapScript());
  EXPECT_EQ(platform.app.terminations, 1);
  // The running bundle itself is left to the script.
  EXPECT_EQ(contents(installed / "Resources/web/index.html"), "<html>v1</html>");
}

// The address is checked before anything else happens: the error comes without a preceding
// "downloading" call, and not even a session is created.
TEST_F(SelfUpdating, ATextThatIsNotAUrlGetsOneErrorAndNoDownload) {
  launch();
  for (const std::string text : {"", "not a url", "https://exa mple.com/x.zip", "Moku.zip"}) {
    SCOPED_TRACE(text);
    // progress() reads every script since the last clear, so each round must start from none.
    platform.webView->scripts.clear();
    update(text);
    EXPECT_THAT(progress(), ElementsAre(Progress{"error", "更新地址无效，请稍后重试～"}));
  }
  EXPECT_THAT(platform.urlSessions, IsEmpty());
  expectNothingLeftAndStillRunning();
}

TEST_F(SelfUpdating, APackageInstallIsLeftToThePackageManager) {
  // This file beside Info.json is what marks a package install. It has to be there before the
  // update is asked for.
  temp.write("Apps/Moku.app/Package.json", R"({"command": "/usr/bin/moku"})");
  launch();
  // Every request, a good address or not, and again after the first, gets the same answer.
  for (const std::string text : {"https://updates.example/Moku.zip", "not a url", "https://updates.example/Moku.zip"}) {
    SCOPED_TRACE(text);
    platform.webView->scripts.clear();
    update(text);
    EXPECT_THAT(progress(), ElementsAre(Progress{"error", "这份Moku由系统的软件包管理器安装，请用它来更新～"}));
  }
  EXPECT_THAT(platform.urlSessions, IsEmpty());
  expectNothingLeftAndStillRunning();
}

TEST_F(SelfUpdating, AFailedDownloadNamesTheWebsite) {
  const Progress downloadFailed{"error", "下载失败，请检查网络或访问 moku.example 手动下载～"};
  launch();
  // The first three are complete HTTP answers with an error status, the last three are requests
  // that never got a status. Both kinds lead to the same message.
  const std::pair<long, net::Failure> answers[] = {
      {404, net::Failure::None}, {500, net::Failure::None}, {400, net::Failure::None},
      {0, net::Failure::Transport}, {0, net::Failure::Timeout}, {0, net::Failure::SchemeRefused}};
  std::size_t index = 0;
  for (const auto& [status, failure] : answers) {
    SCOPED_TRACE(status);
    platform.webView->scripts.clear();
    // Each round also proves that the failure before it released the updater, since a request
    // during a running update would be ignored.
    update();
    answer("<html>Not Found</html>", status, failure, index++);
    EXPECT_THAT(progress(), ElementsAre(kDownloading, downloadFailed));
    expectNothingLeftAndStillRunning();
  }
}

// Success is not tied to status 200; here 203 goes through to the handover.
TEST_F(SelfUpdating, AnAnswerBelow400IsADownload) {
  launch();
  update();
  answer(release(), 203);
  EXPECT_THAT(progress(), ElementsAre(kDownloading, kInstalling));
  EXPECT_EQ(platform.app.terminations, 1);
}

TEST_F(SelfUpdating, WhatIsNoZipArchiveIsTheUnpackFailure) {
  launch();
  update();
  answer("<html>a web page, not an archive</html>");
  // "Installing" is announced before the archive is opened, so a bad archive is reported after
  // that stage.
  EXPECT_THAT(progress(), ElementsAre(kDownloading, kInstalling,
                                      Progress{"error", "解压更新包失败，请访问 moku.example 下载～"}));
  expectNothingLeftAndStillRunning();
}

TEST_F(SelfUpdating, AnArchiveWithoutABundleIsRefused) {
  launch();
  update();
  // The modes are Unix ones in octal: 0100644 is a regular file, 040755 a folder. A folder without
  // the suffix and one with ".APP" are both passed over, so the suffix is matched by case.
  answer(testing::zipArchive({{"README.txt", 0100644, "hello"}, {"Moku/", 040755, ""}, {"Moku.APP/", 040755, ""}}));
  EXPECT_THAT(progress(), ElementsAre(kDownloading, kInstalling, kNotFound));
  expectNothingLeftAndStillRunning();
}

// The folder name inside the archive is free as long as it ends in .app. The first release is
// properly signed with our key, so only its foreign identifier can be the reason for the refusal.
TEST_F(SelfUpdating, ABundleOfAnotherNameIsTakenAndMustCarryOurIdentifier) {
  launch();
  update();
  answer(release("Moku Preview.app", "com.example.other"));
  EXPECT_THAT(progress(), ElementsAre(kDownloading, kInstalling, kNotFound));
  expectNothingLeftAndStillRunning();

  platform.webView->scripts.clear();
  update();
  // The second request of the same session, hence index 1.
  answer(release("Moku Preview.app"), 200, net::Failure::None, 1);
  EXPECT_THAT(progress(), ElementsAre(kDownloading, kInstalling));
  ASSERT_EQ(platform.programs.started.size(), 1u);
  EXPECT_EQ(platform.programs.started[0].arguments[2], (privateFolder() / "moku-update-stage/Moku Preview.app").string());
}

// Every case starts from a complete, signed release and spoils one thing, so that the signature
// check alone decides.
TEST_F(SelfUpdating, OnlyABundleThatPassesItsSignatureIsTaken) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> afterSigning;
    std::string secretKey;
  };
  // The tampered program keeps its execute permission, because writing to an existing file leaves
  // its mode alone. The missing file is a web page and not the program, so the separate program
  // check cannot be what refuses it.
  const Case releases[] = {
      {"unsigned", [](const fs::path& b) { fs::remove_all(b / "CodeSignature"); }, {}},
      {"signed with another key", {}, update::generateKeyPair().secretKey},
      {"a tampered file", [](const fs::path& b) { std::ofstream(b / "bin/moku") << "evil"; }, {}},
      {"an extra file", [](const fs::path& b) { std::ofstream(b / "bin/extra") << "x"; }, {}},
      {"a missing file", [](const fs::path& b) { fs::remove(b / "Resources/web/index.html"); }, {}},
  };
  launch();
  std::size_t index = 0;
  for (const auto& c : releases) {
    SCOPED_TRACE(c.what);
    platform.webView->scripts.clear();
    update();
    answer(release("Moku.app", kIdentifier, c.afterSigning, c.secretKey), 200, net::Failure::None, index++);
    EXPECT_THAT(progress(), ElementsAre(kDownloading, kInstalling, kNotFound));
    expectNothingLeftAndStillRunning();
  }
}

// The changes are made before signing, so the signature is valid in all three cases and the
// refusal has to come from the check of bin/moku itself.
TEST_F(SelfUpdating, ASignedBundleWithoutItsProgramIsRefused) {
  const std::pair<const char*, std::function<void(const fs::path&)>> releases[] = {
      {"no program", [](const fs::path& b) { fs::remove(b / "bin/moku"); }},
      {"a program that cannot run", [](const fs::path& b) { fs::permissions(b / "bin/moku", fs::perms::owner_read | fs::perms::owner_write); }},
      {"a folder in its place", [](const fs::path& b) { fs::remove(b / "bin/moku"); fs::create_directory(b / "bin/moku"); }},
  };
  launch();
  std::size_t index = 0;
  for (const auto& [what, change] : releases) {
    SCOPED_TRACE(what);
    platform.webView->scripts.clear();
    update();
    answer(release("Moku.app", kIdentifier, {}, {}, change), 200, net::Failure::None, index++);
    EXPECT_THAT(progress(), ElementsAre(kDownloading, kInstalling, kNotFound));
    expectNothingLeftAndStillRunning();
  }
}

TEST_F(SelfUpdating, WithoutAPublicKeyNothingValidates) {
  launch("");
  update();
  answer(release());
  EXPECT_THAT(progress(), ElementsAre(kDownloading, kInstalling, kNotFound));
  expectNothingLeftAndStillRunning();
}

// Tests the choice as a pure function of path, home and system name, without touching the disk. A
// bundle on removable media cannot stay the target, so the per-user folder is used.
TEST(SelfUpdateTarget, RemovableMediaAndNoBundleInstallToThePerUserDefault) {
  const fs::path home = "/home/someone";
  const fs::path fallback = "/home/someone/.local/opt/Moku.app";
  // The media folders count only at the root of the path: /mnt/disk is replaced, while /opt/mnt is
  // an ordinary folder and keeps its bundle as the target.
  const std::pair<std::optional<fs::path>, fs::path> cases[] = {
      {"/media/someone/USB/Moku.app", fallback},
      {"/run/media/someone/USB/Moku.app", fallback},
      {"/mnt/disk/Moku.app", fallback},
      {"/Volumes/Moku/Moku.app", fallback},
      {std::nullopt, fallback},
      {"/opt/mnt/Moku.app", "/opt/mnt/Moku.app"},
      {"/home/someone/Apps/Moku.app", "/home/someone/Apps/Moku.app"},
  };
  for (const auto& [running, target] : cases) {
    SCOPED_TRACE(running.value_or("none"));
    EXPECT_EQ(update::chooseInstallTarget(running, home, "linux"), target);
  }
  // On macOS the same situation leads to /Applications and not to a folder under home.
  EXPECT_EQ(update::chooseInstallTarget("/Volumes/Moku/Moku.app", home, "macos"), "/Applications/Moku.app");
}

TEST_F(SelfUpdating, AProgramOutsideABundleInstallsToThePerUserDefault) {
  // bin/moku in a folder without Info.json is no bundle: that folder is never replaced.
  platform.app.executable = temp.path() / "usr/bin/moku";
  launch();
  update();
  answer(release());
  ASSERT_EQ(platform.programs.started.size(), 1u);
  // Argument 1 is the install target. It lies under the platform's home, which the fixture places
  // inside the temporary folder.
  EXPECT_EQ(platform.programs.started[0].arguments[1], (temp.path() / "home/.local/opt/Moku.app").string());
}

TEST_F(SelfUpdating, PathsReachTheScriptOnlyAsParameters) {
  // Quotes, a variable, backticks and a command substitution: a shell would change or run each of
  // these if the path were pasted into the script's text.
  const auto odd = temp.path() / "it's \"odd\" $HOME `x` $(y)" / "Moku.app";
  fs::create_directories(odd.parent_path());
  // Moves the installed bundle, so the fixture's own path to it no longer exists in this test.
  fs::rename(installed, odd);
  platform.app.executable = odd / "bin/moku";
  launch();
  update();
  answer(release());
  ASSERT_EQ(platform.programs.started.size(), 1u);
  EXPECT_EQ(platform.programs.started[0].arguments[1], odd.string());
  const std::string script(update::swapScript());
  // The script text holds neither this test's folder nor any fixed temporary path, which leaves
  // the arguments as the only way in for paths.
  EXPECT_EQ(script.find(temp.path().string()), std::string::npos);
  EXPECT_EQ(script.find("/tmp"), std::string::npos);
}

// Base64 keeps quotes, backslashes and non-ASCII text out of the script literal. The first
// character, 正, is the UTF-8 bytes E6 AD A3 and becomes "5q2j".
TEST_F(SelfUpdating, ProgressTextsArriveAsBase64OfTheirUtf8) {
  launch();
  update();
  ASSERT_EQ(platform.webView->scripts.size(), 1u);
  EXPECT_EQ(platform.webView->scripts[0],
            "window.__mokuOnUpdateProgress && window.__mokuOnUpdateProgress('downloading', "
            "'5q2j5Zyo5LiL6L29TW9rdeacgOaWsOeJiOacrOKApg==')");
  EXPECT_EQ(fromBase64("5q2j5Zyo5LiL6L29TW9rdeacgOaWsOeJiOacrOKApg=="), "正在下载Moku最新版本…");

  // Without a message the page still gets two arguments, the second an empty string.
  app->selfUpdate.emitUpdateProgress("error", std::nullopt);
  platform.queue.runPosted();
  EXPECT_EQ(platform.webView->scripts.back(), "window.__mokuOnUpdateProgress && window.__mokuOnUpdateProgress('error', '')");
}

// Ignored means silent: the invalid address gets no error here, unlike when no update is running,
// so the page keeps seeing only the first update's progress.
TEST_F(SelfUpdating, ASecondRequestWhileOneRunsIsIgnored) {
  launch();
  update();
  update("https://elsewhere.example/Other.zip");
  update("not a url");
  EXPECT_THAT(progress(), ElementsAre(kDownloading));
  EXPECT_EQ(session().count(), 1u);

  // Once the first has failed, the next one runs.
  answer("", 404);
  update("https://elsewhere.example/Other.zip");
  EXPECT_EQ(session().count(), 2u);
  EXPECT_EQ(session().request(1).url, "https://elsewhere.example/Other.zip");

  // During the install too, and after the handover.
  answer(release(), 200, net::Failure::None, 1);
  // The fake only counts the termination, so the app lives on and can be asked again. After a
  // successful handover the update still counts as running.
  update();
  EXPECT_EQ(session().count(), 2u);
  EXPECT_EQ(platform.programs.started.size(), 1u);
}

// Takes answer() apart to stop between the finished download and the install, a state that
// answer() passes straight through.
TEST_F(SelfUpdating, ARequestWhileInstallingIsIgnoredUntilTheInstallFails) {
  launch();
  update();
  const auto request = session().request(0);
  std::ofstream(*request.saveTo, std::ios::binary) << "not an archive";
  session().complete(0, net::Response{net::Failure::None, 200, {}, {}, request.url});
  // The install is waiting in the pool and has not run, so the next request falls exactly into
  // that gap.
  ASSERT_EQ(platform.pool.pending(), 1u);
  update();
  EXPECT_EQ(session().count(), 1u);
  platform.pool.runAll();
  platform.queue.runPosted();
  // The archive was no archive, so the install has failed by now and a new request is accepted.
  update();
  EXPECT_EQ(session().count(), 2u);
}

// The exit must depend on the script having started; otherwise the program would end with nothing
// to replace or restart it. The private folder is cleaned up as well.
TEST_F(SelfUpdating, AScriptThatCannotStartLeavesTheProgramRunning) {
  launch();
  platform.programs.startSucceeds = false;
  update();
  answer(release());
  EXPECT_THAT(progress(), ElementsAre(kDownloading, kInstalling, Progress{"error", "启动更新程序失败，请手动打开官网下载～"}));
  EXPECT_EQ(platform.app.terminations, 0);
  EXPECT_FALSE(fs::exists(privateFolder()));
}

// The folder's name is predictable, so something may already stand there. Whatever is not a real
// folder, owned by this user and closed to others, ends the update before a session is created.
TEST_F(SelfUpdating, APrivateFolderThatIsNotPrivateIsRefused) {
  std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> plants = {
      {"a link", [](const fs::path& f) { fs::create_directory_symlink(f.parent_path(), f); }},
      {"a file", [](const fs::path& f) { std::ofstream(f) << "x"; }},
      {"open to others", [](const fs::path& f) { fs::create_directory(f); fs::permissions(f, fs::perms::all); }},
  };
  // Only root can hand a folder to another user.
  if (geteuid() == 0) {
    plants.push_back({"someone else's", [](const fs::path& f) {
                        fs::create_directory(f);
                        // Mode 0700 is the one the updater wants, so ownership is the only thing
                        // wrong with this folder.
                        fs::permissions(f, fs::perms::owner_all);
                        ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
                      }});
  }
  launch();
  for (const auto& [what, plant] : plants) {
    SCOPED_TRACE(what);
    platform.webView->scripts.clear();
    plant(privateFolder());
    update();
    EXPECT_THAT(progress(), ElementsAre(kDownloading, Progress{"error", "保存更新包失败，请重试～"}));
    EXPECT_THAT(platform.urlSessions, IsEmpty());
    // The refused object is left in place, so the test removes it to make room for the next. This
    // removes a link itself and not the folder it leads to.
    fs::remove(privateFolder());
  }
}

TEST_F(SelfUpdating, LeftoversOfAnEarlierUpdateGoFirst) {
  launch();
  fs::create_directories(privateFolder() / "moku-update-stage/Old.app");
  // Without this mode the folder would be refused, and the test would never get to the cleaning.
  fs::permissions(privateFolder(), fs::perms::owner_all);
  std::ofstream(privateFolder() / "moku-apply-update.sh") << "old";
  update();
  // Checked before the answer, so the old files are gone when the download begins and not only
  // once the install runs.
  EXPECT_FALSE(fs::exists(privateFolder() / "moku-update-stage"));
  EXPECT_FALSE(fs::exists(privateFolder() / "moku-apply-update.sh"));
  answer(release());
  ASSERT_EQ(platform.programs.started.size(), 1u);
  EXPECT_EQ(platform.programs.started[0].arguments[2], (privateFolder() / "moku-update-stage/Moku.app").string());
}

TEST_F(SelfUpdating, ADownloadThatCannotBeSavedIsTheSaveFailure) {
  launch();
  update();
  // The cap goes along with the request, so it is the session that has to stop an oversized body.
  EXPECT_EQ(session().request(0).bodyLimit, update::kMaxDownloadBytes);
  answer("", 200, net::Failure::SaveFailed);
  EXPECT_THAT(progress(), ElementsAre(kDownloading, Progress{"error", "保存更新包失败，请重试～"}));
  expectNothingLeftAndStillRunning();
}

// The cap is hit while downloading, so the unpack message appears without the "installing" stage
// before it.
TEST_F(SelfUpdating, ADownloadOverTheCapIsABadArchive) {
  launch();
  update();
  answer("", 200, net::Failure::TooLarge);
  EXPECT_THAT(progress(), ElementsAre(kDownloading, Progress{"error", "解压更新包失败，请访问 moku.example 下载～"}));
  expectNothingLeftAndStillRunning();
}

// The real session against a server on loopback, with a disk that takes only 64 KiB per
// file (the process's file size limit stands in for a small full disk).
TEST_F(SelfUpdating, AFullDiskDuringTheDownloadIsTheSaveFailure) {
  // The body is 1 MiB (1 << 20 bytes), sixteen times the 64 KiB limit set below, so the write
  // fails partway through.
  LoopbackHttpServer server([](const ReceivedRequest&) { return CannedResponse::status(200, std::string(1 << 20, 'z')); });
  platform.urlSessionFactory = [](const net::SessionOptions& o) { return net::makeCurlSession(o); };
  launch();
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
  // the write returns an error that the session can report.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be
  // restored without privileges.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  update(server.origin() + "/Moku.zip");
  // Until the failed update has cleaned up after itself.
  while (app->selfUpdate.updateInFlight) {
    // The transfer is real and takes real time. If nothing is posted for 20 seconds the loop gives
    // up, and the expectations below fail instead of the test hanging.
    if (!platform.queue.waitForPosted(std::chrono::seconds(20))) break;
    platform.queue.runPosted();
  }
  ::setrlimit(RLIMIT_FSIZE, &before);
  // Limit and signal handling belong to the whole process, so both go back before the expectations
  // and before other tests write files.
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_THAT(progress(), ElementsAre(kDownloading, Progress{"error", "保存更新包失败，请重试～"}));
  expectNothingLeftAndStillRunning();
}

}  // namespace
}  // namespace moku
