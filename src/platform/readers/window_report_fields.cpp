#include "platform/readers/window_report_fields.h"

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

namespace moku::window_fields {

namespace {

const nlohmann::json* field(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<double> number(const nlohmann::json& object, const char* key) {
  const auto* value = field(object, key);
  if (!value || !value->is_number()) return std::nullopt;
  const double n = value->get<double>();
  if (!std::isfinite(n) || std::fabs(n) > kMaxCoordinate) return std::nullopt;
  return n;
}

constexpr std::array<std::pair<std::string_view, WindowLayer>, 21> kTypeWords{{
    {"normal", WindowLayer::Normal},
    {"dialog", WindowLayer::Normal},
    {"desktop", WindowLayer::Desktop},
    {"dock", WindowLayer::Dock},
    {"toolbar", WindowLayer::Floating},
    {"utility", WindowLayer::Floating},
    {"above", WindowLayer::Floating},
    {"below", WindowLayer::Desktop},
    {"menu", WindowLayer::Menu},
    {"dropdown_menu", WindowLayer::Menu},
    {"popup_menu", WindowLayer::Menu},
    {"combo", WindowLayer::Menu},
    {"tooltip", WindowLayer::Tooltip},
    {"notification", WindowLayer::Notification},
    {"critical_notification", WindowLayer::Notification},
    {"on_screen_display", WindowLayer::Notification},
    {"splash", WindowLayer::Splash},
    {"dnd", WindowLayer::Popup},
    {"popup", WindowLayer::Popup},
    {"unknown", WindowLayer::Normal},
    {"", WindowLayer::Normal},
}};

}  // namespace

std::string text(const nlohmann::json& object, const char* key) {
  const auto* value = field(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::string name(const nlohmann::json& object, const char* key) {
  const auto* value = field(object, key);
  if (!value || !value->is_string() || value->get_ref<const std::string&>().size() > kMaxNameBytes) return {};
  return value->get<std::string>();
}

std::optional<std::int64_t> integer(const nlohmann::json& object, const char* key) {
  const auto* value = field(object, key);
  if (!value || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned() && value->get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
    return std::nullopt;
  }
  return value->get<std::int64_t>();
}

std::int64_t processId(const nlohmann::json& object, const char* key) {
  const auto pid = integer(object, key);
  return pid && *pid > 0 && *pid <= std::numeric_limits<std::int32_t>::max() ? *pid : 0;
}

bool flag(const nlohmann::json& object, const char* key) {
  const auto* value = field(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

std::optional<Rect> rect(const nlohmann::json& object, const char* key) {
  const auto* value = field(object, key);
  if (!value) return std::nullopt;
  const auto x = number(*value, "x");
  const auto y = number(*value, "y");
  const auto width = number(*value, "width");
  const auto height = number(*value, "height");
  if (!x || !y || !width || !height || *width < 0 || *height < 0) return std::nullopt;
  return Rect{*x, *y, *width, *height};
}

WindowLayer layerOfTypeWord(std::string_view word) {
  for (const auto& [known, layer] : kTypeWords) {
    if (word == known) return layer;
  }
  return WindowLayer::Popup;
}

}  // namespace moku::window_fields
