/*
 * Checks how the render nodes of a machine and the WebKit version decide how the web view draws.
 * The first tests call the two deciding functions directly. The fixture then launches an
 * AppDelegate on a fake platform and reads the path from the setup its web view was given, which
 * shows that the choice reaches the view.
 */
#include <memory>

#include <gtest/gtest.h>

#include "app/app_delegate.h"
#include "app/render_path.h"
#include "fake_platform.h"
#include "temp_folder.h"

namespace moku {
namespace {

using testing::FakePlatform;
using testing::TempFolder;

TEST(RenderPath, NoRenderNodeMeansSoftware) { EXPECT_EQ(chooseRenderPath({}), RenderPath::Software); }

TEST(RenderPath, NodesThatCannotBeOpenedAreNoGpu) {
  EXPECT_EQ(chooseRenderPath({{"/dev/dri/renderD128", false}, {"/dev/dri/renderD129", false}}),
            RenderPath::Software);
}

// One node that opens is enough, even when it is listed after one that does not.
TEST(RenderPath, AnOpenableNodeMeansGpu) {
  EXPECT_EQ(chooseRenderPath({{"/dev/dri/renderD128", true}}), RenderPath::Gpu);
  EXPECT_EQ(chooseRenderPath({{"/dev/dri/renderD128", false}, {"/dev/dri/renderD129", true}}), RenderPath::Gpu);
}

TEST(RenderPath, OnlyWhatChangedIsCompositedWhereWebKitClearsOnlyWhatItRedraws) {
  struct Case {
    RenderPath path;
    WebKitVersion webkit;
    // Empty means that WebKit's own default is left alone, which is not the same as false.
    std::optional<bool> expected;
  };
  // The boundary is 2.52.0, with the major number compared first: 1.99.0 is below it despite its
  // larger minor number, and 3.0.0 is above it despite its smaller one.
  const Case cases[] = {
      // Debian 12's WebKit: a transparent window keeps only what changed in a frame.
      {RenderPath::Software, {2, 50, 6}, false},
      {RenderPath::Gpu, {2, 50, 6}, false},
      {RenderPath::Software, {2, 51, 99}, false},
      {RenderPath::Software, {1, 99, 0}, false},
      {RenderPath::Software, {2, 52, 0}, true},
      {RenderPath::Software, {2, 54, 3}, true},
      {RenderPath::Software, {3, 0, 0}, true},
      // With a GPU, a WebKit that draws correctly keeps its own default.
      {RenderPath::Gpu, {2, 52, 0}, std::nullopt},
      {RenderPath::Gpu, {3, 0, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.path == RenderPath::Gpu ? "gpu " : "software ") << c.webkit.major << "."
                                    << c.webkit.minor << "." << c.webkit.micro);
    EXPECT_EQ(compositeOnlyWhatChanged(c.path, c.webkit), c.expected);
  }
}

class RenderPathAtLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    temp.write("Moku.app/Info.json", R"({"identifier": "com.brindlewood.mokupet"})");
    temp.write("Moku.app/Resources/web/index.html", "<html></html>");
    platform.app.executable = temp.path() / "Moku.app/bin/moku";
  }

  // The nodes must be in place before the launch, which builds the view. The setup is read from
  // the fake platform, so the delegate may end with this call.
  RenderPath launchedWith(std::vector<RenderNode> nodes) {
    platform.gpuNodes = std::move(nodes);
    auto app = std::make_shared<AppDelegate>(platform);
    app->applicationDidFinishLaunching();
    return platform.webView->setup.renderPath;
  }

  TempFolder temp;
  FakePlatform platform;
};

TEST_F(RenderPathAtLaunch, TheWebViewIsBuiltForTheMachineWithoutAGpu) {
  EXPECT_EQ(launchedWith({}), RenderPath::Software);
}

TEST_F(RenderPathAtLaunch, TheWebViewIsBuiltForTheMachineWithAGpu) {
  EXPECT_EQ(launchedWith({{"/dev/dri/renderD128", true}}), RenderPath::Gpu);
}

}  // namespace
}  // namespace moku
