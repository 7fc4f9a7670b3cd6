#include <cstdio>
#include <memory>

#include "app/app_delegate.h"
#include "platform/linux/linux_platform.h"

int main() {
  moku::linux_desktop::LinuxPlatform platform;
  if (!platform.open()) {
    std::fputs("moku: cannot open the X display (is DISPLAY set?)\n", stderr);
    return 1;
  }
  auto app = std::make_shared<moku::AppDelegate>(platform);
  return platform.run([&app] { app->applicationDidFinishLaunching(); });
}
