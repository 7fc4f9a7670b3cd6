// The launch-at-login setting's autostart entry, read back by GLib as a desktop session
// reads it: for any application folder, the entry has exactly its own keys, its Exec line
// starts exactly <folder>/bin/moku, one argument, nothing else, and its TryExec names that
// same program. Read as an entry already on disk, the input is brought up to date at most
// once: what the rewrite gives needs no second one.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <glib.h>

#include "desktop_entry_exec.h"
#include "fuzz_check.h"
#include "statusbar/launch_at_login.h"
#include "util/utf8.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view folder(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path packaged = "/usr/lib/moku/Moku.app";
  for (const auto& command : {std::optional<std::filesystem::path>{}, std::optional<std::filesystem::path>{"/usr/bin/moku"}}) {
    if (const auto rewritten = moku::launch_agent::agentTextRewritten(folder, packaged, "linux", command)) {
      FUZZ_CHECK(!moku::launch_agent::agentTextRewritten(*rewritten, packaged, "linux", command),
                 "a rewritten entry is rewritten again");
    }
  }
  // Paths hold no NUL; an entry's values are UTF-8 text, so only such folders can be named.
  if (folder.find('\0') != std::string_view::npos || !moku::text::isUtf8(folder)) return 0;
  const std::filesystem::path application = "/" + std::string(folder);
  const std::string entry = moku::launch_agent::desktopEntry(application);

  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> keyFile(g_key_file_new(), g_key_file_free);
  FUZZ_CHECK(g_key_file_load_from_data(keyFile.get(), entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr),
             "the autostart entry is no key file");
  gsize groupCount = 0;
  char** groups = g_key_file_get_groups(keyFile.get(), &groupCount);
  const bool oneGroup = groupCount == 1 && std::string(groups[0]) == G_KEY_FILE_DESKTOP_GROUP;
  g_strfreev(groups);
  FUZZ_CHECK(oneGroup, "the entry holds another group than the desktop entry's");

  gsize keyCount = 0;
  char** keys = g_key_file_get_keys(keyFile.get(), G_KEY_FILE_DESKTOP_GROUP, &keyCount, nullptr);
  const std::set<std::string> found(keys, keys + keyCount);
  g_strfreev(keys);
  FUZZ_CHECK(keyCount == found.size() &&
                 (found == std::set<std::string>{"Type", "Name", "Exec", "TryExec", "Terminal",
                                                 "X-GNOME-Autostart-enabled", "X-GNOME-AutoRestart", "X-Moku-Label"}),
             "the folder's name added or removed a key");
  for (const auto& [key, value] : {std::pair{"Type", "Application"}, std::pair{"Terminal", "false"},
                                   std::pair{"X-GNOME-Autostart-enabled", "true"},
                                   std::pair{"X-GNOME-AutoRestart", "false"}}) {
    char* read = g_key_file_get_string(keyFile.get(), G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
    const bool same = read && std::string(read) == value;
    g_free(read);
    FUZZ_CHECK(same, "a fixed key of the entry reads otherwise");
  }

  char* exec = g_key_file_get_string(keyFile.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
  FUZZ_CHECK(exec != nullptr, "the Exec value does not read");
  const auto arguments = moku::testing::execArguments(exec);
  g_free(exec);
  FUZZ_CHECK(arguments && *arguments == std::vector<std::string>{(application / "bin" / "moku").string()},
             "the Exec line does not start exactly the bundle's program");
  char* tryExec = g_key_file_get_string(keyFile.get(), G_KEY_FILE_DESKTOP_GROUP, "TryExec", nullptr);
  const bool sameProgram = tryExec && std::string(tryExec) == (application / "bin" / "moku").string();
  g_free(tryExec);
  FUZZ_CHECK(sameProgram, "TryExec names another program than Exec starts");
  return 0;
}
