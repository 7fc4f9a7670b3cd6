/*
 * Checks the exact text of the JavaScript calls the shell makes into its page, and the text
 * helpers for escaping, fixed decimals and base64. A table pairs each built call with its literal
 * script, which pins the formats the page's window functions must understand. The helpers are then
 * tested alone, where edge cases are easy to reach. The only state touched outside a test is the
 * process locale, which one test changes and puts back.
 */
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "bridge/page_calls.h"
#include "bridge/script_text.h"

namespace moku {
namespace {

struct CallCase {
  std::string made;
  std::string expected;
};

// A call first tests that the page has defined the function, so a script that runs too early
// yields undefined instead of an error; hitTest uses ?: to yield a real false. Coordinates carry
// one decimal and voice levels two, with ties rounded to even: -3.25 becomes -3.2. Some arguments
// carry text as base64 ('hi' becomes 'aGk='), others as a quoted literal, so the page must decode
// each one accordingly.
TEST(PageCalls, EveryFormatOfTheCatalogue) {
  const CallCase cases[] = {
      {page_call::systemWake(), "window.__mokuOnSystemWake && window.__mokuOnSystemWake()"},
      {page_call::movedToScreen(700, 375), "window.__mokuMovedToScreen && window.__mokuMovedToScreen(700.0, 375.0)"},
      {page_call::movedToScreen(12, -3.25), "window.__mokuMovedToScreen && window.__mokuMovedToScreen(12.0, -3.2)"},
      {page_call::movedToScreenWithoutPointer(), "window.__mokuMovedToScreen && window.__mokuMovedToScreen(-1, -1)"},
      {page_call::fileDragHover(true), "window.__mokuOnFileDragHover && window.__mokuOnFileDragHover(true)"},
      {page_call::fileDragHover(false), "window.__mokuOnFileDragHover && window.__mokuOnFileDragHover(false)"},
      {page_call::trayAction(page_call::tray_action::ResetPos),
       "window.__mokuOnTrayAction && window.__mokuOnTrayAction('reset-pos')"},
      {page_call::trayAction(page_call::tray_action::SingleScreen),
       "window.__mokuOnTrayAction && window.__mokuOnTrayAction('single-screen')"},
      {page_call::hitTest(100, 100), "window.__mokuHitTest ? window.__mokuHitTest(100.0, 100.0) : false"},
      {page_call::hitTest(0.04, -0.06), "window.__mokuHitTest ? window.__mokuHitTest(0.0, -0.1) : false"},
      {page_call::httpResponse("r1", true, 200, "hi", ""),
       "window.__mokuOnHttpResponse && window.__mokuOnHttpResponse('r1', true, 200, 'aGk=', '')"},
      {page_call::httpResponse("r2", false, 404, "", "http_err"),
       "window.__mokuOnHttpResponse && window.__mokuOnHttpResponse('r2', false, 404, '', 'http_err')"},
      {page_call::httpResponseInvalidUrl("r3"),
       "window.__mokuOnHttpResponse && window.__mokuOnHttpResponse('r3', false, 0, '', 'invalid_url')"},
      {page_call::voiceEvent("final", "你好"), "window.__mokuOnVoiceEvent && window.__mokuOnVoiceEvent('final', '5L2g5aW9')"},
      {page_call::voiceEvent("started", ""), "window.__mokuOnVoiceEvent && window.__mokuOnVoiceEvent('started', '')"},
      {page_call::voiceLevel(0.5), "window.__mokuOnVoiceLevel && window.__mokuOnVoiceLevel(0.50)"},
      {page_call::voiceLevel(1), "window.__mokuOnVoiceLevel && window.__mokuOnVoiceLevel(1.00)"},
      {page_call::icsData("BEGIN", "1"), "window.__mokuOnICSData && window.__mokuOnICSData('QkVHSU4=', '', 'MQ==')"},
      {page_call::icsCredentialsRejected(), "window.__mokuOnICSData && window.__mokuOnICSData('', '用户名或专属密码不正确')"},
      {page_call::icsUnreachable("caldav.feishu.cn"),
       "window.__mokuOnICSData && window.__mokuOnICSData('', '无法连接 caldav.feishu.cn')"},
      {page_call::updateProgress("downloading", "ok"),
       "window.__mokuOnUpdateProgress && window.__mokuOnUpdateProgress('downloading', 'b2s=')"},
      {page_call::filesEaten(3, "a.txt"), "window.__mokuOnFilesEaten && window.__mokuOnFilesEaten(3, 'a.txt')"},
      {page_call::globalKey(), "window.__mokuOnGlobalKey && window.__mokuOnGlobalKey()"},
      {page_call::activeWindow("Files", 10, 20.25, 800, 600),
       "window.__mokuOnActiveWindow && window.__mokuOnActiveWindow({appName:'Files',x:10.0,y:20.2,width:800.0,"
       "height:600.0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.made, c.expected);
}

TEST(PageCalls, FreeTextIsEscapedWhereItIsQuoted) {
  // Holds three characters that would break a single-quoted literal: the quote ends it, the
  // backslash swallows what follows, and a raw newline is a syntax error.
  EXPECT_EQ(page_call::filesEaten(1, "it's\\a\nb"),
            "window.__mokuOnFilesEaten && window.__mokuOnFilesEaten(1, 'it\\'s\\\\a\\nb')");
  EXPECT_EQ(page_call::activeWindow("O'Neil", 0, 0, 1, 1),
            "window.__mokuOnActiveWindow && window.__mokuOnActiveWindow({appName:'O\\'Neil',x:0.0,y:0.0,width:1.0,"
            "height:1.0})");
  // A request id holding a quote cannot end the string early.
  EXPECT_EQ(page_call::httpResponseInvalidUrl("a'b"),
            "window.__mokuOnHttpResponse && window.__mokuOnHttpResponse('a\\'b', false, 0, '', 'invalid_url')");
}

// Added backslashes are not escaped again: a backslash and a quote, two characters, become four.
// U+2028 and U+2029 are escaped because older JavaScript engines treat them as line ends inside a
// string literal. Both start with the bytes E2 80 in UTF-8, and the last row gives just those two,
// with no third byte to look at.
TEST(ScriptText, EscapingTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"'", "\\'"},
      {"\\", "\\\\"},
      {"\\'", "\\\\\\'"},
      {"a\nb\rc", "a\\nb\\rc"},
      {"x\u2028y\u2029z", "x\\u2028y\\u2029z"},
      {"\u2027\u202a", "\u2027\u202a"},  // neighbours of the two separators stay
      {"名字.txt", "名字.txt"},
      {"\xE2\x80", "\xE2\x80"},  // a cut-off sequence at the end is left alone
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(script_text::escaped(text), expected) << text;
}

TEST(ScriptText, FixedDecimalsIgnoreTheUsersLocale) {
  // A locale whose decimal separator is a comma must not leak into a script.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied because a later setlocale call may overwrite the buffer it returned.
  const std::string saved = previous ? previous : "C";
  // Null means the locale is not installed and the current one stays in force, so the checks below
  // still run but prove less.
  const bool commaLocale = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  EXPECT_EQ(script_text::fixed(12, 1), "12.0");
  EXPECT_EQ(script_text::fixed(-0.25, 2), "-0.25");
  EXPECT_EQ(script_text::fixed(1234567.891, 1), "1234567.9");
  EXPECT_EQ(script_text::fixed(0.125, 2), "0.12");  // round half to even, as printf does
  EXPECT_EQ(script_text::fixed(-1, 1), "-1.0");
  // The locale belongs to the whole process. The checks above are EXPECTs, so a failed one still
  // reaches this line.
  std::setlocale(LC_ALL, saved.c_str());
  if (!commaLocale) GTEST_LOG_(INFO) << "de_DE.UTF-8 is not installed; checked in the C locale only";
}

TEST(ScriptText, Base64OfUtf8Bytes) {
  EXPECT_EQ(script_text::base64(""), "");
  EXPECT_EQ(script_text::base64("f"), "Zg==");
  EXPECT_EQ(script_text::base64("fo"), "Zm8=");
  EXPECT_EQ(script_text::base64("foo"), "Zm9v");
  // The length is given because a plain C string would lose the final zero byte. FF FE 00 splits
  // into the six-bit values 63, 63, 56 and 0, which are '/', '/', '4' and 'A'.
  EXPECT_EQ(script_text::base64(std::string("\xff\xfe\0", 3)), "//4A");
  // Long text has no line breaks.
  EXPECT_EQ(script_text::base64(std::string(300, 'a')).find('\n'), std::string::npos);
}

}  // namespace
}  // namespace moku
