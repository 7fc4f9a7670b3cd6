// The bridge script run for real in JavaScriptCore, with a message handler that records
// what the page API posts.
#include <string>

#include <gtest/gtest.h>

#include "bridge/bridge_script.h"
#include "bridge/page_calls.h"
#include "script_context.h"

namespace moku {
namespace {

class BridgeScript : public ::testing::Test {
 protected:
  void SetUp() override {
    // Making window the global object lets scripts write mokuDesktop without a prefix. Each
    // message is turned into text as it is posted, so later changes to the object do not show, and
    // fields that are undefined drop out.
    run("var window = this; var posted = [];"
        "window.webkit = { messageHandlers: { moku: { postMessage: function (m) {"
        "  posted.push(JSON.stringify(m)); } } } };");
    loadDocument();
  }

  // What a new document sees: the script runs again.
  void loadDocument() { run(bridgeScript("linux")); }

  std::string run(const std::string& script) { return context.run(script); }

  // Runs `call` and answers what it posted, as one JSON text per message.
  std::string posted(const std::string& call) {
    // Empties the list first, so that the answer holds only what this call posts. A call that
    // posts nothing gives an empty string.
    run("posted = [];");
    run(call);
    return run("posted.join('\\n')");
  }

  testing::ScriptContext context;
};

TEST_F(BridgeScript, MembersInOrder) {
  // Object.keys lists such names in the order they were added, so adding, removing or moving a
  // member of the page API makes this fail.
  EXPECT_EQ(run("Object.keys(window.mokuDesktop).join(',')"),
            "setIgnoreMouse,setWindowPerch,pickFilesToEat,syncFeishuCaldav,httpRequest,startVoiceInput,"
            "stopVoiceInput,performSelfUpdate,platform,focusWindow,quitApp,onActiveWindow,onTrayAction");
  EXPECT_EQ(run("typeof window.mokuDesktop.platform + ':' + window.mokuDesktop.platform"), "string:linux");
}

TEST_F(BridgeScript, MessagesWithTheirDefaults) {
  // The switches turn any value into a true boolean, so NaN and '' become false and {} becomes
  // true. syncFeishuCaldav passes its values on as they are: 0 and null stay, while a missing
  // password is undefined and vanishes from the text. Registering a callback posts nothing.
  const std::pair<const char*, const char*> cases[] = {
      {"mokuDesktop.setIgnoreMouse()", R"({"type":"setIgnoreMouse","value":false})"},
      {"mokuDesktop.setIgnoreMouse(1)", R"({"type":"setIgnoreMouse","value":true})"},
      {"mokuDesktop.setIgnoreMouse(NaN)", R"({"type":"setIgnoreMouse","value":false})"},
      {"mokuDesktop.setIgnoreMouse('x')", R"({"type":"setIgnoreMouse","value":true})"},
      {"mokuDesktop.setWindowPerch('')", R"({"type":"setWindowPerch","value":false})"},
      {"mokuDesktop.setWindowPerch({})", R"({"type":"setWindowPerch","value":true})"},
      {"mokuDesktop.pickFilesToEat(1, 2)", R"({"type":"pickFilesToEat"})"},
      {"mokuDesktop.syncFeishuCaldav('u', 'p')", R"({"type":"syncFeishuCaldav","user":"u","pass":"p"})"},
      {"mokuDesktop.syncFeishuCaldav('u')", R"({"type":"syncFeishuCaldav","user":"u"})"},
      {"mokuDesktop.syncFeishuCaldav(0, null)", R"({"type":"syncFeishuCaldav","user":0,"pass":null})"},
      {"mokuDesktop.httpRequest({url: 'http://x/'})",
       R"({"type":"httpRequest","url":"http://x/","method":"GET","headers":{},"body":""})"},
      {"mokuDesktop.httpRequest({reqId: 'a', url: 'u', method: 'POST', headers: {h: '1'}, body: 'b'})",
       R"({"type":"httpRequest","reqId":"a","url":"u","method":"POST","headers":{"h":"1"},"body":"b"})"},
      {"mokuDesktop.startVoiceInput()", R"({"type":"startVoiceInput","apiKey":""})"},
      {"mokuDesktop.startVoiceInput('k')", R"({"type":"startVoiceInput","apiKey":"k"})"},
      {"mokuDesktop.stopVoiceInput()", R"({"type":"stopVoiceInput","cancel":false})"},
      {"mokuDesktop.stopVoiceInput(true)", R"({"type":"stopVoiceInput","cancel":true})"},
      {"mokuDesktop.performSelfUpdate()", R"({"type":"performSelfUpdate","url":""})"},
      {"mokuDesktop.performSelfUpdate(0)", R"({"type":"performSelfUpdate","url":""})"},
      {"mokuDesktop.focusWindow()", R"({"type":"focusWindow"})"},
      {"mokuDesktop.quitApp()", R"({"type":"quitApp"})"},
      {"mokuDesktop.onTrayAction(function () {})", ""},
      {"mokuDesktop.onActiveWindow(function () {})", ""},
  };
  for (const auto& [call, expected] : cases) EXPECT_EQ(posted(call), expected) << call;
  // The page gets no return value from a call. String() makes the undefined visible as text.
  EXPECT_EQ(run("String(mokuDesktop.quitApp())"), "undefined");
}

TEST_F(BridgeScript, FanOutSurvivesAThrowingCallback) {
  // The first callback throws, and those after it must still run. The same function registered
  // twice is kept twice and called twice.
  run("var got = [];"
      "mokuDesktop.onTrayAction(function (a) { throw new Error('first'); });"
      "mokuDesktop.onTrayAction(function (a) { got.push('second:' + a); });"
      "var twice = function (a) { got.push('twice:' + a); };"
      "mokuDesktop.onTrayAction(twice); mokuDesktop.onTrayAction(twice);"
      "mokuDesktop.onActiveWindow(function (w) { got.push('window:' + w.appName); });");
  // If the hook were missing, the guard would make this do nothing, and the comparison of got
  // below would then fail.
  run("window.__mokuOnTrayAction && window.__mokuOnTrayAction('open-wardrobe')");
  run("window.__mokuOnActiveWindow && window.__mokuOnActiveWindow({appName:'Files',x:1.0,y:2.0,width:3.0,height:4.0})");
  EXPECT_EQ(run("got.join(',')"), "second:open-wardrobe,twice:open-wardrobe,twice:open-wardrobe,window:Files");
}

TEST_F(BridgeScript, ANewDocumentStartsWithNoCallbacks) {
  run("var got = []; mokuDesktop.onTrayAction(function (a) { got.push(a); });");
  // The script runs again in the same context, so got survives while the callback registered
  // before must be gone. A length of 0 shows that it was not called.
  loadDocument();
  run("window.__mokuOnTrayAction('reset-pos')");
  EXPECT_EQ(run("got.length"), "0");
}

TEST_F(BridgeScript, CallbackListsAreNotReachableFromThePage) {
  // typeof answers "undefined" for a name that does not exist where reading it would throw, so the
  // three answers can simply be joined.
  EXPECT_EQ(run("typeof trayCallbacks + typeof activeWindowCallbacks + typeof fanOut"),
            "undefinedundefinedundefined");
}

// The question about where the pet takes the mouse, evaluated as the page would.
TEST_F(BridgeScript, TheRegionQuestionPrefersThePagesRegionFunction) {
  // The hit function throws when called, so a right answer also shows that it was not consulted.
  run("window.innerWidth = 64; window.innerHeight = 48;"
      "window.__mokuHitRegion = function () { return [[1, 2, 3, 4]]; };"
      "window.__mokuHitTest = function () { throw new Error('not asked'); };");
  EXPECT_EQ(run("JSON.stringify(" + page_call::hitRegion() + ")"), "[[1,2,3,4]]");
}

TEST_F(BridgeScript, APageWithOnlyTheHitFunctionIsAskedOverTheGrid) {
  // The pet covers x in [20, 50) and y in [16, 40] of a 64 by 48 window; the grid asks
  // about the middle of each 16-pixel cell (8, 24, 40, 56 across).
  run("window.innerWidth = 64; window.innerHeight = 48; window.__mokuHitRegion = undefined; var asked = 0;"
      "window.__mokuHitTest = function (x, y) { asked++; return x >= 20 && x < 50 && y >= 16 && y <= 40; };");
  // The centres at x 24 and 40 are hit and 8 and 56 are not, so one run starts at 16 and is 32
  // wide. Of the rows at y 8, 24 and 40 the last two are hit. Neighbouring cells in a row are
  // joined, but rows stay separate.
  EXPECT_EQ(run("JSON.stringify(" + page_call::hitRegion() + ")"),
            R"({"sampled":[[16,16,32,16],[16,32,32,16]]})");
  EXPECT_EQ(run("asked"), "12");  // 4 cells across, 3 rows

  // A pet up to the right edge closes its row there.
  run("window.__mokuHitTest = function (x, y) { return x >= 40 && y < 16; };");
  // The centres 40 and 56 are hit, so the run starts at 32 and no free cell follows to end it. It
  // must stop at the window's width of 64, which makes it 32 wide.
  EXPECT_EQ(run("JSON.stringify(" + page_call::hitRegion() + ")"), R"({"sampled":[[32,0,32,16]]})");
}

TEST_F(BridgeScript, APageWithNeitherFunctionTakesTheMouseNowhere) {
  run("window.__mokuHitRegion = undefined; window.__mokuHitTest = undefined;");
  // The answer is a plain empty list, without the sampled wrapper that the grid gives.
  EXPECT_EQ(run("JSON.stringify(" + page_call::hitRegion() + ")"), "[]");
}

}  // namespace
}  // namespace moku
