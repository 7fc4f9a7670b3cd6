#pragma once

#include <filesystem>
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

// The agent's text for the platform: the property list or the desktop entry.
std::string agentText(const std::filesystem::path& applicationPath, std::string_view platformName);

// Label, "/usr/bin/open -a <application>", run at load, not kept alive.
std::string propertyList(const std::filesystem::path& applicationPath);

// The same facts as an autostart entry whose command starts <application>/bin/moku.
std::string desktopEntry(const std::filesystem::path& applicationPath);

// One argument as the value of a desktop entry's Exec key: quoted, with the characters
// the key reserves escaped, so that any path comes back unchanged.
std::string desktopEntryExecArgument(std::string_view argument);

// Removes whatever stands at `path`: a file, a link (never what it points to) or a folder
// with everything in it. Nothing outside `path` is touched, links inside included. false
// when something is left.
bool removeItem(const std::filesystem::path& path);

}  // namespace moku::launch_agent
