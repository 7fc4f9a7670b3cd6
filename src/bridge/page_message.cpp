#include "bridge/page_message.h"

#include <string_view>

namespace moku {

namespace {

bool stringReadsTrue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  if (i == text.size()) return false;
  const char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

const nlohmann::json* field(const nlohmann::json& message, const char* key) {
  auto it = message.find(key);
  return it == message.end() ? nullptr : &*it;
}

std::string stringOrEmpty(const nlohmann::json& message, const char* key) {
  const auto* value = field(message, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

bool readBoolean(const nlohmann::json& message, const char* key) {
  const auto* value = field(message, key);
  if (!value) return false;
  if (value->is_boolean()) return value->get<bool>();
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
    if (!user || !user->is_string() || !pass || !pass->is_string()) return;
    handler.syncFeishuCaldav(user->get<std::string>(), pass->get<std::string>());
  } else if (type == "httpRequest") {
    handler.performHttpRequest(message);
  } else if (type == "startVoiceInput") {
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
