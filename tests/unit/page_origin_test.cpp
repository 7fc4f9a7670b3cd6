/*
 * Checks which addresses count as the page's own documents: file URIs of this machine that name
 * something below the page folder. The table also holds near misses, such as a sibling folder with
 * the same prefix, steps upwards, malformed escapes and another host.
 */
#include <gtest/gtest.h>

#include "bridge/page_origin.h"

namespace moku {
namespace {

TEST(PageOrigin, OnlyDocumentsFromThePageFolder) {
  // Holds a real space where the URIs have %20, so the two must be brought to one form before they
  // are compared.
  const std::filesystem::path folder = "/opt/My Apps/Moku.app/Resources/web";
  const std::pair<const char*, bool> cases[] = {
      {"file:///opt/My%20Apps/Moku.app/Resources/web/index.html", true},
      {"file:///opt/My%20Apps/Moku.app/Resources/web/sub/page.html?x=1#top", true},
      {"file://localhost/opt/My%20Apps/Moku.app/Resources/web/index.html", true},
      {"FILE:///opt/My%20Apps/Moku.app/Resources/web/index.html", true},
      {"file:///opt/My%20Apps/Moku.app/Resources/web", false},
      {"file:///opt/My%20Apps/Moku.app/Resources/web/", false},
      {"file:///opt/My%20Apps/Moku.app/Resources/webby/index.html", false},
      {"file:///opt/My%20Apps/Moku.app/Resources/web/../secret.html", false},
      {"file:///opt/My%20Apps/Moku.app/Resources/web/%2e%2e/secret.html", false},
      {"file:///opt/My%20Apps/Moku.app/Resources/web/a%00.html", false},
      {"file:///opt/My%20Apps/Moku.app/Resources/web/bad%zz.html", false},
      {"file://otherhost/opt/My%20Apps/Moku.app/Resources/web/index.html", false},
      {"https://example.com/opt/My%20Apps/Moku.app/Resources/web/index.html", false},
      {"about:blank", false},
      {"about:srcdoc", false},
      {"data:text/html,hi", false},
      {"", false},
  };
  for (const auto& [uri, expected] : cases) EXPECT_EQ(isPageDocument(uri, folder), expected) << uri;
}

TEST(PageOrigin, NoFolderTrustsNothing) {
  EXPECT_FALSE(isPageDocument("file:///index.html", ""));
  // A relative folder matches nothing, even where its text occurs in the address. A trailing slash
  // on an absolute one, as below, makes no difference.
  EXPECT_FALSE(isPageDocument("file:///a/web/index.html", "a/web"));
  EXPECT_TRUE(isPageDocument("file:///a/web/index.html", "/a/web/"));
}

}  // namespace
}  // namespace moku
