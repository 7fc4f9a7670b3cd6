/*
 * Checks what a launch does when GNOME Shell and its extension are around: run the pet in this
 * process, hand over to the extension, or first ask or tell the user something. Two tests take the
 * decision alone, as plain functions from facts to a step or a state. The others launch an
 * AppDelegate on a fake platform whose shell facts are set beforehand, and read the outcome from
 * its log, alerts, termination count and window. Where another copy holds the claim, the test
 * moves the fake queue's time forward by hand to drive the retries.
 */
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_delegate.h"
#include "app/shell_start.h"
#include "fake_platform.h"
#include "temp_folder.h"

namespace moku {
namespace {

using ::testing::ElementsAre;
using testing::FakePlatform;
using testing::TempFolder;

ShellSession gnomeWayland(ExtensionState state) {
  ShellSession session;
  session.gnomeShell = true;
  session.waylandSession = true;
  session.extension = state;
  // Unknown leaves this false, so a case about an extension installed after the shell started has
  // to set it itself.
  session.installed = state != ExtensionState::Unknown;
  return session;
}

TEST(ShellStartPlan, FollowsTheSessionAndWhatTheUserWasToldBefore) {
  struct Case {
    const char* what;
    ShellSession session;
    StartStep step;
  };
  auto with = [](ShellSession s, auto change) {
    change(s);
    return s;
  };
  // launchedByShell wins over an active extension; otherwise the client would hand over again to
  // the extension that launched it. The X11 rows take only the Wayland flag away and get RunHere,
  // with the extension active or off.
  const Case cases[] = {
      {"no GNOME Shell", ShellSession{}, StartStep::RunHere},
      {"started by the extension", with(gnomeWayland(ExtensionState::Active), [](auto& s) { s.launchedByShell = true; }),
       StartStep::RunAsShellClient},
      {"extension running", gnomeWayland(ExtensionState::Active), StartStep::HandOver},
      {"GNOME on X11 with the extension running",
       with(gnomeWayland(ExtensionState::Active), [](auto& s) { s.waylandSession = false; }), StartStep::RunHere},
      {"extension off, never asked", gnomeWayland(ExtensionState::Off), StartStep::AskToEnable},
      {"extension off, asked before", with(gnomeWayland(ExtensionState::Off), [](auto& s) { s.asked = true; }),
       StartStep::RunHere},
      {"GNOME on X11 with the extension off",
       with(gnomeWayland(ExtensionState::Off), [](auto& s) { s.waylandSession = false; }), StartStep::RunHere},
      {"installed after the shell started",
       with(gnomeWayland(ExtensionState::Unknown), [](auto& s) { s.installed = true; }), StartStep::TellToLogInAgain},
      {"installed after the shell started, told in this login",
       with(gnomeWayland(ExtensionState::Unknown), [](auto& s) { s.installed = s.toldThisLogin = true; }),
       StartStep::RunHere},
      {"not installed", gnomeWayland(ExtensionState::Unknown), StartStep::RunHere},
      {"failed in the shell", gnomeWayland(ExtensionState::Broken), StartStep::RunHere},
  };
  for (const auto& c : cases) EXPECT_EQ(planStart(c.session), c.step) << c.what;
}

TEST(ShellStartPlan, ReadsTheShellsStateNumbersOfBothExtensionForms) {
  // The number is a double and only an exact known value counts: 1.5 must not be cut down to 1,
  // which would read as Active. 1e300 and NaN have no int value, and converting them is undefined
  // in C++, so they must be ruled out before any such conversion.
  const std::pair<std::optional<double>, ExtensionState> cases[] = {
      {1, ExtensionState::Active},   {2, ExtensionState::Off},       {6, ExtensionState::Off},
      {7, ExtensionState::Off},      {3, ExtensionState::Broken},    {4, ExtensionState::Broken},
      {5, ExtensionState::Unknown},  {8, ExtensionState::Unknown},   {99, ExtensionState::Unknown},
      {0, ExtensionState::Unknown},  {1.5, ExtensionState::Unknown}, {-1, ExtensionState::Unknown},
      {std::nullopt, ExtensionState::Unknown}, {1e300, ExtensionState::Unknown},
      {std::numeric_limits<double>::quiet_NaN(), ExtensionState::Unknown},
  };
  for (const auto& [number, state] : cases) {
    // A missing number prints as -0, which tells it from the row for 0 in a failure message.
    EXPECT_EQ(extensionStateOfShellNumber(number), state) << (number ? *number : -0.0);
  }
}

class ShellStartLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    temp.write("Moku.app/Info.json", R"({"identifier": "com.brindlewood.mokupet", "version": "1.3.0"})");
    temp.write("Moku.app/Resources/web/index.html", "<html></html>");
    platform.app.executable = temp.path() / "Moku.app/bin/moku";
  }

  std::shared_ptr<AppDelegate> launch() {
    auto app = std::make_shared<AppDelegate>(platform);
    app->applicationDidFinishLaunching();
    return app;
  }

  TempFolder temp;
  FakePlatform platform;
};

TEST_F(ShellStartLaunch, HandsOverToTheRunningExtensionWhileHoldingTheClaimAndEnds) {
  platform.shell.facts = gnomeWayland(ExtensionState::Active);
  auto app = launch();
  // ElementsAre checks the order and allows no further entry: the claim is made before the
  // extension is launched, and ending comes last.
  EXPECT_THAT(platform.log, ElementsAre("claimSingleInstance com.brindlewood.mokupet", "shell.launch", "terminate"));
  EXPECT_EQ(platform.window, nullptr);
}

TEST_F(ShellStartLaunch, RunsHereWhenTheExtensionDoesNotLaunch) {
  platform.shell.facts = gnomeWayland(ExtensionState::Active);
  // The plan is still HandOver; only the launch itself fails, and the pet must then appear here
  // rather than nowhere.
  platform.shell.launches = false;
  auto app = launch();
  EXPECT_EQ(platform.app.terminations, 0);
  ASSERT_NE(platform.window, nullptr);
  EXPECT_TRUE(platform.window->visible);
}

TEST_F(ShellStartLaunch, AsksOnceToTurnTheExtensionOnAndHandsOverAfterYes) {
  platform.shell.facts = gnomeWayland(ExtensionState::Off);
  auto app = launch();
  ASSERT_EQ(platform.alerts.shown.size(), 1u);
  EXPECT_EQ(platform.alerts.shown[0].message, shell_text::AskMessage);
  EXPECT_THAT(platform.alerts.shown[0].buttons, ElementsAre(std::string(shell_text::AskYes), std::string(shell_text::AskNo)));
  // The asking is remembered before the dialog opens, so a process that ends while it is open
  // counts as having asked. Enabling follows the answer and comes before launching.
  EXPECT_THAT(platform.log, ElementsAre("claimSingleInstance com.brindlewood.mokupet", "shell.rememberAsked",
                                        "dialogs.runModal " + std::string(shell_text::AskMessage), "shell.enable",
                                        "shell.launch", "terminate"));
}

TEST_F(ShellStartLaunch, AnAnswerOtherThanYesKeepsThePetHereAndIsNotAskedAgain) {
  // Index 1 is the second button, AskNo; the empty answer names no button. Both must keep the pet
  // here.
  for (std::optional<std::size_t> answer : {std::optional<std::size_t>(1), std::optional<std::size_t>()}) {
    FakePlatform local;
    local.app.executable = platform.app.executable;
    local.shell.facts = gnomeWayland(ExtensionState::Off);
    local.alerts.whileOpen = [answer](const MessageDialog&) { return answer; };
    auto first = std::make_shared<AppDelegate>(local);
    first->applicationDidFinishLaunching();
    EXPECT_EQ(local.app.terminations, 0);
    ASSERT_NE(local.window, nullptr);
    EXPECT_EQ(std::count(local.log.begin(), local.log.end(), "shell.enable"), 0);
    EXPECT_TRUE(local.shell.facts.asked);

    // A second launch on a new platform, given the facts the first one left: asked is now true,
    // and the plan goes from AskToEnable to RunHere.
    FakePlatform again;
    again.app.executable = platform.app.executable;
    again.shell.facts = local.shell.facts;
    auto second = std::make_shared<AppDelegate>(again);
    second->applicationDidFinishLaunching();
    EXPECT_TRUE(again.alerts.shown.empty());
    EXPECT_NE(again.window, nullptr);
  }
}

TEST_F(ShellStartLaunch, RunsHereWhenTheShellDoesNotEnableIt) {
  platform.shell.facts = gnomeWayland(ExtensionState::Off);
  platform.shell.enables = false;
  auto app = launch();
  // After a failed enable the launch is not even tried.
  EXPECT_EQ(std::count(platform.log.begin(), platform.log.end(), "shell.launch"), 0);
  EXPECT_EQ(platform.app.terminations, 0);
  EXPECT_NE(platform.window, nullptr);
}

TEST_F(ShellStartLaunch, TellsOncePerLoginToLogInAgainAndRunsHere) {
  platform.shell.facts = gnomeWayland(ExtensionState::Unknown);
  platform.shell.facts.installed = true;
  auto app = launch();
  ASSERT_EQ(platform.alerts.shown.size(), 1u);
  EXPECT_EQ(platform.alerts.shown[0].message, shell_text::LogInMessage);
  // With this flag set the plan for the same session becomes RunHere, so a later launch in this
  // login shows no message.
  EXPECT_TRUE(platform.shell.facts.toldThisLogin);
  EXPECT_EQ(std::count(platform.log.begin(), platform.log.end(), "shell.launch"), 0);
  EXPECT_NE(platform.window, nullptr);
}

TEST_F(ShellStartLaunch, TheExtensionsClientWaitsForTheClaimTheHandingOverCopyStillHolds) {
  platform.shell.facts = gnomeWayland(ExtensionState::Active);
  platform.shell.facts.launchedByShell = true;
  platform.app.anotherCopyRuns = true;
  auto app = launch();
  EXPECT_EQ(platform.window, nullptr);
  platform.queue.advance(ShellStart::kClaimRetry * 3);
  EXPECT_EQ(platform.window, nullptr);
  EXPECT_EQ(platform.app.terminations, 0);
  platform.app.anotherCopyRuns = false;  // the copy that handed over has ended
  platform.queue.advance(ShellStart::kClaimRetry);
  ASSERT_NE(platform.window, nullptr);
  EXPECT_EQ(platform.app.terminations, 0);
  // It never asks the extension to launch itself.
  EXPECT_EQ(std::count(platform.log.begin(), platform.log.end(), "shell.launch"), 0);
  // One claim at launch, three during the first advance and one after the other copy ended make
  // five.
  EXPECT_EQ(std::count(platform.log.begin(), platform.log.end(), "claimSingleInstance com.brindlewood.mokupet"), 5);
}

TEST_F(ShellStartLaunch, TheExtensionsClientLeavesWhenAnotherPetKeepsTheClaim) {
  platform.shell.facts = gnomeWayland(ExtensionState::Active);
  platform.shell.facts.launchedByShell = true;
  platform.app.anotherCopyRuns = true;
  auto app = launch();
  // The claim at launch is the first try, so these intervals bring the count to kClaimTries
  // without giving up; the next interval ends the process.
  platform.queue.advance(ShellStart::kClaimRetry * (ShellStart::kClaimTries - 1));
  EXPECT_EQ(platform.app.terminations, 0);
  platform.queue.advance(ShellStart::kClaimRetry);
  EXPECT_EQ(platform.app.terminations, 1);
  EXPECT_EQ(platform.window, nullptr);
  // Time runs on after the end: no retry may terminate a second time.
  platform.queue.advance(ShellStart::kClaimRetry * 10);
  EXPECT_EQ(platform.app.terminations, 1);
}

}  // namespace
}  // namespace moku
