#include "platform/linux/system/linux_application.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <gtk/gtk.h>

#include "platform/file_names.h"
#include "platform/linux/glib_handles.h"
#include "platform/linux/gtk/gtk_pet_surface.h"

namespace moku::linux_desktop {

LinuxApplication::LinuxApplication() = default;

LinuxApplication::~LinuxApplication() {
  if (lockFd_ >= 0) close(lockFd_);
}

std::filesystem::path LinuxApplication::executablePath() const {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

std::filesystem::path LinuxApplication::homeDirectory() const { return g_get_home_dir(); }

std::int64_t LinuxApplication::processIdentifier() const { return getpid(); }
std::filesystem::path LinuxApplication::temporaryDirectory() const { return g_get_tmp_dir(); }

std::filesystem::path LinuxApplication::runtimeDirectory() const { return g_get_user_runtime_dir(); }

bool LinuxApplication::claimSingleInstance(const std::string& identifier) {
  // The user's runtime folder is private to the user, so nobody else can hold or plant
  // the lock file.
  const auto folder = std::filesystem::path(g_get_user_runtime_dir());
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const auto file = folder / (safeFileName(identifier) + ".lock");
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // A lock that cannot be taken at all must not keep the user's pet from starting.
  if (fd < 0) return true;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool heldElsewhere = errno == EWOULDBLOCK;
    close(fd);
    return !heldElsewhere;
  }
  lockFd_ = fd;
  return true;
}

void LinuxApplication::activateIgnoringOtherApps() {
  if (window_ && window_->isVisible()) window_->activate();
}

// The handler the user chose for the address's scheme (x-scheme-handler/https in
// mimeapps.list), as GIO finds it.
void LinuxApplication::openURL(const std::string& url) {
  GdkDisplay* display = gdk_display_get_default();
  GObjectPtr<GdkAppLaunchContext> context(display ? gdk_display_get_app_launch_context(display) : nullptr);
  GError* error = nullptr;
  g_app_info_launch_default_for_uri(url.c_str(), G_APP_LAUNCH_CONTEXT(context.get()), &error);
  GErrorPtr errorOwner(error);
}

void LinuxApplication::terminate() {
  terminated_ = true;
  if (gtk_main_level() > 0) gtk_main_quit();
}

void LinuxApplication::observeWake(std::function<void()> woke) {
  wakeWatcher_ = std::make_unique<WakeWatcher>(std::move(woke));
}

}  // namespace moku::linux_desktop
