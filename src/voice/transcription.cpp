/*
 * Prepares the upload for the speech service and reads the transcript out of its answer. Both key
 * and answer problems end as an empty string rather than an exception, which lets the caller fall
 * back on what it already has.
 */
#include "voice/transcription.h"

#include <nlohmann/json.hpp>

#include "util/trim.h"

namespace moku {

std::string usableApiKey(std::string_view apiKey) {
  // The explicit length 3 is needed: without it the view would end before the NUL and the search
  // would miss it.
  if (apiKey.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return {};
  return std::string(apiKey);
}

net::Request transcriptionRequest(std::string_view origin, std::string_view apiKey, std::string_view boundary,
                                  std::string body) {
  net::Request request;
  request.method = "POST";
  request.url = std::string(origin) + std::string(kTranscriptionPath);
  request.timeout = kTranscriptionTimeout;
  request.headers = {{"Authorization", "Bearer " + std::string(apiKey)},
                     {"Content-Type", "multipart/form-data; boundary=" + std::string(boundary)}};
  request.body = std::move(body);
  request.bodyLimit = kTranscriptionAnswerLimit;
  return request;
}

std::string transcriptFromResponse(const net::Response& response) {
  if (response.failure != net::Failure::None || response.body.empty()) return {};
  // With exceptions turned off, malformed JSON gives a discarded value, which is no object and so
  // ends at the next check.
  const auto answer = nlohmann::json::parse(response.body, nullptr, false);
  if (!answer.is_object()) return {};
  const auto member = answer.find("text");
  if (member == answer.end() || !member->is_string()) return {};
  // Copied into a string because the trimmed view points into `answer`, which ends with this
  // function.
  return std::string(text::trimUnicodeSpace(member->get_ref<const std::string&>()));
}

}  // namespace moku
