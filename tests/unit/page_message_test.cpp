/*
 * Checks how a message from the page becomes a call on the shell. Text goes through readPageJson,
 * which gives a JSON value or null; dispatchPageMessage then picks the handler method by the
 * value's "type" and passes on its fields. A recording handler stands in for the shell, so the
 * tests compare lists of call texts. Answers to the shell's own scripts have a separate reader
 * with a size cap.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/page_message.h"

namespace moku {
namespace {

using nlohmann::json;

// Writes down every operation it is asked for, with its arguments.
class RecordingHandler : public PageMessageHandler {
 public:
  void setIgnoreMouse(bool v) override { calls.push_back("setIgnoreMouse " + b(v)); }
  void setWindowPerchEnabled(bool v) override { calls.push_back("setWindowPerchEnabled " + b(v)); }
  void openFilePickerToEat() override { calls.push_back("openFilePickerToEat"); }
  void syncFeishuCaldav(const std::string& u, const std::string& p) override {
    calls.push_back("syncFeishuCaldav " + u + " " + p);
  }
  // The whole message is handed on, "type" included. dump() writes object keys in sorted order, so
  // the expected text has reqId before type however the message was built.
  void performHttpRequest(const json& m) override { calls.push_back("performHttpRequest " + m.dump()); }
  // The brackets make an empty key visible in the record: a missing or non-string apiKey shows as
  // [].
  void startNativeVoiceInput(const std::string& k) override { calls.push_back("startNativeVoiceInput [" + k + "]"); }
  void stopNativeVoiceInputAndCancel(bool c) override { calls.push_back("stopNativeVoiceInputAndCancel " + b(c)); }
  void performSelfUpdate(const std::string& u) override { calls.push_back("performSelfUpdate [" + u + "]"); }
  void focusWindow() override { calls.push_back("focusWindow"); }
  void quitApp() override { calls.push_back("quitApp"); }

  std::vector<std::string> calls;

 private:
  static std::string b(bool v) { return v ? "true" : "false"; }
};

struct DispatchCase {
  json message;
  std::vector<std::string> expected;
};

TEST(PageMessageDispatch, Table) {
  const DispatchCase cases[] = {
      {{{"type", "setIgnoreMouse"}, {"value", true}}, {"setIgnoreMouse true"}},
      {{{"type", "setIgnoreMouse"}}, {"setIgnoreMouse false"}},
      {{{"type", "setWindowPerch"}, {"value", 1}}, {"setWindowPerchEnabled true"}},
      {{{"type", "pickFilesToEat"}}, {"openFilePickerToEat"}},
      {{{"type", "syncFeishuCaldav"}, {"user", "u"}, {"pass", "p"}}, {"syncFeishuCaldav u p"}},
      // Both must be strings, else nothing happens.
      {{{"type", "syncFeishuCaldav"}, {"user", "u"}}, {}},
      {{{"type", "syncFeishuCaldav"}, {"user", "u"}, {"pass", nullptr}}, {}},
      {{{"type", "syncFeishuCaldav"}, {"user", 5}, {"pass", "p"}}, {}},
      {{{"type", "httpRequest"}, {"reqId", "1"}, {"url", "x"}},
       {R"(performHttpRequest {"reqId":"1","type":"httpRequest","url":"x"})"}},
      {{{"type", "startVoiceInput"}, {"apiKey", "k"}}, {"startNativeVoiceInput [k]"}},
      {{{"type", "startVoiceInput"}, {"apiKey", 42}}, {"startNativeVoiceInput []"}},
      {{{"type", "startVoiceInput"}}, {"startNativeVoiceInput []"}},
      {{{"type", "stopVoiceInput"}}, {"stopNativeVoiceInputAndCancel false"}},
      {{{"type", "stopVoiceInput"}, {"cancel", true}}, {"stopNativeVoiceInputAndCancel true"}},
      {{{"type", "performSelfUpdate"}, {"url", "https://u"}}, {"performSelfUpdate [https://u]"}},
      {{{"type", "performSelfUpdate"}, {"url", json::array()}}, {"performSelfUpdate []"}},
      {{{"type", "focusWindow"}}, {"focusWindow"}},
      {{{"type", "quitApp"}, {"extra", 1}}, {"quitApp"}},
      // Ignored without a word.
      {{{"type", 5}}, {}},
      {{{"type", "QuitApp"}}, {}},
      {{{"type", "unknown"}}, {}},
      {{{"value", true}}, {}},
      {json::array({"quitApp"}), {}},
      {json("quitApp"), {}},
      {json(nullptr), {}},
      {json(3), {}},
  };
  for (const auto& c : cases) {
    // A fresh handler for each row, so an empty expected list means that this very message caused
    // no call.
    RecordingHandler handler;
    dispatchPageMessage(c.message, handler);
    EXPECT_EQ(handler.calls, c.expected) << c.message.dump();
  }
}

struct BooleanCase {
  json value;
  bool expected;
};

// Numbers are true unless zero; null, objects and arrays are false. The string rows fit one scan:
// skip blanks, a sign and leading zeros, then look at the next character, which must be Y or T in
// either case, or 1 to 9. So "  +0012" comes down to 1 and is true, while "00x" comes down to x
// and is false.
TEST(PageMessageBoolean, ReadingRule) {
  const BooleanCase cases[] = {
      {true, true},         {false, false},       {nullptr, false},    {0, false},          {0.0, false},
      {1, true},            {-1, true},           {0.5, true},         {"Yes", true},       {"yes", true},
      {"Y", true},          {"true", true},       {"T", true},         {"  +0012", true},   {"\t-7", true},
      {"0000", false},      {"no", false},        {"No", false},       {"", false},         {"   ", false},
      {"+", false},         {"00x", false},       {"false", false},    {" 0009", true},     {"1", true},
      {"-0", false},        {"9", true},          {json::object(), false}, {json::array({1}), false},
      {json::object({{"a", 1}}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readBoolean(json{{"value", c.value}}, "value"), c.expected) << c.value.dump();
  }
  // A missing key reads as false, which is why setIgnoreMouse without a value records false in the
  // dispatch table.
  EXPECT_FALSE(readBoolean(json::object(), "value"));
}

TEST(PageJson, LoneSurrogatesReadAsReplacementCharacters) {
  // The texts as the engine writes a page's value: lone surrogates escaped, pairs in UTF-8.
  const std::pair<const char*, json> cases[] = {
      {R"({"type":"startVoiceInput","apiKey":"k\ud83d"})", {{"type", "startVoiceInput"}, {"apiKey", "k\xEF\xBF\xBD"}}},
      {R"(["\udc00x", "a\ud83d\ud83d\ude00b"])", json::array({"\xEF\xBF\xBDx", "a\xEF\xBF\xBD\xF0\x9F\x98\x80" "b"})},
      {R"({"\ud800":1})", {{"\xEF\xBF\xBD", 1}}},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},  // a whole pair stays what it is
      {R"("\uD83D\uDE00 \uDE00\uD83D")", "\xF0\x9F\x98\x80 \xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("\ud83d\u0041")", "\xEF\xBF\xBD" "A"},
      {R"("end\ud83d")", "end\xEF\xBF\xBD"},
      {R"("\\ud83d")", "\\ud83d"},  // an escaped backslash, then plain letters
      {R"(["\"", "\ud83d"])", json::array({"\"", "\xEF\xBF\xBD"})},
      {R"({"type":"quitApp"})", {{"type", "quitApp"}}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(readPageJson(text), expected) << text;
}

TEST(PageJson, NoJsonReadsAsNull) {
  // Cut-off escapes are not repaired into replacement characters. Failure comes back as a null
  // value, not an exception, and dispatching null calls nothing.
  for (const char* text : {"", "{", R"("\ud83")", R"("\u12)", R"("\x")", "undefined"}) {
    EXPECT_TRUE(readPageJson(text).is_null()) << text;
  }
}

TEST(PageJson, AnAnswerToTheShellsQuestionIsReadUpToItsCap) {
  EXPECT_EQ(readScriptAnswer("[[1,2,3,4]]"), json::array({json::array({1, 2, 3, 4})}));
  // A list of rectangles padded out to exactly the cap still reads; one byte more does not.
  std::string answer = "[[1,2,3,4]]";
  // Blanks after the first bracket change the size but not the value: the 11 bytes grow to exactly
  // the cap.
  answer.insert(1, kMaxScriptAnswerBytes - answer.size(), ' ');
  ASSERT_EQ(answer.size(), kMaxScriptAnswerBytes);
  // A null value has size 0, so 1 shows that the outer list was read with its one rectangle.
  EXPECT_EQ(readScriptAnswer(answer).size(), 1u);
  answer.insert(1, " ");
  EXPECT_TRUE(readScriptAnswer(answer).is_null());
  // A page message of that size is still read.
  EXPECT_EQ(readPageJson(answer).size(), 1u);
}

TEST(PageJson, AMessageWithABrokenEmojiStillDoesWhatItSays) {
  RecordingHandler handler;
  // Had the broken note made the text unreadable, the dispatch would get null and record nothing.
  dispatchPageMessage(readPageJson(R"({"type":"setIgnoreMouse","value":true,"note":"\ud83d"})"), handler);
  EXPECT_EQ(handler.calls, std::vector<std::string>{"setIgnoreMouse true"});
}

}  // namespace
}  // namespace moku
