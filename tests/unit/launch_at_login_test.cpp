#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_delegate.h"
#include "fake_platform.h"
#include "statusbar/launch_at_login.h"
#include "temp_folder.h"

namespace moku {
namespace {

using ::testing::ElementsAre;
using testing::FakePlatform;
using testing::fileContents;
using testing::folderListing;
using testing::TempFolder;

// Position in the menu, counted from 0. toggle() finds the item by its title instead, so a change
// in the menu's order has to be followed here.
constexpr std::size_t kLaunchAtLoginItem = 7;

// `exec` as the Exec key writes it (quoted, escaped), `tryExec` as TryExec does (escaped).
std::string expectedDesktopEntry(const std::string& exec, const std::string& tryExec) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Moku\n"
         "Exec=" + exec + "\n"
         "TryExec=" + tryExec + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n"
         "X-GNOME-AutoRestart=false\n"
         "X-Moku-Label=com.brindlewood.mokupet\n";
}

// The path has to be escaped for XML by the caller.
std::string expectedPropertyList(const std::string& escapedApplication) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n"
         "<dict>\n"
         "\t<key>KeepAlive</key>\n"
         "\t<false/>\n"
         "\t<key>Label</key>\n"
         "\t<string>com.brindlewood.mokupet</string>\n"
         "\t<key>ProgramArguments</key>\n"
         "\t<array>\n"
         "\t\t<string>/usr/bin/open</string>\n"
         "\t\t<string>-a</string>\n"
         "\t\t<string>" + escapedApplication + "</string>\n"
         "\t</array>\n"
         "\t<key>RunAtLoad</key>\n"
         "\t<true/>\n"
         "</dict>\n"
         "</plist>\n";
}

class LaunchAtLogin : public ::testing::Test {
 protected:
  // Points the home folder into the temporary one, so no real autostart entry is touched. Only the
  // home folder itself is created: the folders below it are left for the code under test to make.
  // The program file is never created, as only its path is used.
  void SetUp() override {
    bundle = temp.path() / "Apps" / "Moku.app";
    temp.write("Apps/Moku.app/Info.json", R"({"identifier": "com.brindlewood.mokupet", "version": "1.3.0"})");
    platform.app.executable = bundle / "bin" / "moku";
    platform.app.home = temp.path() / "home";
    std::filesystem::create_directories(platform.app.home);
  }

  // A second call stands for the next launch: a new delegate on the same home folder and platform.
  void launch() {
    app = std::make_shared<AppDelegate>(platform);
    app->applicationDidFinishLaunching();
  }
  void toggle() { platform.statusItem->choose("开机自动启动"); }
  // Empty for an item without a check mark. That is not equal to false, so expecting false also
  // checks that the item can carry a mark.
  std::optional<bool> checkMark() { return platform.statusItem->menu.at(kLaunchAtLoginItem).checkMark; }
  std::filesystem::path autostartEntry() const {
    return platform.app.home / ".config/autostart/com.brindlewood.mokupet.desktop";
  }

  // Declared first and so destroyed last, after the app that works inside it.
  TempFolder temp;
  std::filesystem::path bundle;
  FakePlatform platform;
  std::shared_ptr<AppDelegate> app;
};

TEST_F(LaunchAtLogin, ToggleWritesTheAutostartEntryThenRemovesIt) {
  launch();
  EXPECT_EQ(app->statusBar.launchAgentPath(), autostartEntry());
  EXPECT_EQ(checkMark(), false);

  toggle();  // ~/.config is missing too: created on the way
  ASSERT_TRUE(std::filesystem::is_regular_file(autostartEntry()));
  EXPECT_EQ(fileContents(autostartEntry()), expectedDesktopEntry("\"" + (bundle / "bin/moku").string() + "\"", (bundle / "bin/moku").string()));
  EXPECT_EQ(checkMark(), true);
  EXPECT_TRUE(app->statusBar.isLaunchAtLoginEnabled());
  EXPECT_THAT(folderListing(autostartEntry().parent_path()), ElementsAre("com.brindlewood.mokupet.desktop"));

  toggle();
  EXPECT_FALSE(std::filesystem::exists(autostartEntry()));
  EXPECT_TRUE(std::filesystem::is_directory(autostartEntry().parent_path()));
  EXPECT_EQ(checkMark(), false);
  EXPECT_FALSE(app->statusBar.isLaunchAtLoginEnabled());
}

TEST_F(LaunchAtLogin, NextLaunchShowsTheCheckMarkFromTheStart) {
  launch();
  toggle();
  // This delegate has had no toggle of its own; its mark comes from the entry the first one left
  // on disk.
  launch();
  EXPECT_EQ(checkMark(), true);
}

TEST_F(LaunchAtLogin, AnyFileAtThePathCountsAsOn) {
  // The content plays no part in the mark, and the toggle below removes the file although this
  // program did not write it.
  temp.write("home/.config/autostart/com.brindlewood.mokupet.desktop", "not ours");
  launch();
  EXPECT_EQ(checkMark(), true);
  toggle();
  EXPECT_FALSE(std::filesystem::exists(autostartEntry()));
  EXPECT_EQ(checkMark(), false);
}

TEST_F(LaunchAtLogin, AFolderAtThePathIsRemovedSoTheNextToggleSwitchesOn) {
  // Things outside the path that links inside the folder point at: they must survive.
  temp.write("outside/kept.txt", "kept");
  temp.write("home/.config/autostart/com.brindlewood.mokupet.desktop/inner/deeper/file", "x");
  temp.write("home/.config/autostart/com.brindlewood.mokupet.desktop/file", "x");
  temp.write("home/.config/autostart/other.desktop", "someone else's");
  const auto folder = autostartEntry();
  // Made after the files above, because the folders that hold the links have to exist first.
  // Removing the tree must delete these links and not go through them.
  std::filesystem::create_directory_symlink(temp.path() / "outside", folder / "inner" / "to-folder");
  std::filesystem::create_symlink(temp.path() / "outside" / "kept.txt", folder / "to-file");

  launch();
  EXPECT_EQ(checkMark(), true);
  toggle();
  // symlink_status looks at the path itself, where a plain exists() would follow a link and report
  // a dangling one as missing.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder)));
  EXPECT_EQ(checkMark(), false);
  EXPECT_EQ(fileContents(temp.path() / "outside" / "kept.txt"), "kept");
  EXPECT_THAT(folderListing(temp.path() / "outside"), ElementsAre("kept.txt"));
  EXPECT_THAT(folderListing(folder.parent_path()), ElementsAre("other.desktop"));

  // Now that the path is free, a regular file can be written where the folder stood.
  toggle();
  EXPECT_TRUE(std::filesystem::is_regular_file(folder));
  EXPECT_EQ(checkMark(), true);
}

TEST(RemoveItem, LinksGoThemselvesNeverWhatTheyPointTo) {
  TempFolder temp;
  temp.write("target/inside", "kept");
  std::filesystem::create_directory_symlink(temp.path() / "target", temp.path() / "link");
  EXPECT_TRUE(launch_agent::removeItem(temp.path() / "link"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp.path() / "link")));
  EXPECT_EQ(fileContents(temp.path() / "target" / "inside"), "kept");

  // The target does not exist, so a check that follows the link would find nothing to remove. The
  // link has to be looked at itself.
  std::filesystem::create_symlink(temp.path() / "nowhere", temp.path() / "dangling");
  EXPECT_TRUE(launch_agent::removeItem(temp.path() / "dangling"));
  EXPECT_THAT(folderListing(temp.path()), ElementsAre("target"));

  // Nothing to remove counts as success: what matters is that the path is free afterwards.
  EXPECT_TRUE(launch_agent::removeItem(temp.path() / "missing"));
  // This path names the parent of the temporary folder. The result is false, and the listing below
  // shows that the folder's content is untouched.
  EXPECT_FALSE(launch_agent::removeItem(temp.path() / ".."));
  EXPECT_THAT(folderListing(temp.path()), ElementsAre("target"));
}

TEST_F(LaunchAtLogin, CheckMarkFollowsTheBranchNotTheOutcome) {
  // No folder can be created below a regular file, so switching on cannot write its entry.
  temp.write("home/.config", "a file where the folder should be");
  launch();
  toggle();
  EXPECT_FALSE(std::filesystem::exists(autostartEntry()));
  EXPECT_EQ(checkMark(), true);
  launch();  // the next launch shows the truth
  EXPECT_EQ(checkMark(), false);
}

TEST_F(LaunchAtLogin, PropertyListForTheMacLayer) {
  bundle = temp.path() / "R&D <apps>" / "Moku.app";
  // SetUp derived the program's path from the old bundle, so it has to be set again. The platform
  // is only a name here, which lets this test run on other systems too.
  platform.app.executable = bundle / "bin" / "moku";
  platform.app.platform = "macos";
  launch();
  const auto agent = platform.app.home / "Library/LaunchAgents/com.brindlewood.mokupet.plist";
  EXPECT_EQ(app->statusBar.launchAgentPath(), agent);

  toggle();
  // The special characters in the folder's name become entities. The temporary path is put in
  // unescaped, so the comparison holds only while it has no such characters. The list names the
  // bundle for open -a, where the desktop entry names the program inside it.
  EXPECT_EQ(fileContents(agent), expectedPropertyList(temp.path().string() + "/R&amp;D &lt;apps&gt;/Moku.app"));
  EXPECT_EQ(checkMark(), true);
  toggle();
  EXPECT_FALSE(std::filesystem::exists(agent));
}

TEST_F(LaunchAtLogin, WithoutABundleTheDefaultInstallIsStarted) {
  platform.app.executable = temp.path() / "moku";  // not inside <bundle>/bin
  launch();
  toggle();
  EXPECT_EQ(fileContents(autostartEntry()),
            expectedDesktopEntry("\"" + (platform.app.home / ".local/opt/Moku.app/bin/moku").string() + "\"",
                                 (platform.app.home / ".local/opt/Moku.app/bin/moku").string()));

  platform.app.platform = "macos";
  launch();
  toggle();
  EXPECT_EQ(fileContents(platform.app.home / "Library/LaunchAgents/com.brindlewood.mokupet.plist"),
            expectedPropertyList("/Applications/Moku.app"));
}

TEST_F(LaunchAtLogin, APackageInstallStartsThePackagesCommand) {
  temp.write("Apps/Moku.app/Package.json", R"({"command": "/usr/bin/moku"})");
  launch();
  toggle();
  EXPECT_EQ(fileContents(autostartEntry()), expectedDesktopEntry("\"/usr/bin/moku\"", "/usr/bin/moku"));
  EXPECT_EQ(checkMark(), true);
}

// What a package install before this change wrote: the bundle's own program.
TEST_F(LaunchAtLogin, AnOlderPackageEntryIsRewrittenWhenTheSettingIsRead) {
  temp.write("Apps/Moku.app/Package.json", R"({"command": "/usr/bin/moku"})");
  const auto older = launch_agent::desktopEntry(bundle);
  // A desktop's own additions to the entry stay.
  temp.write("home/.config/autostart/com.brindlewood.mokupet.desktop", older + "X-Desktop-Added=1\n");
  launch();
  EXPECT_EQ(checkMark(), true);
  EXPECT_EQ(fileContents(autostartEntry()), expectedDesktopEntry("\"/usr/bin/moku\"", "/usr/bin/moku") + "X-Desktop-Added=1\n");
  EXPECT_THAT(folderListing(autostartEntry().parent_path()), ElementsAre("com.brindlewood.mokupet.desktop"));
}

// Entries written before they named TryExec would go on starting a program that is gone.
TEST_F(LaunchAtLogin, OlderEntriesWithoutTryExecGetItWhenTheSettingIsRead) {
  const auto withoutTryExec = [](std::string entry) {
    const auto at = entry.find("TryExec=");
    return entry.erase(at, entry.find('\n', at) + 1 - at);
  };
  const std::string packaged = expectedDesktopEntry("\"/usr/bin/moku\"", "/usr/bin/moku");
  const std::string perUser = launch_agent::desktopEntry(bundle);
  struct Case {
    const char* name;
    bool packaged;
    std::string entry;
    std::string expected;
  };
  const Case cases[] = {
      {"a package's entry naming its command", true, withoutTryExec(packaged), packaged},
      {"a package's entry naming the bundle", true, withoutTryExec(perUser), packaged},
      {"a per-user install's entry", false, withoutTryExec(perUser), perUser},
      {"a TryExec that names another program", false,
       perUser.substr(0, perUser.find("TryExec=")) + "TryExec=/elsewhere\n" +
           perUser.substr(perUser.find("Terminal=")),
       perUser},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.entry, c.expected) << c.name;
    std::filesystem::remove_all(bundle / "Package.json");
    if (c.packaged) temp.write("Apps/Moku.app/Package.json", R"({"command": "/usr/bin/moku"})");
    temp.write("home/.config/autostart/com.brindlewood.mokupet.desktop", c.entry + "X-Desktop-Added=1\n");
    launch();
    EXPECT_EQ(checkMark(), true) << c.name;
    EXPECT_EQ(fileContents(autostartEntry()), c.expected + "X-Desktop-Added=1\n") << c.name;
  }
}

TEST_F(LaunchAtLogin, EntriesThatAreNotAnOlderPackageEntryStayAsTheyAre) {
  struct Case {
    const char* name;
    bool packaged;
    std::string entry;
  };
  const std::string own = launch_agent::desktopEntry(bundle);
  const std::string withoutLabel = own.substr(0, own.find("X-Moku-Label="));
  const Case cases[] = {
      {"a per-user install keeps its bundle path", false, own},
      {"someone else's entry", true, "[Desktop Entry]\nExec=/usr/bin/other\n"},
      {"no label: not written by this program", true, withoutLabel},
      {"another bundle's entry", true, launch_agent::desktopEntry(temp.path() / "Other" / "Moku.app")},
      {"already the package's command", true, expectedDesktopEntry("\"/usr/bin/moku\"", "/usr/bin/moku")},
      {"larger than any entry this program writes", true, own + std::string(launch_agent::kAgentFileCap, '#')},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(bundle / "Package.json");
    if (c.packaged) temp.write("Apps/Moku.app/Package.json", R"({"command": "/usr/bin/moku"})");
    temp.write("home/.config/autostart/com.brindlewood.mokupet.desktop", c.entry);
    launch();
    EXPECT_EQ(checkMark(), true) << c.name;
    EXPECT_EQ(fileContents(autostartEntry()), c.entry) << c.name;
  }
}

TEST(DesktopEntry, RewriteReplacesOnlyTheExecLine) {
  const std::filesystem::path bundle = "/usr/lib/moku/Moku.app";
  const auto older = launch_agent::desktopEntry(bundle);
  EXPECT_EQ(launch_agent::agentTextRewritten(older, bundle, "linux", "/usr/bin/moku"),
            launch_agent::desktopEntryStarting("/usr/bin/moku"));
  // Without a line break at the end, and with the label first.
  const std::string reordered = "X-Moku-Label=com.brindlewood.mokupet\nExec=\"/usr/lib/moku/Moku.app/bin/moku\"";
  EXPECT_EQ(launch_agent::agentTextRewritten(reordered, bundle, "linux", "/usr/bin/moku"),
            "X-Moku-Label=com.brindlewood.mokupet\nExec=\"/usr/bin/moku\"\nTryExec=/usr/bin/moku");
  // What a rewrite gives is left as it is, its last line too.
  for (const auto& entry : {older, reordered}) {
    const auto once = launch_agent::agentTextRewritten(entry, bundle, "linux", "/usr/bin/moku");
    ASSERT_TRUE(once);
    EXPECT_EQ(launch_agent::agentTextRewritten(*once, bundle, "linux", "/usr/bin/moku"), std::nullopt);
  }
  EXPECT_EQ(launch_agent::agentTextRewritten(older, bundle, "linux", std::nullopt), std::nullopt);
  EXPECT_EQ(launch_agent::agentTextRewritten(older, bundle, "macos", "/usr/bin/moku"), std::nullopt);
}

TEST(DesktopEntry, ExecArgumentQuoting) {
  struct Case {
    std::string argument;
    std::string quoted;
  };
  // The argument is wrapped in double quotes. Inside them a double quote, backtick, dollar sign or
  // backslash gets a backslash. A percent sign is doubled, since a single one starts a field code
  // in an Exec line: 100% becomes 100%%. The other shell characters in the last case need nothing
  // once they are quoted.
  const Case cases[] = {
      {"/opt/Moku.app/bin/moku", R"("/opt/Moku.app/bin/moku")"},
      {"/home/a b/Moku.app/bin/moku", R"("/home/a b/Moku.app/bin/moku")"},
      {R"(/x/"q"/moku)", R"("/x/\"q\"/moku")"},
      {"/x/`c`/moku", R"("/x/\`c\`/moku")"},
      {"/x/$HOME/moku", R"("/x/\$HOME/moku")"},
      {R"(/x/back\slash/moku)", R"("/x/back\\slash/moku")"},
      {"/x/100%/moku", R"("/x/100%%/moku")"},
      {"/x/it's;&|<>*?#()~/moku", R"("/x/it's;&|<>*?#()~/moku")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launch_agent::desktopEntryExecArgument(c.argument), c.quoted) << c.argument;
  }
}

TEST(DesktopEntry, ValueEscapesGoOnTopOfTheQuoting) {
  // One backslash in the path becomes four in the file; a line break cannot end the line.
  EXPECT_EQ(launch_agent::desktopEntry("/a\\b/Moku.app"), expectedDesktopEntry(R"("/a\\\\b/Moku.app/bin/moku")", R"(/a\\b/Moku.app/bin/moku)"));
  EXPECT_EQ(launch_agent::desktopEntry("/a\nb\tc/Moku.app"), expectedDesktopEntry(R"("/a\nb\tc/Moku.app/bin/moku")", R"(/a\nb\tc/Moku.app/bin/moku)"));
}

}  // namespace
}  // namespace moku
