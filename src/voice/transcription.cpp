#include "voice/transcription.h"

#include <array>

#include <nlohmann/json.hpp>

namespace moku {

namespace {

// White space and line breaks in UTF-8: tab, the line breaks U+000A to U+000D and U+0085,
// and the space, line and paragraph separators (U+0020, U+00A0, U+1680, U+2000 to U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000).
constexpr std::array<std::string_view, 25> kWhitespace = {
    "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

std::size_t whitespacePrefix(std::string_view text) {
  for (auto w : kWhitespace) {
    if (text.starts_with(w)) return w.size();
  }
  return 0;
}

std::size_t whitespaceSuffix(std::string_view text) {
  for (auto w : kWhitespace) {
    if (text.ends_with(w)) return w.size();
  }
  return 0;
}

}  // namespace

net::Request transcriptionRequest(std::string_view origin, std::string_view apiKey, std::string_view boundary,
                                  std::string body) {
  net::Request request;
  request.method = "POST";
  request.url = std::string(origin) + std::string(kTranscriptionPath);
  request.timeout = kTranscriptionTimeout;
  request.headers = {{"Authorization", "Bearer " + std::string(apiKey)},
                     {"Content-Type", "multipart/form-data; boundary=" + std::string(boundary)}};
  request.body = std::move(body);
  return request;
}

std::string transcriptFromResponse(const net::Response& response) {
  if (response.failure != net::Failure::None || response.body.empty()) return {};
  const auto answer = nlohmann::json::parse(response.body, nullptr, false);
  if (!answer.is_object()) return {};
  const auto text = answer.find("text");
  if (text == answer.end() || !text->is_string()) return {};
  return trimmedWhitespace(text->get_ref<const std::string&>());
}

std::string trimmedWhitespace(std::string_view text) {
  while (const auto n = whitespacePrefix(text)) text.remove_prefix(n);
  while (const auto n = whitespaceSuffix(text)) text.remove_suffix(n);
  return std::string(text);
}

}  // namespace moku
