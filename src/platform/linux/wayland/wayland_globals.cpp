/*
 * Opens a short-lived connection of its own to the Wayland compositor and checks whether its
 * registry announces a given interface.
 */
#include "platform/linux/wayland/wayland_globals.h"

#include <cstring>
#include <memory>

#include <wayland-client.h>

namespace moku::linux_desktop {

namespace {

struct Search {
  const char* interface;
  bool found = false;
};

void global(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  auto* search = static_cast<Search*>(data);
  if (std::strcmp(interface, search->interface) == 0) search->found = true;
}

// The listener needs a handler for removals too; they do not matter for one look.
void globalRemoved(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kListener{global, globalRemoved};

}  // namespace

bool waylandCompositorOffers(const char* interface) {
  std::unique_ptr<wl_display, decltype(&wl_display_disconnect)> display(wl_display_connect(nullptr),
                                                                        &wl_display_disconnect);
  if (!display) return false;
  // Declared after the display, so it is destroyed before the connection closes.
  std::unique_ptr<wl_registry, decltype(&wl_registry_destroy)> registry(wl_display_get_registry(display.get()),
                                                                        &wl_registry_destroy);
  Search search{interface};
  wl_registry_add_listener(registry.get(), &kListener, &search);
  // The compositor announces its current globals before answering the roundtrip, so `found` is
  // settled when this returns.
  if (wl_display_roundtrip(display.get()) < 0) return false;
  return search.found;
}

}  // namespace moku::linux_desktop
