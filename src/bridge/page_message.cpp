/*
 * Reads JSON text from the page and turns page messages into calls on a PageMessageHandler. Text
 * is repaired first, then parsed without exceptions, and a failed parse comes back as a JSON null.
 * Dispatch matches the type by its exact text and makes at most one handler call per message.
 * Nothing is kept between calls. Optional fields of the wrong kind fall back to defaults, while a
 * wrong required field drops the message.
 */
#include "bridge/page_message.h"

#include <optional>
#include <string_view>

namespace moku {

namespace {

// One character decides and the rest is not read: " -12" is true at the 1, "007" at the 7, while
// "0.5" stops at the point and is false.
bool stringReadsTrue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  // Empty text, or nothing but blanks, a sign and zeros; this also keeps the next read in range.
  if (i == text.size()) return false;
  const char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// The pointer leads into `message` and is good only while that lives unchanged. A field holding a
// JSON null still gives a pointer.
const nlohmann::json* field(const nlohmann::json& message, const char* key) {
  auto it = message.find(key);
  return it == message.end() ? nullptr : &*it;
}

std::string stringOrEmpty(const nlohmann::json& message, const char* key) {
  const auto* value = field(message, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// The UTF-16 unit of the four hex digits at `at`, if there are four.
std::optional<unsigned> hexUnit(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    // Makes room for the next digit: d83d grows as 0xd, 0xd8, 0xd83, 0xd83d.
    unit <<= 4;
    if (c >= '0' && c <= '9') unit |= unsigned(c - '0');
    else if (c >= 'a' && c <= 'f') unit |= unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') unit |= unsigned(c - 'A' + 10);
    else return std::nullopt;
  }
  return unit;
}

bool isHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The engine writes a lone surrogate as a \uXXXX escape, which the JSON reader refuses.
std::string withLoneSurrogatesReplaced(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') inString = !inString;
    if (!inString || c != '\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    if (text[i + 1] != 'u') {  // another escape: taken whole, so \\ or \" cannot mislead
      out.append(text.substr(i, 2));
      ++i;
      continue;
    }
    const auto unit = hexUnit(text, i + 2);
    if (!unit) {  // a broken escape is the reader's to refuse
      out += c;
      continue;
    }
    // A pair is two escapes of six characters each, so the second one's digits start at i + 8.
    if (isHighSurrogate(*unit) && i + 8 <= text.size() && text.substr(i + 6, 2) == "\\u") {
      const auto next = hexUnit(text, i + 8);
      if (next && isLowSurrogate(*next)) {
        out.append(text.substr(i, 12));
        i += 11;
        continue;
      }
    }
    if (isHighSurrogate(*unit) || isLowSurrogate(*unit)) {
      out += "\\ufffd";
    } else {
      out.append(text.substr(i, 6));
    }
    // With the loop's own step this passes the six characters of the escape.
    i += 5;
  }
  return out;
}

}  // namespace

nlohmann::json readPageJson(std::string_view text) {
  auto value = nlohmann::json::parse(withLoneSurrogatesReplaced(text), nullptr, /*allow_exceptions=*/false);
  // Callers cannot tell this null from the valid text "null".
  if (value.is_discarded()) return nullptr;
  return value;
}

nlohmann::json readScriptAnswer(std::string_view text) {
  if (text.size() > kMaxScriptAnswerBytes) return nullptr;
  return readPageJson(text);
}

bool readBoolean(const nlohmann::json& message, const char* key) {
  const auto* value = field(message, key);
  if (!value) return false;
  if (value->is_boolean()) return value->get<bool>();
  // Integers are compared as doubles too; 0.5 is true here, unlike the string "0.5".
  if (value->is_number()) return value->get<double>() != 0;
  if (value->is_string()) return stringReadsTrue(value->get_ref<const std::string&>());
  return false;
}

void dispatchPageMessage(const nlohmann::json& message, PageMessageHandler& handler) {
  if (!message.is_object()) return;
  const auto* typeField = field(message, "type");
  if (!typeField || !typeField->is_string()) return;
  const auto& type = typeField->get_ref<const std::string&>();

  if (type == "setIgnoreMouse") {
    handler.setIgnoreMouse(readBoolean(message, "value"));
  } else if (type == "setWindowPerch") {
    handler.setWindowPerchEnabled(readBoolean(message, "value"));
  } else if (type == "pickFilesToEat") {
    handler.openFilePickerToEat();
  } else if (type == "syncFeishuCaldav") {
    const auto* user = field(message, "user");
    const auto* pass = field(message, "pass");
    // Both must be strings, but empty ones pass.
    if (!user || !user->is_string() || !pass || !pass->is_string()) return;
    handler.syncFeishuCaldav(user->get<std::string>(), pass->get<std::string>());
  } else if (type == "httpRequest") {
    // Passed on whole, with no field but the type looked at.
    handler.performHttpRequest(message);
  } else if (type == "startVoiceInput") {
    // A missing key does not drop the message; the handler gets an empty string.
    handler.startNativeVoiceInput(stringOrEmpty(message, "apiKey"));
  } else if (type == "stopVoiceInput") {
    handler.stopNativeVoiceInputAndCancel(readBoolean(message, "cancel"));
  } else if (type == "performSelfUpdate") {
    handler.performSelfUpdate(stringOrEmpty(message, "url"));
  } else if (type == "focusWindow") {
    handler.focusWindow();
  } else if (type == "quitApp") {
    handler.quitApp();
  }
}

}  // namespace moku
