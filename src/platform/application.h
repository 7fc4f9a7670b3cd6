#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace moku {

// The process as the desktop sees it.
class Application {
 public:
  virtual ~Application() = default;

  // The executable's own path, from which the bundle is found.
  virtual std::filesystem::path executablePath() const = 0;
  // The user's home folder.
  virtual std::filesystem::path homeDirectory() const = 0;
  // This process's identifier, as the desktop knows it.
  virtual std::int64_t processIdentifier() const = 0;
  // The shared folder for temporary files (on Linux /tmp unless TMPDIR names another).
  virtual std::filesystem::path temporaryDirectory() const = 0;
  // The user's folder for files of the running session (the cache folder when the session
  // has none); files of ours go into a private folder inside it.
  virtual std::filesystem::path runtimeDirectory() const = 0;
  // What the page reads as window.mokuDesktop.platform: "linux", "macos".
  virtual std::string platformName() const = 0;

  // Takes the per-user single-instance claim named `identifier`. false when another
  // running copy holds it.
  virtual bool claimSingleInstance(const std::string& identifier) = 0;

  // No taskbar or pager entry; the window can still take focus.
  virtual void setAccessoryPolicy() = 0;
  // Brings this application forward even while another one is active.
  virtual void activateIgnoringOtherApps() = 0;
  // Opens a web address in the user's default browser; a failure goes unreported.
  virtual void openURL(const std::string& url) = 0;
  // Ends the event loop; the process exits with status 0.
  virtual void terminate() = 0;

  // Called on the main thread when the system or its screens wake up.
  virtual void observeWake(std::function<void()> woke) = 0;
};

}  // namespace moku
