/*
 * Frames messages for sway's socket and flattens its window tree into a list, front first. A
 * caller sends the bytes of request(), passes the reply's header to replyLength() to learn how
 * much payload follows, and gives the payload of a tree reply to windowsOfTree(). There a
 * TreeReader walks outputs, workspaces and containers, appending windows to found_ from front to
 * back, and then moves fullscreen ones forward. A malformed node sets failed_, which ends the walk
 * and empties the result.
 */
#include "platform/readers/sway_ipc.h"

#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/readers/window_report_fields.h"

namespace moku::sway_ipc {

namespace {

using nlohmann::json;

constexpr std::string_view kMagic = "i3-ipc";

enum class Fullscreen { None, Workspace, Global };

// The mode is kept beside the window just for ordering and is dropped when read() builds its
// result.
struct Found {
  WindowInfo window;
  Fullscreen fullscreen = Fullscreen::None;
};

// Walks the tree; gives up (and the tree counts as malformed) past the depth cap.
class TreeReader {
 public:
  // Good for one tree per reader: found_ and failed_ are not reset, and the windows are moved out
  // at the end.
  std::vector<WindowInfo> read(const json& root) {
    if (!root.is_object()) return {};
    for (const json* output : inFocusOrder(root, "nodes")) {
      // The scratchpad's output holds the windows sent out of sight.
      if (window_fields::text(*output, "name") == "__i3") continue;
      for (const json* workspace : inFocusOrder(*output, "nodes")) readWorkspace(*workspace);
      if (failed_) return {};
    }
    // Needed besides the check in the loop: when the root's own "nodes" is malformed, inFocusOrder
    // returns an empty list and the loop body does not run.
    if (failed_) return {};
    // A window fullscreen over all outputs lies above everything else.
    std::stable_partition(found_.begin(), found_.end(),
                          [](const Found& f) { return f.fullscreen == Fullscreen::Global; });
    std::vector<WindowInfo> windows;
    windows.reserve(found_.size());
    for (auto& f : found_) windows.push_back(std::move(f.window));
    return windows;
  }

 private:
  void readWorkspace(const json& workspace) {
    if (!workspace.is_object()) return fail();
    // Marks where this workspace's windows begin, so that the partition below leaves earlier
    // workspaces alone. It is an index because push_back may move the vector's storage and
    // invalidate an iterator.
    const std::size_t first = found_.size();
    const json* floating = children(workspace, "floating_nodes");
    if (floating) {
      // The floating list runs from the bottom to the top.
      for (auto it = floating->rbegin(); it != floating->rend(); ++it) readContainer(*it, 2, Fullscreen::None);
    }
    for (const json* node : inFocusOrder(workspace, "nodes")) readContainer(*node, 2, Fullscreen::None);
    // A fullscreen window covers its workspace, floating windows included.
    std::stable_partition(found_.begin() + static_cast<std::ptrdiff_t>(first), found_.end(),
                          [](const Found& f) { return f.fullscreen != Fullscreen::None; });
  }

  // `inherited` carries the fullscreen mode of an enclosing container down to its windows, so they
  // all move forward together. Mode 2 overrides what was inherited, while mode 1 does not lower an
  // inherited Global.
  void readContainer(const json& node, int depth, Fullscreen inherited) {
    if (failed_) return;
    if (!node.is_object() || depth > kMaxTreeDepth) return fail();
    Fullscreen fullscreen = inherited;
    const auto mode = window_fields::integer(node, "fullscreen_mode");
    if (mode == 1 && fullscreen == Fullscreen::None) fullscreen = Fullscreen::Workspace;
    if (mode == 2) fullscreen = Fullscreen::Global;

    // A node with a pid is taken as a window and its children are not visited. Windows past the
    // cap are left out without failing the tree.
    if (node.contains("pid")) {
      if (found_.size() < kMaxWindows) found_.push_back(Found{describe(node), fullscreen});
      return;
    }
    for (const json* child : inFocusOrder(node, "nodes")) readContainer(*child, depth + 1, fullscreen);
    const json* floating = children(node, "floating_nodes");
    if (floating) {
      for (auto it = floating->rbegin(); it != floating->rend(); ++it) readContainer(*it, depth + 1, fullscreen);
    }
  }

  static WindowInfo describe(const json& view) {
    WindowInfo info;
    info.ownerProcess = window_fields::processId(view, "pid");
    // Native windows name their application by app_id, X11 ones by their class.
    info.ownerName = window_fields::name(view, "app_id");
    const auto properties = view.find("window_properties");
    if (properties != view.end()) {
      if (info.ownerName.empty()) info.ownerName = window_fields::name(*properties, "class");
      // Reached only for views with window properties; others keep the default layer of
      // WindowInfo.
      info.layer = window_fields::layerOfTypeWord(window_fields::text(*properties, "window_type"));
    }
    info.onScreen = window_fields::flag(view, "visible");
    auto frame = window_fields::rect(view, "rect");
    const auto title = window_fields::rect(view, "deco_rect");
    // Grows the frame upwards by the title bar: y 30 and height 570 with a bar of 30 become y 0
    // and height 600, the bottom edge staying at 600.
    if (frame && title && title->height > 0) {
      frame->y -= title->height;
      frame->height += title->height;
    }
    info.frame = frame;
    return info;
  }

  // The array `key` of `node`, or none; a key of another kind makes the tree malformed.
  const json* children(const json& node, const char* key) {
    const auto it = node.find(key);
    // A missing or null key means no children and is no failure.
    if (it == node.end() || it->is_null()) return nullptr;
    if (!it->is_array()) {
      fail();
      return nullptr;
    }
    return &*it;
  }

  // The children that last had the focus first (the node's "focus" list of ids), then the
  // rest in their own order.
  std::vector<const json*> inFocusOrder(const json& node, const char* key) {
    // The pointers lead into the parsed tree, which has to outlive them.
    std::vector<const json*> ordered;
    if (!node.is_object()) {
      fail();
      return ordered;
    }
    const json* list = children(node, key);
    if (!list) return ordered;
    // Keeps a child from being listed twice when the focus list repeats an id. With focus 7, 5 and
    // children 5, 6, 7 the order is 7, 5, 6; an id that matches no child is passed over.
    std::vector<bool> taken(list->size(), false);
    const auto focus = node.find("focus");
    if (focus != node.end() && focus->is_array()) {
      for (const auto& id : *focus) {
        if (!id.is_number_integer()) continue;
        for (std::size_t i = 0; i < list->size(); ++i) {
          const json& child = (*list)[i];
          if (taken[i] || !child.is_object()) continue;
          const auto childId = child.find("id");
          if (childId != child.end() && *childId == id) {
            taken[i] = true;
            ordered.push_back(&child);
            break;
          }
        }
      }
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
      // Entries that are not objects are passed on as well, so that the caller's own check sees
      // them and fails the tree.
      if (!taken[i]) ordered.push_back(&(*list)[i]);
    }
    return ordered;
  }

  void fail() { failed_ = true; }

  std::vector<Found> found_;
  bool failed_ = false;
};

}  // namespace

// The header is the magic, the payload's length and the type, both numbers in the machine's own
// byte order. An empty payload gives 6 + 4 + 4 = 14 bytes.
std::string request(std::uint32_t type, std::string_view payload) {
  std::string bytes(kMagic);
  const auto length = static_cast<std::uint32_t>(payload.size());
  bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
  bytes.append(reinterpret_cast<const char*>(&type), sizeof type);
  bytes.append(payload);
  return bytes;
}

// Expects exactly the header, without payload. A length of 0 is a valid answer, distinct from
// none, and a length equal to `cap` still passes.
std::optional<std::size_t> replyLength(std::string_view header, std::uint32_t type, std::size_t cap) {
  if (header.size() != kHeaderSize || header.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  std::uint32_t length = 0;
  std::uint32_t replyType = 0;
  // Copied out because the number starts at byte 6, which need not be aligned for a 32-bit read.
  std::memcpy(&length, header.data() + kMagic.size(), sizeof length);
  std::memcpy(&replyType, header.data() + kMagic.size() + sizeof length, sizeof replyType);
  if (replyType != type || length > cap) return std::nullopt;
  return length;
}

std::vector<WindowInfo> windowsOfTree(std::string_view text) {
  if (text.size() > kMaxTreeBytes) return {};
  const json tree = json::parse(text, nullptr, false);
  if (tree.is_discarded()) return {};
  // `tree` is a local that lives through the call, as the reader's pointers into it require.
  return TreeReader{}.read(tree);
}

}  // namespace moku::sway_ipc
