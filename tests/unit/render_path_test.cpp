/*
 * Checks that the web view is set up for software rendering unless at least one render node can be
 * opened. The first tests give chooseRenderPath lists of nodes; the fixture then launches the app
 * delegate on a fake platform and reads the choice back from the web view's setup.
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

TEST(RenderPath, AnOpenableNodeMeansGpu) {
  EXPECT_EQ(chooseRenderPath({{"/dev/dri/renderD128", true}}), RenderPath::Gpu);
  // One openable node is enough, even when the one before it cannot be opened.
  EXPECT_EQ(chooseRenderPath({{"/dev/dri/renderD128", false}, {"/dev/dri/renderD129", true}}), RenderPath::Gpu);
}

class RenderPathAtLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    temp.write("Moku.app/Info.json", R"({"identifier": "com.brindlewood.mokupet"})");
    temp.write("Moku.app/Resources/web/index.html", "<html></html>");
    platform.app.executable = temp.path() / "Moku.app/bin/moku";
  }

  RenderPath launchedWith(std::vector<RenderNode> nodes) {
    // The nodes must be in place before launch, since the result is read from the web view set up
    // during it.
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
