/*
 * Walks the X server's windows front to back over a private xcb connection, sending the requests
 * for a whole batch before reading the first answer. A walk holds walkMutex_ throughout: it gets
 * or reopens the connection, reads the stacking order, and hands each window's description to the
 * visitor until that returns true. The windows looked at are remembered, and the next walk asks
 * about them before it knows the order. Requests sent for a window have to be either read or
 * discarded, or their replies stay queued in the connection.
 */
#include "platform/linux/x11/x11_window_list.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "platform/readers/x11_window_reading.h"

namespace moku::linux_desktop {

namespace {

// xcb allocates its replies with malloc, so they go back through free and not delete.
template <typename T>
struct FreeReply {
  void operator()(T* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

// A reply, or none when the request failed (the window is gone, say); the error is freed.
template <typename T, typename Cookie, typename Fetch>
Reply<T> reply(xcb_connection_t* x, Cookie cookie, Fetch fetch) {
  // Stays null when the request succeeds, and freeing null does nothing, so both outcomes share
  // one path.
  xcb_generic_error_t* error = nullptr;
  Reply<T> answer(fetch(x, cookie, &error));
  std::free(error);
  return answer;
}

Reply<xcb_get_property_reply_t> property(xcb_connection_t* x, xcb_get_property_cookie_t cookie) {
  return reply<xcb_get_property_reply_t>(x, cookie, xcb_get_property_reply);
}

// The 32-bit items of a property; empty when it is absent or of another format.
std::vector<std::uint32_t> items32(const xcb_get_property_reply_t* answer) {
  // In a reply of format 8, value_len counts bytes: 12 of them read as 32-bit items would run to
  // 48 bytes, past the end of the reply.
  if (!answer || answer->format != 32 || answer->type == XCB_ATOM_NONE) return {};
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(answer));
  // Copied, because the values lie inside the reply and are freed with it.
  return {values, values + answer->value_len};
}

// Keeps absent apart from zero: a _NET_WM_DESKTOP of 0 is the first workspace, no property is
// nullopt.
std::optional<std::uint32_t> cardinal(const xcb_get_property_reply_t* answer) {
  const auto values = items32(answer);
  if (values.empty()) return std::nullopt;
  return values.front();
}

// Indexes both kAtomNames and Connection::atoms, so a new entry needs its name at the same place
// in kAtomNames; otherwise the names after it shift by one. AtomCount sizes the arrays and has to
// stay last.
enum AtomName : std::size_t {
  ClientListStacking,
  CurrentDesktop,
  WmWindowType,
  WmState,
  WmDesktop,
  WmPid,
  FrameExtents,
  GtkFrameExtents,
  StateHidden,
  StateSticky,
  StateAbove,
  StateBelow,
  TypeNormal,
  TypeDialog,
  TypeDesktop,
  TypeDock,
  TypeToolbar,
  TypeUtility,
  TypeMenu,
  TypeDropdownMenu,
  TypePopupMenu,
  TypeCombo,
  TypeTooltip,
  TypeNotification,
  TypeSplash,
  TypeDnd,
  AtomCount
};

constexpr std::array<const char*, AtomCount> kAtomNames{
    "_NET_CLIENT_LIST_STACKING",
    "_NET_CURRENT_DESKTOP",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_STATE",
    "_NET_WM_DESKTOP",
    "_NET_WM_PID",
    "_NET_FRAME_EXTENTS",
    "_GTK_FRAME_EXTENTS",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_STICKY",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_STATE_BELOW",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_DND",
};

// EWMH window types as layers.
constexpr std::pair<AtomName, WindowLayer> kTypeLayers[] = {
    {TypeNormal, WindowLayer::Normal},
    {TypeDialog, WindowLayer::Normal},
    {TypeDesktop, WindowLayer::Desktop},
    {TypeDock, WindowLayer::Dock},
    {TypeToolbar, WindowLayer::Floating},
    {TypeUtility, WindowLayer::Floating},
    {TypeMenu, WindowLayer::Menu},
    {TypeDropdownMenu, WindowLayer::Menu},
    {TypePopupMenu, WindowLayer::Menu},
    {TypeCombo, WindowLayer::Menu},
    {TypeTooltip, WindowLayer::Tooltip},
    {TypeNotification, WindowLayer::Notification},
    {TypeSplash, WindowLayer::Splash},
    {TypeDnd, WindowLayer::Popup},
};

// The requests for one window, sent together and answered in one go.
struct WindowRequests {
  xcb_get_window_attributes_cookie_t attributes;
  xcb_get_geometry_cookie_t geometry;
  xcb_translate_coordinates_cookie_t position;
  xcb_get_property_cookie_t type, state, desktop, pid, wmClass, extents, gtkExtents;

  // Has xcb drop the replies as they arrive. A cookie added to the struct belongs in this list
  // too, and a request already read must not be discarded.
  void discard(xcb_connection_t* x) const {
    for (auto sequence : {attributes.sequence, geometry.sequence, position.sequence, type.sequence, state.sequence,
                          desktop.sequence, pid.sequence, wmClass.sequence, extents.sequence,
                          gtkExtents.sequence}) {
      xcb_discard_reply(x, sequence);
    }
  }
};

// Windows asked about per round trip: a first batch small enough to waste little when one
// of the frontmost windows is the one wanted, then larger ones.
constexpr std::size_t kFirstBatch = 4;
// Batches without a guess from the last walk run 4, 12, 36, 108.
constexpr std::size_t kBatchGrowth = 3;
// The most of WM_CLASS read, in 32-bit words: names longer than this are cut.
constexpr std::uint32_t kWmClassWords = 64;

}  // namespace

// Atoms are numbered by the server, so they live and die with the connection that interned them.
struct X11WindowList::Connection {
  struct Disconnect {
    void operator()(xcb_connection_t* x) const { xcb_disconnect(x); }
  };
  std::unique_ptr<xcb_connection_t, Disconnect> xcb;
  xcb_window_t root = 0;
  std::array<xcb_atom_t, AtomCount> atoms{};
  // The same atoms in the form describeX11Window takes.
  X11WindowAtoms known;

  xcb_atom_t operator[](AtomName name) const { return atoms[name]; }

  static std::unique_ptr<Connection> open(const std::string& displayName) {
    int screenNumber = 0;
    auto c = std::make_unique<Connection>();
    // A null name makes xcb take the display from DISPLAY.
    c->xcb.reset(xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber));
    // xcb_connect reports failure through the connection's error state, not by returning null; the
    // failed connection still has to be disconnected, which the deleter does.
    if (xcb_connection_has_error(c->xcb.get())) return nullptr;
    auto* x = c->xcb.get();
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(x));
    // The screen number comes from the display name: ":0.1" steps once, to the second screen. A
    // number the server has no screen for ends with rem at 0.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return nullptr;
    c->root = screens.data->root;

    std::array<xcb_intern_atom_cookie_t, AtomCount> cookies;
    for (std::size_t i = 0; i < AtomCount; ++i) {
      // All 26 requests leave before the first reply is awaited, so they share a round trip. The 0
      // has the server create names it does not know yet.
      cookies[i] = xcb_intern_atom(x, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(kAtomNames[i])),
                                   kAtomNames[i]);
    }
    for (std::size_t i = 0; i < AtomCount; ++i) {
      auto answer = reply<xcb_intern_atom_reply_t>(x, cookies[i], xcb_intern_atom_reply);
      // The replies still on their way need no discarding, since the connection closes with c.
      if (!answer) return nullptr;
      c->atoms[i] = answer->atom;
    }
    c->known.stateHidden = c->atoms[StateHidden];
    c->known.stateSticky = c->atoms[StateSticky];
    c->known.stateAbove = c->atoms[StateAbove];
    c->known.stateBelow = c->atoms[StateBelow];
    for (const auto& [type, layer] : kTypeLayers) c->known.types.emplace_back(c->atoms[type], layer);
    return c;
  }

  struct StackingRequests {
    xcb_get_property_cookie_t list, desktop;
  };

  StackingRequests requestStacking() const {
    auto* x = xcb.get();
    // The length counts 32-bit words, so up to 65536 windows are read.
    return {xcb_get_property(x, 0, root, atoms[ClientListStacking], XCB_ATOM_WINDOW, 0, 1u << 16),
            xcb_get_property(x, 0, root, atoms[CurrentDesktop], XCB_ATOM_CARDINAL, 0, 1)};
  }

  // The top-level windows, frontmost first, and the current workspace when one is known.
  std::pair<std::vector<xcb_window_t>, std::optional<std::uint32_t>> stacking(StackingRequests r) const {
    auto* x = xcb.get();
    auto list = property(x, r.list);
    const auto current = cardinal(property(x, r.desktop).get());

    std::vector<xcb_window_t> windows;
    // The type decides, not the length: an empty list from a running window manager stays empty,
    // while a missing property has no type and leads to the tree, at the cost of another round
    // trip.
    if (list && list->type == XCB_ATOM_WINDOW) {
      windows = items32(list.get());
    } else {
      // No window manager: the root's children, bottom to top.
      auto tree = reply<xcb_query_tree_reply_t>(x, xcb_query_tree(x, root), xcb_query_tree_reply);
      if (tree) {
        const auto* children = xcb_query_tree_children(tree.get());
        windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
      }
    }
    // Both sources list bottom to top: 10, 20, 30 becomes 30, 20, 10.
    std::reverse(windows.begin(), windows.end());
    return {std::move(windows), current};
  }

  // Only sends; read() or discard() must follow with the result. The window's own corner is
  // translated to the root because its geometry counts from its parent, which may be a window
  // manager's frame.
  WindowRequests request(xcb_window_t window) const {
    auto* x = xcb.get();
    return WindowRequests{
        xcb_get_window_attributes(x, window),
        xcb_get_geometry(x, window),
        xcb_translate_coordinates(x, window, root, 0, 0),
        xcb_get_property(x, 0, window, atoms[WmWindowType], XCB_ATOM_ATOM, 0, 16),
        xcb_get_property(x, 0, window, atoms[WmState], XCB_ATOM_ATOM, 0, 32),
        xcb_get_property(x, 0, window, atoms[WmDesktop], XCB_ATOM_CARDINAL, 0, 1),
        xcb_get_property(x, 0, window, atoms[WmPid], XCB_ATOM_CARDINAL, 0, 1),
        // Any type: some programs write their class as UTF8_STRING.
        xcb_get_property(x, 0, window, XCB_ATOM_WM_CLASS, XCB_GET_PROPERTY_TYPE_ANY, 0, kWmClassWords),
        xcb_get_property(x, 0, window, atoms[FrameExtents], XCB_ATOM_CARDINAL, 0, 4),
        xcb_get_property(x, 0, window, atoms[GtkFrameExtents], XCB_ATOM_CARDINAL, 0, 4),
    };
  }

  // What the server answered about the window.
  X11WindowProperties read(const WindowRequests& r, std::optional<std::uint32_t> currentDesktop) const {
    // Waits for the answers. A window closed since the requests were sent yields failed replies,
    // which leave its fields empty and do not stop the walk.
    auto* x = xcb.get();
    X11WindowProperties window;
    if (auto attributes = reply<xcb_get_window_attributes_reply_t>(x, r.attributes, xcb_get_window_attributes_reply)) {
      window.attributes = X11WindowProperties::Attributes{attributes->map_state == XCB_MAP_STATE_VIEWABLE,
                                                          attributes->override_redirect != 0};
    }
    const auto geometry = reply<xcb_get_geometry_reply_t>(x, r.geometry, xcb_get_geometry_reply);
    const auto position = reply<xcb_translate_coordinates_reply_t>(x, r.position, xcb_translate_coordinates_reply);
    if (geometry && position) {
      window.geometry =
          X11WindowProperties::Geometry{position->dst_x, position->dst_y, geometry->width, geometry->height,
                                        geometry->border_width};
    }
    window.types = items32(property(x, r.type).get());
    window.states = items32(property(x, r.state).get());
    window.desktop = cardinal(property(x, r.desktop).get());
    window.currentDesktop = currentDesktop;
    window.pid = cardinal(property(x, r.pid).get());
    // WM_CLASS holds two strings, each ended by a zero byte, so the length is taken from the
    // reply: "xterm" and "XTerm" make 12 bytes, and a plain C string would end after the first.
    if (const auto wmClass = property(x, r.wmClass); wmClass && wmClass->format == 8) {
      const auto* bytes = static_cast<const char*>(xcb_get_property_value(wmClass.get()));
      window.wmClass.emplace(bytes, static_cast<std::size_t>(xcb_get_property_value_length(wmClass.get())));
    }
    window.frameExtents = items32(property(x, r.extents).get());
    window.gtkFrameExtents = items32(property(x, r.gtkExtents).get());
    return window;
  }
};

X11WindowList::X11WindowList(std::string displayName) : displayName_(std::move(displayName)) {}

// Defined here because unique_ptr can delete a Connection only where the type is complete.
X11WindowList::~X11WindowList() = default;

// Takes only the placement lock, so it does not wait for a walk; one that has already copied the
// placement finishes with the old one.
void X11WindowList::setPrimaryOrigin(Point origin, double scale) {
  std::lock_guard lock(placementMutex_);
  placement_ = X11Placement{origin, scale > 0 ? scale : 1};
}

X11Placement X11WindowList::placement() const {
  std::lock_guard lock(placementMutex_);
  return placement_;
}

X11WindowList::Connection* X11WindowList::connection() {
  // An xcb connection never recovers from its error state, so it is replaced. When opening fails
  // the pointer stays null and the next walk tries again. Call with walkMutex_ held.
  if (connection_ && xcb_connection_has_error(connection_->xcb.get())) connection_.reset();
  if (!connection_) connection_ = Connection::open(displayName_);
  return connection_.get();
}

void X11WindowList::walkFrontToBack(const std::function<bool(const WindowInfo&)>& visit) {
  // Held while the visitor runs too, so a visitor that starts another walk on this object would
  // deadlock.
  std::lock_guard lock(walkMutex_);
  Connection* c = connection();
  if (!c) return;
  auto* x = c->xcb.get();

  // The stacking order seldom changes between walks: the windows the last walk looked at
  // are asked about together with it, so a walk usually costs a single round trip.
  const auto stackingRequests = c->requestStacking();
  std::vector<WindowRequests> batch;
  for (auto window : lastLooked_) batch.push_back(c->request(window));
  const auto [windows, currentDesktop] = c->stacking(stackingRequests);
  // The guess holds when the remembered windows are still the frontmost ones in the same order: A
  // B C D against A B C D E does, against E A B C D does not. The size is compared first because
  // std::equal would otherwise read past the end of windows.
  if (windows.size() < lastLooked_.size() || !std::equal(lastLooked_.begin(), lastLooked_.end(), windows.begin())) {
    for (const auto& r : batch) r.discard(x);
    batch.clear();
  }
  const X11Placement place = placement();

  std::size_t start = 0;
  // With a guess that held, the first range must cover exactly the windows already asked about.
  std::size_t size = batch.empty() ? kFirstBatch : batch.size();
  std::size_t looked = windows.size();
  while (start < windows.size()) {
    const std::size_t end = std::min(windows.size(), start + size);
    // Filled already only on the first pass, by a guess that held.
    if (batch.empty()) {
      for (std::size_t i = start; i < end; ++i) batch.push_back(c->request(windows[i]));
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const WindowInfo info = describeX11Window(c->read(batch[i], currentDesktop), c->known, place);
      if (visit(info)) {
        for (std::size_t rest = i + 1; rest < batch.size(); ++rest) batch[rest].discard(x);
        // Stopping at the third window of the second batch gives 4 + 2 + 1 = 7 windows looked at.
        looked = start + i + 1;
        start = windows.size();
        break;
      }
    }
    batch.clear();
    // After a stop, start is already at windows.size(), and max keeps it there so the loop ends.
    start = std::max(start, end);
    // A remembered batch of 7 is followed by 21; one of 2 counts as 4 and is followed by 12.
    size = std::max(kFirstBatch, size) * kBatchGrowth;
  }
  // Keeps at least four windows where there are as many: a walk that stopped at the first of 20
  // remembers 4, one that stopped at the seventh remembers 7.
  lastLooked_.assign(windows.begin(), windows.begin() + std::min(windows.size(), std::max(kFirstBatch, looked)));
}

}  // namespace moku::linux_desktop
