#include "statusbar/launch_at_login.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/app_delegate.h"
#include "statusbar/status_bar.h"
#include "util/file_write.h"

namespace moku {

namespace launch_agent {

namespace {

bool usesDesktopEntry(std::string_view platformName) { return platformName == "linux"; }

std::string xmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// The escapes every string value of a desktop entry takes; they are undone before the Exec
// value's own quoting is read, so they go on last.
std::string desktopEntryValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::filesystem::path agentPath(const std::filesystem::path& home, std::string_view platformName) {
  if (usesDesktopEntry(platformName)) return home / ".config" / "autostart" / (std::string(Label) + ".desktop");
  return home / "Library" / "LaunchAgents" / (std::string(Label) + ".plist");
}

// On Linux a per-user install goes under ~/.local/opt, the user's counterpart of /opt.
std::filesystem::path defaultApplicationPath(const std::filesystem::path& home, std::string_view platformName) {
  if (usesDesktopEntry(platformName)) return home / ".local" / "opt" / "Moku.app";
  return "/Applications/Moku.app";
}

std::string agentText(const std::filesystem::path& applicationPath, std::string_view platformName,
                      const std::optional<std::filesystem::path>& packageCommand) {
  if (!usesDesktopEntry(platformName)) return propertyList(applicationPath);
  return packageCommand ? desktopEntryStarting(*packageCommand) : desktopEntry(applicationPath);
}

namespace {

std::string execLine(const std::filesystem::path& program) {
  return "Exec=" + desktopEntryValue(desktopEntryExecArgument(program.string()));
}

// The session skips an entry whose TryExec names no executable file, so the entry does
// nothing once the program is gone (a removed package, a deleted bundle). The value is a
// plain path, not quoted as Exec's is.
std::string tryExecLine(const std::filesystem::path& program) {
  return "TryExec=" + desktopEntryValue(program.string());
}

}  // namespace

std::optional<std::string> agentTextRewritten(std::string_view current, const std::filesystem::path& applicationPath,
                                              std::string_view platformName,
                                              const std::optional<std::filesystem::path>& packageCommand) {
  if (!usesDesktopEntry(platformName)) return std::nullopt;
  const auto bundleProgram = applicationPath / "bin" / "moku";
  const auto program = packageCommand.value_or(bundleProgram);
  const auto bundleExec = execLine(bundleProgram);
  const auto wantedExec = execLine(program);
  const auto labelLine = "X-Moku-Label=" + std::string(Label);
  bool ours = false;
  bool startsUs = false;
  std::string rewritten;
  auto add = [&rewritten](std::string_view line) {
    rewritten += line;
    rewritten += '\n';
  };
  for (std::size_t start = 0; start < current.size();) {
    auto end = current.find('\n', start);
    if (end == std::string_view::npos) end = current.size();
    const auto line = current.substr(start, end - start);
    start = end + 1;
    if (line == labelLine) ours = true;
    if (line.starts_with("TryExec=")) continue;  // the right one goes beside Exec
    if (line == bundleExec || line == wantedExec) {
      startsUs = true;
      add(wantedExec);
      add(tryExecLine(program));
    } else {
      add(line);
    }
  }
  // The last line ends as it did, with or without a line break.
  if (!current.ends_with('\n') && !rewritten.empty()) rewritten.pop_back();
  if (!ours || !startsUs || rewritten == current) return std::nullopt;
  return rewritten;
}

// Keys in the order Foundation writes a dictionary: sorted.
std::string propertyList(const std::filesystem::path& applicationPath) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "\t<key>KeepAlive</key>\n"
      "\t<false/>\n"
      "\t<key>Label</key>\n"
      "\t<string>";
  out += xmlEscaped(Label);
  out +=
      "</string>\n"
      "\t<key>ProgramArguments</key>\n"
      "\t<array>\n"
      "\t\t<string>/usr/bin/open</string>\n"
      "\t\t<string>-a</string>\n"
      "\t\t<string>";
  out += xmlEscaped(applicationPath.string());
  out +=
      "</string>\n"
      "\t</array>\n"
      "\t<key>RunAtLoad</key>\n"
      "\t<true/>\n"
      "</dict>\n"
      "</plist>\n";
  return out;
}

// The file's name carries the label as its desktop-file id, and X-Moku-Label says it
// inside. Autostart runs it once per login; X-GNOME-AutoRestart=false keeps the session
// from starting it again when it ends.
std::string desktopEntry(const std::filesystem::path& applicationPath) {
  return desktopEntryStarting(applicationPath / "bin" / "moku");
}

std::string desktopEntryStarting(const std::filesystem::path& program) {
  std::string out =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Moku\n";
  out += execLine(program);
  out += "\n";
  out += tryExecLine(program);
  out +=
      "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n"
      "X-GNOME-AutoRestart=false\n"
      "X-Moku-Label=";
  out += Label;
  out += "\n";
  return out;
}

std::string desktopEntryExecArgument(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    switch (c) {
      case '"':
      case '`':
      case '$':
      case '\\':
        out += '\\';
        out += c;
        break;
      case '%': out += "%%"; break;  // a lone % starts a field code
      default: out += c;
    }
  }
  out += '"';
  return out;
}

namespace {

// Each step opens the next folder relative to the one before and refuses to follow a
// link, so a link anywhere below can never lead the removal out of `name`.
bool removeEntry(int parentFd, const char* name) {
  if (unlinkat(parentFd, name, 0) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR && errno != EPERM) return false;
  const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* folder = fdopendir(fd);
  if (!folder) {
    close(fd);
    return false;
  }
  bool ok = true;
  while (const dirent* entry = readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    ok = removeEntry(dirfd(folder), entry->d_name) && ok;
  }
  closedir(folder);
  return unlinkat(parentFd, name, AT_REMOVEDIR) == 0 && ok;
}

}  // namespace

bool removeItem(const std::filesystem::path& path) {
  const auto name = path.filename();
  if (name.empty() || name == "." || name == "..") return false;
  const auto parent = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  const int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return errno == ENOENT;
  const bool removed = removeEntry(parentFd, name.c_str());
  close(parentFd);
  return removed;
}

}  // namespace launch_agent

// --- The menu item

std::filesystem::path StatusBar::launchAgentPath() const {
  const auto& application = app_.platform.application();
  return launch_agent::agentPath(application.homeDirectory(), application.platformName());
}

namespace {

// The whole file, when it is a plain file no bigger than the cap.
std::optional<std::string> readAgentFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) return std::nullopt;
  return readFileUpTo(path, launch_agent::kAgentFileCap);
}

}  // namespace

// Reading the setting also brings an older entry of ours up to date: one from before the
// package knew its command (the bundle path inside it would be the package's private
// business), and one without the TryExec that makes it inert once the program is gone.
bool StatusBar::isLaunchAtLoginEnabled() const {
  const auto path = launchAgentPath();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return false;
  if (app_.bundle.path) {
    if (const auto current = readAgentFile(path)) {
      const auto rewritten = launch_agent::agentTextRewritten(
          *current, *app_.bundle.path, app_.platform.application().platformName(), app_.bundle.packageCommand);
      if (rewritten) writeFileAtomically(path, *rewritten);
    }
  }
  return true;
}

// Failures go unreported: the mark follows the branch taken, and the next launch shows the
// file as it really is.
void StatusBar::toggleLaunchAtLogin(std::size_t sender) {
  const auto path = launchAgentPath();
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    // Whatever made it read as on goes, a folder of that name too; else the setting
    // could never be switched on again.
    launch_agent::removeItem(path);
    statusItem->setItemChecked(sender, false);
    return;
  }

  std::filesystem::create_directories(path.parent_path(), ec);
  const auto& application = app_.platform.application();
  const auto applicationPath = app_.bundle.path.value_or(
      launch_agent::defaultApplicationPath(application.homeDirectory(), application.platformName()));
  writeFileAtomically(path,
                      launch_agent::agentText(applicationPath, application.platformName(), app_.bundle.packageCommand));
  statusItem->setItemChecked(sender, true);
}

}  // namespace moku
