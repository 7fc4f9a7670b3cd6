// The autostart entry read back by GLib, the way a desktop session reads it: every bundle
// path, however odd, must come back as the one program to start.
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include "app/app_delegate.h"
#include "desktop_entry_exec.h"
#include "fake_platform.h"
#include "temp_folder.h"

namespace moku {
namespace {

using testing::FakePlatform;
using testing::TempFolder;

// Folder names that the Exec key must quote or escape.
const char* const kOddFolders[] = {
    "Moku Apps",
    "say \"hi\"",
    "$HOME and ${USER}",
    "back\\slash\\\\double",
    "`uname`",
    "it's; a & b | c > d",
    "100% sure %u %f",
    "all \"of\" `them` $x \\ 50%",
};

// The Exec value after the key file's own unescaping, with the field codes expanded
// (%% is a literal %, no file or URL is passed), split as the shell would.
std::vector<std::string> execArguments(const std::filesystem::path& entry) {
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> keyFile(g_key_file_new(), g_key_file_free);
  GError* error = nullptr;
  if (!g_key_file_load_from_file(keyFile.get(), entry.c_str(), G_KEY_FILE_NONE, &error)) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return {};
  }
  char* exec = g_key_file_get_string(keyFile.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, &error);
  if (!exec) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return {};
  }
  auto arguments = testing::execArguments(exec);
  if (!arguments) ADD_FAILURE() << "the shell cannot split " << exec;
  g_free(exec);
  return arguments.value_or(std::vector<std::string>{});
}

// One string key of the entry's [Desktop Entry] group, unescaped; "<missing>" when absent.
std::string entryValue(const std::filesystem::path& entry, const char* key) {
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> keyFile(g_key_file_new(), g_key_file_free);
  if (!g_key_file_load_from_file(keyFile.get(), entry.c_str(), G_KEY_FILE_NONE, nullptr)) return "<unreadable>";
  char* value = g_key_file_get_string(keyFile.get(), G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
  std::string out = value ? value : "<missing>";
  g_free(value);
  return out;
}

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class AutostartEntry : public ::testing::Test {
 protected:
  // Turns launch at login on from the menu of a pet running from <folder>/Moku.app.
  std::filesystem::path enableFrom(const std::filesystem::path& folder) {
    FakePlatform platform;
    platform.app.executable = folder / "Moku.app" / "bin" / "moku";
    platform.app.home = temp.path() / "home";
    std::filesystem::remove_all(platform.app.home);
    auto app = std::make_shared<AppDelegate>(platform);
    app->applicationDidFinishLaunching();
    platform.statusItem->choose("开机自动启动");
    return platform.app.home / ".config/autostart/com.brindlewood.mokupet.desktop";
  }

  TempFolder temp;
};

TEST_F(AutostartEntry, ExecNamesTheBundlesProgramWhateverItsPath) {
  for (const char* name : kOddFolders) {
    SCOPED_TRACE(name);
    const auto folder = temp.path() / name;
    const auto entry = enableFrom(folder);
    EXPECT_EQ(execArguments(entry), std::vector<std::string>{(folder / "Moku.app/bin/moku").string()});
  }
}

TEST_F(AutostartEntry, EntryDeclaresAnApplicationStartedAtLogin) {
  const auto entry = enableFrom(temp.path() / "Moku Apps");
  const auto text = [&](const char* key) { return entryValue(entry, key); };
  EXPECT_EQ(text(G_KEY_FILE_DESKTOP_KEY_TYPE), "Application");
  EXPECT_EQ(text("X-GNOME-Autostart-enabled"), "true");
  EXPECT_EQ(text("X-GNOME-AutoRestart"), "false");
  EXPECT_EQ(text("X-Moku-Label"), "com.brindlewood.mokupet");
  EXPECT_EQ(text(G_KEY_FILE_DESKTOP_KEY_HIDDEN), "<missing>");
}

// GLib's own launcher starts the program the entry names. (It refuses any Exec whose
// program path holds a %, before expanding field codes, so those paths are left to the
// parse above.)
TEST_F(AutostartEntry, GLibStartsTheProgram) {
  const auto marker = temp.path() / "started";
  for (const char* name : kOddFolders) {
    if (std::string_view(name).find('%') != std::string_view::npos) continue;
    SCOPED_TRACE(name);
    const auto program = temp.path() / name / "Moku.app/bin/moku";
    {
      std::filesystem::create_directories(program.parent_path());
      std::ofstream script(program);
      script << "#!/bin/sh\nprintf '%s' \"$0\" > '" << marker.string() << "'\n";
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::filesystem::remove(marker);

    const auto entry = enableFrom(temp.path() / name);
    std::unique_ptr<GDesktopAppInfo, decltype(&g_object_unref)> info(
        g_desktop_app_info_new_from_filename(entry.c_str()), g_object_unref);
    ASSERT_TRUE(info);
    GPid pid = 0;
    GError* error = nullptr;
    const bool launched = g_desktop_app_info_launch_uris_as_manager(
        info.get(), nullptr, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
        [](GDesktopAppInfo*, GPid started, gpointer out) { *static_cast<GPid*>(out) = started; }, &pid, &error);
    ASSERT_TRUE(launched) << (error ? error->message : "");
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(contents(marker), program.string());
  }
}

// Once the program is gone (the package removed, the bundle deleted) the session skips the
// entry instead of failing to start it at every login: TryExec names that very program.
TEST_F(AutostartEntry, TheEntryIsSkippedOnceTheProgramIsGone) {
  for (const char* name : kOddFolders) {
    SCOPED_TRACE(name);
    const auto program = temp.path() / name / "Moku.app/bin/moku";
    std::filesystem::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const auto entry = enableFrom(temp.path() / name);
    EXPECT_EQ(entryValue(entry, "TryExec"), program.string());
    const auto loads = [&] {
      std::unique_ptr<GDesktopAppInfo, decltype(&g_object_unref)> info(
          g_desktop_app_info_new_from_filename(entry.c_str()), g_object_unref);
      return info != nullptr;
    };
    // (GLib refuses an Exec whose program path holds a %, whatever TryExec says.)
    if (std::string_view(name).find('%') == std::string_view::npos) {
      EXPECT_TRUE(loads());
    }
    std::filesystem::remove(program);
    EXPECT_FALSE(loads());
  }
}

}  // namespace
}  // namespace moku
