#pragma once

namespace moku::linux_desktop {

// Whether the compositor of WAYLAND_DISPLAY offers the global `interface`: a connection of
// its own, one round trip, closed again. false when there is no compositor.
bool waylandCompositorOffers(const char* interface);

}  // namespace moku::linux_desktop
