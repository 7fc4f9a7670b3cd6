#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "net/url_session.h"

// The outside speech-transcription service: the request for one recording and the
// reading of its answer.
namespace moku {

inline constexpr std::string_view kTranscriptionPath = "/api/paas/v4/audio/transcriptions";
inline constexpr std::string_view kTranscriptionModel = "glm-asr-2512";
inline constexpr std::chrono::milliseconds kTranscriptionTimeout{4500};
// Shorter recordings (50 ms) are not worth sending.
inline constexpr std::size_t kMinimumUploadBytes = 1600;
// The answer is a short JSON text (30 s of speech at most); a larger one is no answer.
inline constexpr std::size_t kTranscriptionAnswerLimit = 1024 * 1024;

// The page's key as the capture keeps it: "" (no key, so no upload) when it holds a CR, LF
// or NUL, which would end the Authorization header and add lines of the page's own.
std::string usableApiKey(std::string_view apiKey);

// POST of `body` (a form made with `boundary`) to the service at `origin`, with the key as
// the bearer and no other header than the form's content type.
net::Request transcriptionRequest(std::string_view origin, std::string_view apiKey, std::string_view boundary,
                                  std::string body);

// The answer's "text", trimmed of white space and line breaks; "" when the exchange failed
// or the body holds no such string.
std::string transcriptFromResponse(const net::Response& response);

}  // namespace moku
