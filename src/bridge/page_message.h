#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace moku {

// The operations that serve the page's messages, called on the main thread with the
// fields already checked and defaulted.
class PageMessageHandler {
 public:
  virtual ~PageMessageHandler() = default;

  virtual void setIgnoreMouse(bool ignore) = 0;
  virtual void setWindowPerchEnabled(bool enabled) = 0;
  virtual void openFilePickerToEat() = 0;
  virtual void syncFeishuCaldav(const std::string& user, const std::string& pass) = 0;
  virtual void performHttpRequest(const nlohmann::json& message) = 0;
  virtual void startNativeVoiceInput(const std::string& apiKey) = 0;
  virtual void stopNativeVoiceInputAndCancel(bool cancel) = 0;
  virtual void performSelfUpdate(const std::string& url) = 0;
  virtual void focusWindow() = 0;
  virtual void quitApp() = 0;
};

// A field read as a Boolean the way a page that posts its own messages expects: missing,
// null, false and 0 are false; other numbers are true; a string is true when, after blanks,
// a sign and leading zeros, it starts with Y, y, T, t or 1-9; lists and objects are false.
bool readBoolean(const nlohmann::json& message, const char* key);

// Reads the JSON text of a value the page handed over. A lone UTF-16 surrogate in a string
// (half of a broken emoji) reads as U+FFFD instead of making the whole value unreadable.
// Null when the text is no JSON.
nlohmann::json readPageJson(std::string_view text);

// The page's answer to a question the shell asked it (is the pointer on the pet, where does
// it take the mouse): a Boolean or some hundred rectangles at most, so a longer text is no
// answer (null) rather than a document to parse on every tick.
inline constexpr std::size_t kMaxScriptAnswerBytes = 1 << 20;
nlohmann::json readScriptAnswer(std::string_view text);

// Hands a page message to its operation. Anything that is not an object with a known
// string "type" is ignored, as are messages whose fields fail their checks.
void dispatchPageMessage(const nlohmann::json& message, PageMessageHandler& handler);

}  // namespace moku
