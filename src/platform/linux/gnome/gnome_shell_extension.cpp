/*
 * Asks GNOME Shell over the session bus about Moku's extension, turns the extension on and calls
 * its Launch. The blocking calls go through callShell() on the connection that bus() opens at
 * first use. session() gathers the extension's state, whether its files are installed and which of
 * two marker files exist; rememberAsked() and rememberTold() write those markers for a later
 * session() to find. enable() asks the shell and then polls state() until the extension is active
 * or time runs out.
 */
#include "platform/linux/gnome/gnome_shell_extension.h"

#include <chrono>
#include <optional>
#include <system_error>
#include <thread>

#include "app/private_folder.h"
#include "app/shell_start.h"
#include "platform/readers/gnome_shell_report.h"

namespace moku::linux_desktop {

namespace {

const std::string kUuid(gnome_shell::kExtensionUuid);
constexpr int kCallTimeoutMs = 5000;
// GNOME Shell turns an extension on a moment after saying yes to EnableExtension.
constexpr auto kEnableWait = std::chrono::seconds(3);
constexpr auto kEnablePoll = std::chrono::milliseconds(100);

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// Null on failure: an error reply, no shell on the bus, a timeout, or a reply of another type than
// replyType. NO_AUTO_START keeps a mere question from starting a shell.
VariantPtr callShell(GDBusConnection* bus, const std::string& path, const std::string& interface, const char* method,
                     GVariant* parameters, const char* replyType) {
  GError* error = nullptr;
  VariantPtr reply(g_dbus_connection_call_sync(bus, std::string(gnome_shell::kBusName).c_str(), path.c_str(),
                                               interface.c_str(), method, parameters, G_VARIANT_TYPE(replyType),
                                               G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error));
  GErrorPtr owner(error);
  return reply;
}

// Where the running shell read extensions at its start, and reads them at the next one.
bool installedWhereTheShellLooks() {
  std::vector<std::filesystem::path> folders{std::filesystem::path(g_get_user_data_dir())};
  for (const gchar* const* dir = g_get_system_data_dirs(); *dir; ++dir) folders.emplace_back(*dir);
  std::error_code ec;
  for (const auto& folder : folders) {
    // The error_code overload makes an unreadable folder count as not installed there instead of
    // throwing.
    if (std::filesystem::is_regular_file(folder / "gnome-shell" / "extensions" / kUuid / "metadata.json", ec)) return true;
  }
  return false;
}

}  // namespace

GnomeShellExtension::GnomeShellExtension(const std::string& dataFolder, bool launchedByShell, bool waylandSession)
    : launchedByShell_(launchedByShell),
      waylandSession_(waylandSession),
      // The answer is the user's for good; the note about logging in again lasts as long as
      // the login (the runtime folder goes with it).
      askedFile_(std::filesystem::path(g_get_user_data_dir()) / dataFolder / "gnome-extension-asked"),
      toldFile_(std::filesystem::path(g_get_user_runtime_dir()) / "moku" / "gnome-extension-told") {}

GDBusConnection* GnomeShellExtension::bus() {
  // One attempt only: after a failure the connection stays null, and session(), enable() and
  // launch() return early.
  if (!busTried_) {
    busTried_ = true;
    bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  }
  return bus_.get();
}

// None: no GNOME Shell answers. GetExtensionInfo answers an empty dictionary for an
// extension the shell has not read.
std::optional<ExtensionState> GnomeShellExtension::state() {
  // session() and enable() check bus() before coming here.
  auto reply = callShell(bus(), "/org/gnome/Shell", "org.gnome.Shell.Extensions", "GetExtensionInfo",
                         g_variant_new("(s)", kUuid.c_str()), "(a{sv})");
  if (!reply) return std::nullopt;
  VariantPtr info(g_variant_get_child_value(reply.get(), 0));
  std::optional<double> number;
  double value = 0;
  // The number is read as a double; a missing key or another type leaves number empty for
  // extensionStateOfShellNumber() to interpret.
  if (g_variant_lookup(info.get(), "state", "d", &value)) number = value;
  return extensionStateOfShellNumber(number);
}

ShellSession GnomeShellExtension::session() {
  ShellSession session;
  session.launchedByShell = launchedByShell_;
  session.waylandSession = waylandSession_;
  if (!bus()) return session;
  const auto extension = state();
  // An answer proves the shell is there, even for an extension it has not read; without one the
  // remaining fields keep their defaults.
  session.gnomeShell = extension.has_value();
  if (!extension) return session;
  session.extension = *extension;
  session.installed = installedWhereTheShellLooks();
  std::error_code ec;
  session.asked = std::filesystem::exists(askedFile_, ec);
  session.toldThisLogin = std::filesystem::exists(toldFile_, ec);
  return session;
}

bool GnomeShellExtension::enable() {
  if (!bus()) return false;
  auto reply = callShell(bus(), "/org/gnome/Shell", "org.gnome.Shell.Extensions", "EnableExtension",
                         g_variant_new("(s)", kUuid.c_str()), "(b)");
  gboolean accepted = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &accepted);
  if (!accepted) return false;
  const auto deadline = std::chrono::steady_clock::now() + kEnableWait;
  // Blocks the calling thread, asking about every 100 ms, so up to some 30 times in 3 s. An
  // unanswered question also counts as not active. The time is checked only between calls, so a
  // slow last answer can overrun the deadline.
  while (state() != std::optional(ExtensionState::Active)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kEnablePoll);
  }
  return true;
}

bool GnomeShellExtension::launch() {
  if (!bus()) return false;
  auto reply = callShell(bus(), std::string(gnome_shell::kObjectPath), std::string(gnome_shell::kInterface), "Launch",
                         nullptr, "(b)");
  gboolean runs = FALSE;
  // No reply leaves runs FALSE, so a failed call and a refusal look the same to the caller.
  if (reply) g_variant_get(reply.get(), "(b)", &runs);
  return runs;
}

// Only the file's existence matters: session() tests for it and reads no content.
void GnomeShellExtension::rememberAsked() { writePrivateFile(askedFile_.parent_path(), askedFile_.filename().string(), ""); }

void GnomeShellExtension::rememberTold() { writePrivateFile(toldFile_.parent_path(), toldFile_.filename().string(), ""); }

}  // namespace moku::linux_desktop
