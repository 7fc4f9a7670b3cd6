#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The launch agent: a per-user file that makes the login session start the program. Its
// existence is the whole setting. macOS reads a property list from ~/Library/LaunchAgents;
// Linux desktops read an XDG autostart entry from ~/.config/autostart.
namespace moku::launch_agent {

inline constexpr std::string_view Label = "com.brindlewood.mokupet";

// The agent file for the platform named as Application::platformName() names it.
std::filesystem::path agentPath(const std::filesystem::path& home, std::string_view platformName);

// Where the application is looked for when the running one is not in a bundle.
std::filesystem::path defaultApplicationPath(const std::filesystem::path& home, std::string_view platformName);

// Larger than any entry the program writes; a bigger file at the agent path is left alone.
inline constexpr std::size_t kAgentFileCap = 64 * 1024;

// The agent's text for the platform: the property list or the desktop entry. A bundle that
// a system package installed is started through the package's command (`packageCommand`,
// e.g. /usr/bin/moku), a path that stays the same when the package is upgraded.
std::string agentText(const std::filesystem::path& applicationPath, std::string_view platformName,
                      const std::optional<std::filesystem::path>& packageCommand = std::nullopt);

// An entry this program wrote before it knew what it writes now, brought up to date: one
// that starts the bundle itself although a package's command exists is made to start the
// command, and one without TryExec gets it. Only the Exec and TryExec lines change, so
// whatever the desktop added to the entry stays. None when there is nothing to rewrite
// (another platform, an entry someone else wrote or one already right).
std::optional<std::string> agentTextRewritten(std::string_view current, const std::filesystem::path& applicationPath,
                                              std::string_view platformName,
                                              const std::optional<std::filesystem::path>& packageCommand);

// Label, "/usr/bin/open -a <application>", run at load, not kept alive.
std::string propertyList(const std::filesystem::path& applicationPath);

// The same facts as an autostart entry whose command starts <application>/bin/moku, and
// which the session skips once that program is gone (TryExec).
std::string desktopEntry(const std::filesystem::path& applicationPath);
// The same entry starting `program`.
std::string desktopEntryStarting(const std::filesystem::path& program);

// One argument as the value of a desktop entry's Exec key: quoted, with the characters
// the key reserves escaped, so that any path comes back unchanged.
std::string desktopEntryExecArgument(std::string_view argument);

// Removes whatever stands at `path`: a file, a link (never what it points to) or a folder
// with everything in it. Nothing outside `path` is touched, links inside included. false
// when something is left.
bool removeItem(const std::filesystem::path& path);

}  // namespace moku::launch_agent
