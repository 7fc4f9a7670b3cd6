// What keeping the input shape in force costs the pet's process per frame on Xwayland under
// mutter before 45: computing a turn's shape, and handing it to X (the requests a frame
// adds). bench/xwayland_shape runs it under headless GNOME Shell's
// Xwayland; by hand: DISPLAY=:n build/bench/moku_xwayland_shape_bench.
#include <vector>

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/linux/gtk/gtk_pet_surface.h"
#include "platform/linux/xwayland_input_shape.h"

namespace moku {
namespace {

constexpr int kWidth = 1280, kHeight = 768;

// The pet's region: one box, or the 16 the input region keeps at most before it merges them.
std::vector<Rect> region(int boxes) {
  std::vector<Rect> rects;
  for (int i = 0; i < boxes; ++i) rects.push_back(Rect{100.0 + 9 * i, 600.0 - 7 * i, 120, 40});
  return rects;
}

void BM_AlternateShape(benchmark::State& state) {
  const auto rects = region(int(state.range(0)));
  unsigned turn = 0;
  for (auto _ : state) benchmark::DoNotOptimize(linux_desktop::alternateInputShape(rects, kWidth, kHeight, ++turn));
}
BENCHMARK(BM_AlternateShape)->Arg(1)->Arg(16);

// One frame's turn: the shape computed and handed to X through GTK as the window does it,
// the requests flushed. XSync every 64 frames keeps the server's queue short
// without counting a round trip per frame.
void BM_AlternateFrame(benchmark::State& state) {
  // The pet's window is Xwayland's, whatever else the session offers.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    state.SkipWithError("no X display (DISPLAY)");
    return;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  gtk_widget_realize(window);
  Display* display = GDK_WINDOW_XDISPLAY(gtk_widget_get_window(window));
  const auto rects = region(int(state.range(0)));
  unsigned turn = 0;
  long frames = 0;
  const unsigned long firstRequest = NextRequest(display);
  for (auto _ : state) {
    linux_desktop::applyInputShape(window, linux_desktop::alternateInputShape(rects, kWidth, kHeight, ++turn));
    XFlush(display);
    if (++frames % 64 == 0) XSync(display, False);
  }
  XSync(display, False);
  // XSync's own round trips left out.
  const double requests = double(NextRequest(display) - firstRequest) - double(frames / 64 + 1);
  state.counters["requests/frame"] = requests / double(frames);
  gtk_widget_destroy(window);
}
BENCHMARK(BM_AlternateFrame)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace moku
