// Counts the frames that reach the screen: damage on the root window, where the
// compositor paints every window's new contents. A program that skips frames looks cheap;
// the footprint script prints this next to the CPU share so that shows.
//
// Usage: moku_frame_counter SECONDS   (DISPLAY from the environment)
// Prints the frames per second over that time.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SECONDS\n", argv[0]);
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  int eventBase = 0, errorBase = 0;
  if (!XDamageQueryExtension(display, &eventBase, &errorBase)) {
    std::fprintf(stderr, "no DAMAGE extension\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  const Damage damage = XDamageCreate(display, root, XDamageReportNonEmpty);
  XSync(display, False);

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  // Damage that arrives within a few milliseconds of the previous batch belongs to the
  // same frame (a compositor may paint one frame in several requests).
  const auto sameFrame = std::chrono::milliseconds(4);
  auto last = start - sameFrame;
  long frames = 0;
  pollfd fd{ConnectionNumber(display), POLLIN, 0};
  while (Clock::now() < end) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != eventBase + XDamageNotify) continue;
      XDamageSubtract(display, damage, None, None);
      const auto now = Clock::now();
      if (now - last >= sameFrame) ++frames;
      last = now;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left > 0) poll(&fd, 1, int(left));
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%.1f\n", frames / elapsed);
  XDamageDestroy(display, damage);
  XCloseDisplay(display);
  return 0;
}
