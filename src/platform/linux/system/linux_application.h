/*
 * Keeps the process-wide state of the Linux application: the single-instance lock, the window to
 * activate, the wake watcher and whether termination was requested.
 */
#pragma once

#include <memory>
#include <string>

#include "platform/application.h"
#include "platform/linux/system/wake_watcher.h"

namespace moku::linux_desktop {

class GtkPetSurface;

class LinuxApplication : public Application {
 public:
  LinuxApplication();
  ~LinuxApplication() override;

  std::filesystem::path executablePath() const override;
  std::filesystem::path homeDirectory() const override;
  std::filesystem::path temporaryDirectory() const override;
  std::filesystem::path runtimeDirectory() const override;
  std::string platformName() const override { return "linux"; }
  std::int64_t processIdentifier() const override;
  bool claimSingleInstance(const std::string& identifier) override;
  void setAccessoryPolicy() override { accessory_ = true; }
  void activateIgnoringOtherApps() override;
  void openURL(const std::string& url) override;
  void terminate() override;
  void observeWake(std::function<void()> woke) override;

  bool isAccessory() const { return accessory_; }
  // The window that activation brings forward.
  void setMainWindow(GtkPetSurface* window) { window_ = window; }
  // Stays true once set. A terminate before the GTK loop runs has no loop to quit, so this flag is
  // its only trace.
  bool terminated() const { return terminated_; }

 private:
  // Closing it releases the flock. It remains -1 when the lock file could not be opened, although
  // the claim then succeeds.
  int lockFd_ = -1;  // held for the life of the process: the single-instance claim
  bool accessory_ = false;
  bool terminated_ = false;
  // Not owned and null until set; the window must outlive its use here or be reset to null.
  GtkPetSurface* window_ = nullptr;
  // Another observeWake replaces the watcher, and with it the earlier handler.
  std::unique_ptr<WakeWatcher> wakeWatcher_;
};

}  // namespace moku::linux_desktop
