/*
 * Reads sway's window tree over its IPC socket and reports the windows relative to the primary
 * monitor. A walk fetches the tree, parses it only if its bytes changed, and shifts copies of the
 * cached windows by the origin. Any failed exchange closes the connection, and a later walk opens
 * a new one.
 */
#include "platform/linux/sway/sway_window_list.h"

#include <gio/gunixsocketaddress.h>

#include <utility>

#include "platform/readers/sway_ipc.h"
#include "platform/window_source.h"

namespace moku::linux_desktop {

SwayWindowList::SwayWindowList(std::string socketPath) : socketPath_(std::move(socketPath)) {}

void SwayWindowList::setPrimaryOrigin(Point origin) {
  // A mutex of its own, so moving the origin does not wait for a walk that is waiting on sway.
  std::lock_guard lock(placementMutex_);
  origin_ = origin;
}

void SwayWindowList::walkFrontToBack(const std::function<bool(const WindowInfo&)>& visit) {
  // Held while visit runs, so visit must not start another walk on this list.
  std::lock_guard lock(walkMutex_);
  auto tree = fetchTree();
  if (!tree) return;
  Point origin;
  {
    std::lock_guard placement(placementMutex_);
    origin = origin_;
  }
  // While nothing moves sway answers the same bytes: the last reading serves again.
  if (*tree != lastTree_) {
    lastWindows_ = sway_ipc::windowsOfTree(*tree);
    lastTree_ = std::move(*tree);
  }
  // Copied on purpose: the cache keeps sway's coordinates, and shifting it in place would add up
  // from walk to walk. With the origin at x 1920, a window at 2000 is reported at 80.
  for (WindowInfo window : lastWindows_) {
    if (window.frame) {
      window.frame->x -= origin.x;
      window.frame->y -= origin.y;
    }
    if (visit(window)) return;
  }
}

bool SwayWindowList::connect() {
  const auto now = std::chrono::steady_clock::now();
  if (now < nextAttempt_) return false;
  // Set before trying, so walks during the interval fail at once. Success clears it, which lets a
  // connection that breaks later be reopened without delay.
  nextAttempt_ = now + kChannelRetryInterval;
  GError* error = nullptr;
  GObjectPtr<GSocket> socket(g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, &error));
  GErrorPtr socketError(error);
  if (!socket) return false;
  GObjectPtr<GSocketAddress> address(g_unix_socket_address_new(socketPath_.c_str()));
  if (!g_socket_connect(socket.get(), address.get(), nullptr, &error)) {
    GErrorPtr connectError(error);
    return false;
  }
  socket_ = std::move(socket);
  nextAttempt_ = {};
  return true;
}

std::optional<std::string> SwayWindowList::fetchTree() {
  if (!socket_ && !connect()) return std::nullopt;
  // One deadline covers header and body together.
  const auto deadline = std::chrono::steady_clock::now() + sway_ipc::kAnswerTimeout;
  std::string header(sway_ipc::kHeaderSize, '\0');
  std::optional<std::size_t> length;
  if (sendAll(sway_ipc::request(sway_ipc::kGetTree)) && receiveExactly(header.data(), header.size(), deadline)) {
    length = sway_ipc::replyLength(header, sway_ipc::kGetTree);
  }
  if (length) {
    std::string tree(*length, '\0');
    if (receiveExactly(tree.data(), tree.size(), deadline)) return tree;
  }
  // Whatever is left of the answer would be read as the next one's start.
  socket_.reset();
  return std::nullopt;
}

bool SwayWindowList::sendAll(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    GError* error = nullptr;
    // A stream socket may take only part of the bytes, so the loop goes on from what was sent.
    const gssize n = g_socket_send_with_blocking(socket_.get(), bytes.data() + sent, bytes.size() - sent, TRUE,
                                                 nullptr, &error);
    GErrorPtr sendError(error);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool SwayWindowList::receiveExactly(char* into, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  std::size_t got = 0;
  while (got < size) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Less than a millisecond left rounds down to 0 and counts as expired.
    if (left.count() <= 0) return false;
    if (!g_socket_condition_timed_wait(socket_.get(), G_IO_IN, std::chrono::microseconds(left).count(), nullptr,
                                       nullptr)) {
      return false;
    }
    GError* error = nullptr;
    // Does not block, even if the readiness was false, so the timed wait above remains the one
    // place that sleeps.
    const gssize n = g_socket_receive_with_blocking(socket_.get(), into + got, size - got, FALSE, nullptr, &error);
    GErrorPtr receiveError(error);
    if (n <= 0) return false;  // closed, or nothing after all
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace moku::linux_desktop
