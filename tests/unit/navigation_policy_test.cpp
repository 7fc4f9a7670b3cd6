#include <gtest/gtest.h>

#include "bridge/navigation_policy.h"

namespace moku {
namespace {

constexpr auto Allow = NavigationPolicy::Allow;
constexpr auto Browser = NavigationPolicy::OpenInBrowser;
constexpr auto Refuse = NavigationPolicy::Refuse;

struct Case {
  const char* uri;
  NavigationType type;
  bool userGesture;
  bool newWindow;
  NavigationPolicy expected;
};

TEST(NavigationPolicy, ThePageStaysAndOnlyTheUsersWebLinksLeaveForTheBrowser) {
  const std::filesystem::path folder = "/opt/My Apps/Moku.app/Resources/web";
  const std::string page = "file:///opt/My%20Apps/Moku.app/Resources/web/index.html";
  using T = NavigationType;
  const Case cases[] = {
      // The pet's own documents: the first load, a reload, a fragment, another page of it.
      {page.c_str(), T::Other, false, false, Allow},
      {page.c_str(), T::Reload, false, false, Allow},
      {"file:///opt/My%20Apps/Moku.app/Resources/web/index.html#wardrobe", T::Other, false, false, Allow},
      {"file:///opt/My%20Apps/Moku.app/Resources/web/other/page.html", T::LinkClicked, true, false, Allow},
      {"file:///opt/My%20Apps/Moku.app/Resources/web/index.html?x=1", T::FormSubmitted, true, false, Allow},
      {page.c_str(), T::BackForward, false, false, Allow},
      // ... but never in a window of their own.
      {page.c_str(), T::LinkClicked, true, true, Refuse},
      {page.c_str(), T::Other, false, true, Refuse},
      // Web addresses the user clicked, here or for a new window: the browser.
      {"https://example.com/help", T::LinkClicked, true, false, Browser},
      {"http://127.0.0.1:8080/x?y=1#z", T::LinkClicked, true, false, Browser},
      {"HTTPS://EXAMPLE.COM/", T::LinkClicked, true, false, Browser},
      {"https://example.com/", T::LinkClicked, true, true, Browser},
      {"https://example.com/", T::Other, true, true, Browser},  // window.open in a click handler
      // A window the page's script opens, or one for a form: refused.
      {"https://example.com/", T::Other, false, true, Refuse},
      {"https://example.com/", T::FormSubmitted, true, true, Refuse},
      {"mailto:someone@example.com", T::LinkClicked, true, true, Refuse},
      // Not clicked by the user: it goes on only as far as its response, where a document
      // for the top frame stops (a sub-frame may show it).
      {"https://example.com/", T::Other, false, false, Allow},
      {"https://example.com/", T::LinkClicked, false, false, Allow},  // a scripted click
      {"https://example.com/", T::Other, true, false, Allow},  // location.href in a click handler
      {"https://example.com/", T::FormSubmitted, true, false, Allow},
      {"file:///etc/passwd", T::LinkClicked, true, false, Allow},
      {"File:///opt/My%20Apps/Moku.app/Resources/web/../index.html", T::Other, false, false, Allow},
      {"data:text/html,hi", T::Other, false, false, Allow},
      {"blob:file:///6fa7c3d3-d843-4080-a30b-57548e5584c9", T::Other, false, false, Allow},
      {"about:srcdoc", T::Other, false, false, Allow},
      // Nothing a frame of the page shows: refused at once, even from the user.
      {"about:blank", T::Other, false, false, Refuse},
      {"about:blank", T::LinkClicked, true, false, Refuse},
      {"mailto:someone@example.com", T::LinkClicked, true, false, Refuse},
      {"mailto:someone@example.com", T::Other, false, false, Refuse},
      {"ftp://example.com/", T::LinkClicked, true, false, Refuse},
      {"moku-nothing:x", T::Other, false, false, Refuse},
      {"", T::LinkClicked, true, false, Refuse},
  };
  for (const auto& c : cases) {
    const NavigationAction action{c.uri, c.type, c.userGesture, c.newWindow};
    EXPECT_EQ(navigationPolicy(action, folder), c.expected)
        << c.uri << " type " << int(c.type) << " gesture " << c.userGesture << " new window " << c.newWindow;
  }
}

TEST(NavigationPolicy, TheTopFrameShowsOnlyThePagesOwnDocuments) {
  const std::filesystem::path folder = "/opt/Moku.app/Resources/web";
  const std::pair<const char*, NavigationPolicy> topFrame[] = {
      {"file:///opt/Moku.app/Resources/web/index.html", Allow},
      {"file:///opt/Moku.app/Resources/web/second.html#x", Allow},
      {"file:///opt/Moku.app/Resources/index.html", Refuse},
      {"file:///etc/passwd", Refuse},
      {"https://example.com/", Refuse},
      {"data:text/html,hi", Refuse},
      {"blob:file:///6fa7c3d3-d843-4080-a30b-57548e5584c9", Refuse},
      {"", Refuse},
  };
  for (const auto& [uri, expected] : topFrame) {
    EXPECT_EQ(navigationPolicy(NavigationResponse{uri, true}, folder), expected) << uri;
    // A sub-frame (or anything else the page loads) shows what it likes.
    EXPECT_EQ(navigationPolicy(NavigationResponse{uri, false}, folder), Allow) << uri;
  }
}

TEST(NavigationPolicy, WithoutAPageFolderTheTopFrameShowsNothing) {
  EXPECT_EQ(navigationPolicy(NavigationResponse{"file:///a/web/index.html", true}, std::nullopt), Refuse);
  EXPECT_EQ(navigationPolicy({"https://example.com/", NavigationType::LinkClicked, true, false}, std::nullopt),
            Browser);
}

}  // namespace
}  // namespace moku
