#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_list.h"

// sway's IPC (the i3 protocol on the socket named by SWAYSOCK): framing of messages and the
// reading of its window tree. The tree comes from another program and may be huge or
// malformed; reading it is bounded and fails closed.
namespace moku::sway_ipc {

// "i3-ipc", the payload's length and the message type, both in the machine's byte order.
constexpr std::size_t kHeaderSize = 14;
constexpr std::uint32_t kGetTree = 4;
// A desktop with hundreds of windows answers with about a megabyte; more is not a tree we read.
constexpr std::size_t kMaxTreeBytes = 4 * 1024 * 1024;
// Nesting of containers beyond this is no real layout.
constexpr int kMaxTreeDepth = 64;
// Windows read from one tree; the rest are left out.
constexpr std::size_t kMaxWindows = 512;
// sway answers within milliseconds; a scan never waits longer than this for the whole answer.
constexpr std::chrono::milliseconds kAnswerTimeout{500};

// The bytes of one request.
std::string request(std::uint32_t type, std::string_view payload = {});

// The payload's length announced by a reply's header, when the header is one of `type` and
// announces no more than `cap` bytes.
std::optional<std::size_t> replyLength(std::string_view header, std::uint32_t type, std::size_t cap = kMaxTreeBytes);

// The application windows of a `get_tree` answer, from the frontmost to the backmost: the
// focused output first; on each workspace a fullscreen window, then the floating windows
// from the top, then the tiled ones in the order they last had the focus. Frames include
// the title bar, in the compositor's layout coordinates. Empty for a malformed, too large
// or too deep tree.
std::vector<WindowInfo> windowsOfTree(std::string_view json);

}  // namespace moku::sway_ipc
