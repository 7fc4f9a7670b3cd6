#pragma once

#include <string>
#include <string_view>

namespace moku {

// The name the page posts its messages to: window.webkit.messageHandlers.moku.
inline constexpr std::string_view kMessageHandlerName = "moku";

// The script that runs at the start of every document of the page, before the page's own
// scripts: it defines window.mokuDesktop and the two fan-out functions.
std::string bridgeScript(std::string_view platformName);

}  // namespace moku
