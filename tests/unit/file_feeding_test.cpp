/*
 * Follows files fed to the pet from a URI list, a drop or the file picker through to the trash and
 * the page script, with the platform replaced by fakes. The fixture launches a controller over a
 * small app folder and clears the call log, so a test sees only what its own calls cause. A
 * feeding first asks in a modal dialog, then moves the items one by one, and last reports a count
 * and one name to the page. The fakes record dialogs, trashed paths, scripts and log entries, and
 * the tests compare those records.
 */
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_delegate.h"
#include "fake_platform.h"
#include "temp_folder.h"

namespace moku {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::FakePlatform;
using testing::TempFolder;

// The end of the dialog text under the fake's default platform. The two newlines set it apart from
// the list of names.
const std::string kNotice = "\n\n确认后会真实移入系统废纸篓（随时可从废纸篓放回）。";

// Both arguments are inserted as they stand, so the caller supplies the script quotes and escapes:
// "2" and "'a.txt'" give a call ending in (2, 'a.txt').
std::string eatenCall(const std::string& count, const std::string& quotedName) {
  return "window.__mokuOnFilesEaten && window.__mokuOnFilesEaten(" + count + ", " + quotedName + ")";
}

std::vector<std::string> numberedUris(int count) {
  std::vector<std::string> uris;
  for (int i = 1; i <= count; ++i) uris.push_back("file:///home/u/" + std::to_string(i) + ".txt");
  return uris;
}

class Feeding : public ::testing::Test {
 protected:
  void SetUp() override {
    temp.write("Moku.app/Info.json", R"({"identifier": "com.brindlewood.mokupet", "version": "1.3.0"})");
    temp.write("Moku.app/Resources/web/index.html", "<html></html>");
    platform.app.executable = temp.path() / "Moku.app/bin/moku";
    app = std::make_shared<AppDelegate>(platform);
    app->applicationDidFinishLaunching();
    // Drops what launching logged, so that tests can match the whole log with ElementsAre.
    platform.log.clear();
  }

  // Plays the user: the returned index is the button that closes the dialog, and nullopt closes it
  // without one. Tests that never call this still get their files moved, so the fake's default
  // answer counts as the first button.
  void answerDialogWith(std::optional<std::size_t> button) {
    platform.alerts.whileOpen = [button](const MessageDialog&) { return button; };
  }
  // The expectation only records a wrong count and goes on. With no dialog at all, at(0) throws,
  // which ends the test as a failure.
  const MessageDialog& onlyDialog() {
    EXPECT_EQ(platform.alerts.shown.size(), 1u);
    return platform.alerts.shown.at(0);
  }
  std::vector<std::string>& scripts() { return platform.webView->scripts; }
  // Counts by prefix because the coordinates in the call vary, and other scripts such as the eaten
  // report must not count.
  std::size_t hitTests() {
    std::size_t n = 0;
    for (const auto& s : scripts()) n += s.starts_with("window.__mokuHitTest") ? 1 : 0;
    return n;
  }

  // Members are destroyed in reverse order, so app goes before the platform it was built on and
  // the folder holding its files.
  TempFolder temp;
  FakePlatform platform;
  std::shared_ptr<AppDelegate> app;
};

TEST_F(Feeding, SevenFilesNameTheFirstFiveThenMoveAllInOrder) {
  app->fileFeeding.eatFileURLs(numberedUris(7));
  const auto& dialog = onlyDialog();
  EXPECT_EQ(dialog.message, "要把这 7 个文件喂给Moku吗？");
  // Only the text stops at five names. The count in the message and the trash calls below still
  // cover all seven.
  EXPECT_EQ(dialog.informativeText, "文件：1.txt、2.txt、3.txt、4.txt、5.txt 等" + kNotice);
  EXPECT_THAT(dialog.buttons, ElementsAre("喂给Moku（移入废纸篓）", "取消"));
  EXPECT_THAT(platform.log,
              ElementsAre("activateIgnoringOtherApps", "dialogs.runModal 要把这 7 个文件喂给Moku吗？",
                          "trash.trashItem /home/u/1.txt", "trash.trashItem /home/u/2.txt",
                          "trash.trashItem /home/u/3.txt", "trash.trashItem /home/u/4.txt",
                          "trash.trashItem /home/u/5.txt", "trash.trashItem /home/u/6.txt",
                          "trash.trashItem /home/u/7.txt"));
  EXPECT_THAT(scripts(), ElementsAre(eatenCall("7", "'1.txt'")));
}

TEST_F(Feeding, ExactlyFiveNamesHaveNoEllipsis) {
  app->fileFeeding.eatFileURLs(numberedUris(5));
  EXPECT_EQ(onlyDialog().informativeText, "文件：1.txt、2.txt、3.txt、4.txt、5.txt" + kNotice);
  EXPECT_EQ(platform.trashCan.trashed.size(), 5u);
}

TEST_F(Feeding, OnMacosTheNoticeNamesTheMacosTrash) {
  platform.app.platform = "macos";
  app->fileFeeding.eatFileURLs({"file:///Users/u/a.txt"});
  EXPECT_EQ(onlyDialog().informativeText, "文件：a.txt\n\n确认后会真实移入 macOS 废纸篓（随时可从废纸篓放回）。");
}

TEST_F(Feeding, AFolderIsEatenWhole) {
  // The trailing slash stays in the path handed to the trash but is left out of the name shown in
  // the dialog and sent to the page.
  app->fileFeeding.eatFileURLs({"file:///home/u/Old%20Stuff/"});
  EXPECT_EQ(onlyDialog().message, "要把这 1 个文件喂给Moku吗？");
  EXPECT_EQ(onlyDialog().informativeText, "文件：Old Stuff" + kNotice);
  EXPECT_THAT(platform.trashCan.trashed, ElementsAre("/home/u/Old Stuff/"));
  EXPECT_THAT(scripts(), ElementsAre(eatenCall("1", "'Old Stuff'")));
}

TEST_F(Feeding, AnItemThatCannotMoveIsSkippedAndNotCounted) {
  // The fake trash refuses the paths in failing. With the first of two items refused, the report
  // must give count 1 and the name of the item that did move.
  platform.trashCan.failing = {"/home/u/gone.txt"};
  app->fileFeeding.eatFileURLs({"file:///home/u/gone.txt", "file:///home/u/kept.txt"});
  EXPECT_THAT(platform.trashCan.trashed, ElementsAre("/home/u/kept.txt"));
  EXPECT_THAT(scripts(), ElementsAre(eatenCall("1", "'kept.txt'")));
}

TEST_F(Feeding, WhenNothingMovesThePageHearsNothing) {
  platform.trashCan.failing = {"/home/u/1.txt", "/home/u/2.txt"};
  app->fileFeeding.eatFileURLs(numberedUris(2));
  // The question is still asked, because a refusal only comes to light when the item is moved.
  EXPECT_EQ(platform.alerts.shown.size(), 1u);
  EXPECT_THAT(platform.trashCan.trashed, IsEmpty());
  EXPECT_THAT(scripts(), IsEmpty());
}

TEST_F(Feeding, TheEatenNameIsEscapedForThePage) {
  app->fileFeeding.eatFileURLs({"file:///home/u/Bob's.txt"});
  // In the script this reads Bob\'s.txt, so the apostrophe does not end the page's string literal.
  EXPECT_THAT(scripts(), ElementsAre(eatenCall("1", "'Bob\\'s.txt'")));
}

TEST_F(Feeding, NamesThatAreNotTextAreShownReadably) {
  // %FF decodes to the single byte 0xFF, which is not valid UTF-8. The dialog and the script get
  // U+FFFD in its place, while the trash path keeps the byte.
  app->fileFeeding.eatFileURLs({"file:///home/u/a%FF.txt"});
  EXPECT_EQ(onlyDialog().informativeText, "文件：a\uFFFD.txt" + kNotice);
  EXPECT_THAT(platform.trashCan.trashed, ElementsAre("/home/u/a\xff.txt"));  // the real name
  EXPECT_THAT(scripts(), ElementsAre(eatenCall("1", "'a\uFFFD.txt'")));
}

TEST_F(Feeding, AnItemWithoutANameIsShownAsFileAndALaterNameIsReported) {
  app->fileFeeding.eatFileURLs({"file:///", "file:///home/u/b.txt"});
  EXPECT_EQ(onlyDialog().informativeText, "文件：文件、b.txt" + kNotice);
  EXPECT_THAT(scripts(), ElementsAre(eatenCall("2", "'b.txt'")));
}

TEST_F(Feeding, OnlyFileUrisAreEaten) {
  // The third URI names the host far, so it is dropped along with the https one, and the question
  // counts only what is left.
  app->fileFeeding.eatFileURLs({"https://example.com/a.txt", "file:///home/u/a.txt", "file://far/b.txt"});
  EXPECT_EQ(onlyDialog().message, "要把这 1 个文件喂给Moku吗？");
  EXPECT_THAT(platform.trashCan.trashed, ElementsAre("/home/u/a.txt"));

  platform.log.clear();
  app->fileFeeding.eatFileURLs({"https://example.com/a.txt"});
  app->fileFeeding.eatFileURLs({});
  EXPECT_THAT(platform.log, IsEmpty());  // not even brought forward
}

TEST_F(Feeding, AnythingButTheFirstButtonMovesNothing) {
  for (std::optional<std::size_t> answer : {std::optional<std::size_t>(1), std::optional<std::size_t>()}) {
    answerDialogWith(answer);
    app->fileFeeding.eatFileURLs(numberedUris(3));
  }
  EXPECT_EQ(platform.alerts.shown.size(), 2u);
  EXPECT_THAT(platform.trashCan.trashed, IsEmpty());
  EXPECT_THAT(scripts(), IsEmpty());
  // A refusal has to release the hold taken for the dialog as well, or the timers would stay
  // stopped.
  EXPECT_EQ(platform.queue.holds, 0);
}

TEST_F(Feeding, TimersAreHeldOnlyWhileTheDialogIsUp) {
  platform.mouse.now = PointerState{{600, 300}, 0};
  for (std::optional<std::size_t> answer : {std::optional<std::size_t>(0), std::optional<std::size_t>(1)}) {
    const auto before = hitTests();
    platform.alerts.whileOpen = [&, answer](const MessageDialog&) {
      EXPECT_EQ(platform.queue.holds, 1);
      // Five seconds span many hit test periods, so a timer that was not held would certainly have
      // ticked.
      platform.queue.advance(5s);
      EXPECT_EQ(hitTests(), before);
      return answer;
    };
    app->fileFeeding.eatFileURLs({"file:///home/u/a.txt"});
    EXPECT_EQ(platform.queue.holds, 0);
    // The next tick asks the page only if the pointer has moved at least three points and no
    // earlier question is open. Hence the move by 10 and the answer given to a question that may
    // still be pending.
    platform.mouse.now.location.x += 10;
    if (platform.webView->pendingAnswers() > 0) platform.webView->answer(nlohmann::json(false));
    platform.queue.advance(HitTest::kInterval);
    EXPECT_EQ(hitTests(), before + 1);
    platform.webView->answer(nlohmann::json(false));
  }
}

TEST_F(Feeding, ADropIsConfirmedAndEatenBeforeItCompletes) {
  // Called in the order of a real drag: enter, prepare, perform. The last call returns after the
  // question and the moves, so the results can be checked right away.
  auto& target = *platform.webView->dragDestination;
  const DragOffer offer{"file:///home/u/a.txt\r\nfile:///home/u/b.txt\r\n", std::nullopt};
  ASSERT_EQ(target.draggingEntered(offer), DragOperation::Move);
  ASSERT_TRUE(app->isFileDragHovering);
  ASSERT_TRUE(target.prepareForDragOperation(offer));
  platform.alerts.whileOpen = [&](const MessageDialog&) {
    EXPECT_FALSE(app->isFileDragHovering);  // the hover ended before the question
    return std::optional<std::size_t>(0);
  };
  EXPECT_TRUE(target.performDragOperation(offer));
  EXPECT_THAT(platform.trashCan.trashed, ElementsAre("/home/u/a.txt", "/home/u/b.txt"));
  EXPECT_THAT(scripts(), ElementsAre("window.__mokuOnFileDragHover && window.__mokuOnFileDragHover(true)",
                                     "window.__mokuOnFileDragHover && window.__mokuOnFileDragHover(false)",
                                     eatenCall("2", "'a.txt'")));
}

TEST_F(Feeding, ThePickerAsksWithoutWaitingAndAChoiceIsConfirmedAgain) {
  app->userContentController({{"type", "pickFilesToEat"}});
  EXPECT_THAT(platform.log, ElementsAre("activateIgnoringOtherApps", "fileChooser.begin 喂给Moku（移入废纸篓）"));
  ASSERT_EQ(platform.chooser.panels.size(), 1u);
  const auto& panel = platform.chooser.panels[0];
  EXPECT_EQ(panel.prompt, "喂给Moku（移入废纸篓）");
  EXPECT_EQ(panel.message, "选择要清理的无用文件或文件夹，Moku会安全把它们移入系统废纸篓～");
  EXPECT_TRUE(panel.canChooseFiles);
  EXPECT_TRUE(panel.canChooseDirectories);
  EXPECT_TRUE(panel.allowsMultipleSelection);

  // Not modal: the pet goes on while the panel is up.
  EXPECT_EQ(platform.queue.holds, 0);
  platform.mouse.now = PointerState{{600, 300}, 0};
  platform.queue.advance(HitTest::kInterval);
  EXPECT_EQ(hitTests(), 1u);
  EXPECT_THAT(platform.alerts.shown, IsEmpty());

  // Accepts panel 0. The chosen URIs then take the same path of question, moves and report as
  // dropped ones.
  platform.chooser.finish(0, true, {"file:///home/u/a.txt", "file:///home/u/Old/"});
  EXPECT_EQ(onlyDialog().message, "要把这 2 个文件喂给Moku吗？");
  EXPECT_THAT(platform.trashCan.trashed, ElementsAre("/home/u/a.txt", "/home/u/Old/"));
  EXPECT_EQ(scripts().back(), eatenCall("2", "'a.txt'"));
}

TEST_F(Feeding, ACancelledOrEmptyChoiceAsksNothing) {
  app->openFilePickerToEat();
  app->openFilePickerToEat();
  // Panel 0 is cancelled although it lists a file, and panel 1 is accepted with an empty list.
  // Neither may lead to a question.
  platform.chooser.finish(0, false, {"file:///home/u/a.txt"});
  platform.chooser.finish(1, true, {});
  EXPECT_THAT(platform.alerts.shown, IsEmpty());
  EXPECT_THAT(platform.trashCan.trashed, IsEmpty());
}

TEST_F(Feeding, APanelAnsweredAfterTheControllerIsGoneDoesNothing) {
  app->openFilePickerToEat();
  // Releases the controller while its panel is still open, so the panel's completion has to notice
  // that its owner no longer exists.
  app.reset();
  platform.chooser.finish(0, true, {"file:///home/u/a.txt"});
  EXPECT_THAT(platform.alerts.shown, IsEmpty());
}

}  // namespace
}  // namespace moku
