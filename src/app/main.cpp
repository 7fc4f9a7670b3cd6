#include <unistd.h>

#include <cstdio>
#include <memory>

#include "app/app_delegate.h"
#include "build_settings.h"
#include "platform/linux/linux_platform.h"

int main() {
  moku::linux_desktop::LinuxPlatform platform;
  if (!platform.open()) {
    std::fputs("moku: cannot open the X display (is DISPLAY set?)\n", stderr);
    return 1;
  }
  moku::Settings settings{moku::build_settings::kTranscriptionOrigin, moku::build_settings::kCaldavOrigin,
                          moku::build_settings::kWebsiteHost, moku::build_settings::kUpdatePublicKey};
  auto app = std::make_shared<moku::AppDelegate>(platform, std::move(settings));
  const int status = platform.run([&app] { app->applicationDidFinishLaunching(); });
  // The controller says goodbye to the desktop (the tray item, the bus); work still running
  // on a worker (a calendar request waits up to 14 s) must not hold up the exit.
  app.reset();
  std::fflush(nullptr);
  _exit(status);
}
