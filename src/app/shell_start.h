#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/main_queue.h"
#include "platform/shell_extension.h"

namespace moku {

class AppDelegate;

// What a start does in the session it finds.
enum class StartStep {
  RunHere,           // the pet runs in this process, as the session's other programs do
  RunAsShellClient,  // this process is the extension's client: the pet runs here, placed by the extension
  HandOver,          // the extension starts Moku as its own client; this process ends
  AskToEnable,       // the extension is there but off: the user is asked once
  TellToLogInAgain,  // installed after the shell started: it is read at the next login
};

StartStep planStart(const ShellSession& session);

// GNOME Shell's number for an extension's state (GetExtensionInfo's "state"); none when the
// shell answered no state, as it does for an extension it has not read.
ExtensionState extensionStateOfShellNumber(std::optional<double> state);

// The start: the single-instance claim, then in a GNOME Wayland session the hand-over to
// Moku's extension or the question about turning it on.
class ShellStart {
 public:
  explicit ShellStart(AppDelegate& app) : app_(app) {}

  // Runs `launch` once this process is to be the pet; ends the process otherwise.
  void start(std::function<void()> launch);

  // The copy that asked the extension for this start holds the claim until it has ended: the
  // extension's client waits for it this long at most, trying every kClaimRetry.
  static constexpr std::chrono::milliseconds kClaimRetry{100};
  static constexpr int kClaimTries = 50;

 private:
  // True when the pet now runs (or is starting) elsewhere and this process is to end.
  bool handsOver();
  void claimed(const std::function<void()>& launch);

  AppDelegate& app_;
  ShellSession session_;
  std::unique_ptr<Timer> claimRetry_;
  int claimTriesLeft_ = 0;
};

namespace shell_text {
inline constexpr std::string_view AskMessage = "让Moku在GNOME里住得更舒服？";
extern const std::string_view AskInformative;
inline constexpr std::string_view AskYes = "打开Moku的扩展";
inline constexpr std::string_view AskNo = "暂不";
inline constexpr std::string_view LogInMessage = "重新登录后，Moku的扩展才会生效";
extern const std::string_view LogInInformative;
inline constexpr std::string_view LogInButton = "知道了";
}  // namespace shell_text

}  // namespace moku
