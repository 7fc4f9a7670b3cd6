#include "app/shell_start.h"

#include <cmath>

#include "app/app_delegate.h"

namespace moku {

namespace shell_text {
const std::string_view AskInformative =
    "Moku带着一个GNOME扩展：打开后，Moku能坐在所有窗口上，点哪儿都准，顶栏里也有它的菜单。"
    "\n\n"
    "只问这一次，以后可以在“扩展”里随时更改。";
const std::string_view LogInInformative =
    "GNOME只在登录时读取扩展。注销并重新登录后，Moku就会用上它；在那之前，Moku照常陪着你。";
}  // namespace shell_text

StartStep planStart(const ShellSession& session) {
  if (session.launchedByShell) return StartStep::RunAsShellClient;
  // The extension's launch makes a Wayland client; in an X11 session the window is at home anyway.
  if (!session.gnomeShell || !session.waylandSession) return StartStep::RunHere;
  switch (session.extension) {
    case ExtensionState::Active:
      return StartStep::HandOver;
    case ExtensionState::Off:
      return session.asked ? StartStep::RunHere : StartStep::AskToEnable;
    case ExtensionState::Unknown:
      return session.installed && !session.toldThisLogin ? StartStep::TellToLogInAgain : StartStep::RunHere;
    case ExtensionState::Broken:
      break;
  }
  return StartStep::RunHere;
}

ExtensionState extensionStateOfShellNumber(std::optional<double> state) {
  if (!state || !std::isfinite(*state) || *state != std::floor(*state)) return ExtensionState::Unknown;
  // 43-44: ENABLED 1, DISABLED 2, ERROR 3, OUT_OF_DATE 4, DOWNLOADING 5, INITIALIZED 6,
  // UNINSTALLED 99. 45 and later call 1 and 2 ACTIVE and INACTIVE and add DEACTIVATING 7 and
  // ACTIVATING 8, which is on its way and counts as nothing yet.
  if (*state == 1) return ExtensionState::Active;
  if (*state == 2 || *state == 6 || *state == 7) return ExtensionState::Off;
  if (*state == 3 || *state == 4) return ExtensionState::Broken;
  return ExtensionState::Unknown;
}

void ShellStart::start(std::function<void()> launch) {
  auto& application = app_.platform.application();
  session_ = app_.platform.shellExtension().session();
  const std::string identifier = app_.bundle.identifierOrFallback();
  if (application.claimSingleInstance(identifier)) {
    claimed(launch);
    return;
  }
  // A second copy leaves before it builds anything; the first is not disturbed. The
  // extension's client is the exception: the copy that handed over to it still holds the claim.
  if (!session_.launchedByShell) {
    application.terminate();
    return;
  }
  claimTriesLeft_ = kClaimTries;
  claimRetry_ = app_.platform.mainQueue().scheduleRepeating(kClaimRetry, [this, identifier, launch] {
    auto& application = app_.platform.application();
    if (application.claimSingleInstance(identifier)) {
      claimRetry_.reset();
      claimed(launch);
    } else if (--claimTriesLeft_ == 0) {
      claimRetry_.reset();
      application.terminate();
    }
  });
}

void ShellStart::claimed(const std::function<void()>& launch) {
  // The claim is held while the extension is asked: a start at the same moment finds it taken
  // and leaves, and the extension starts one Moku however often it is asked.
  if (handsOver()) {
    app_.platform.application().terminate();
    return;
  }
  launch();
}

bool ShellStart::handsOver() {
  auto& extension = app_.platform.shellExtension();
  switch (planStart(session_)) {
    case StartStep::HandOver:
      return extension.launch();
    case StartStep::AskToEnable: {
      extension.rememberAsked();
      const MessageDialog ask{std::string(shell_text::AskMessage), std::string(shell_text::AskInformative),
                              {std::string(shell_text::AskYes), std::string(shell_text::AskNo)}};
      if (app_.platform.dialogs().runModal(ask) != std::optional<std::size_t>(0)) return false;
      return extension.enable() && extension.launch();
    }
    case StartStep::TellToLogInAgain: {
      extension.rememberTold();
      const MessageDialog tell{std::string(shell_text::LogInMessage), std::string(shell_text::LogInInformative),
                               {std::string(shell_text::LogInButton)}};
      app_.platform.dialogs().runModal(tell);
      return false;
    }
    case StartStep::RunHere:
    case StartStep::RunAsShellClient:
      break;
  }
  return false;
}

}  // namespace moku
