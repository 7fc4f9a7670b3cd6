#include "bridge/navigation_policy.h"

#include <string>
#include <string_view>

#include "bridge/page_origin.h"
#include "net/url.h"
#include "util/ascii_text.h"

namespace moku {

namespace {

bool isPage(const std::string& uri, const std::optional<std::filesystem::path>& pageFolder) {
  return pageFolder && isPageDocument(uri, *pageFolder);
}

bool isWebAddress(const std::string& uri) {
  const auto url = net::parseUrl(uri);
  return url && net::isHttpScheme(*url);
}

// What a frame of the page may show, each with a response that tells its frame. Anything
// else (about:blank, mailto:, unknown schemes) would reach the top frame unchecked, or fail
// there.
bool mayShowInAFrame(const std::string& uri) {
  for (std::string_view scheme : {"http:", "https:", "file:", "data:", "blob:"}) {
    if (text::startsWithIgnoringCase(uri, scheme)) return true;
  }
  return text::startsWithIgnoringCase(uri, "about:srcdoc");  // a frame's own markup; never the top frame's
}

}  // namespace

NavigationPolicy navigationPolicy(const NavigationAction& action,
                                  const std::optional<std::filesystem::path>& pageFolder) {
  // Only the user's own click may send anyone out of the pet, never the page's script.
  const bool userFollowsALink =
      action.userGesture && (action.type == NavigationType::LinkClicked ||
                             (action.newWindow && action.type == NavigationType::Other));
  if (userFollowsALink && isWebAddress(action.uri)) return NavigationPolicy::OpenInBrowser;
  // The pet has one window: nothing, not even its own page, opens a second one.
  if (action.newWindow) return NavigationPolicy::Refuse;
  if (isPage(action.uri, pageFolder) || mayShowInAFrame(action.uri)) return NavigationPolicy::Allow;
  return NavigationPolicy::Refuse;
}

NavigationPolicy navigationPolicy(const NavigationResponse& response,
                                  const std::optional<std::filesystem::path>& pageFolder) {
  if (!response.forMainFrame || isPage(response.uri, pageFolder)) return NavigationPolicy::Allow;
  return NavigationPolicy::Refuse;
}

}  // namespace moku
