#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace moku {

// "----MokuBoundary" followed by `random` in decimal.
std::string multipartBoundary(std::uint32_t random);

// The transcription form: the model field, then the WAV file as "voice.wav".
std::string transcriptionFormBody(std::string_view boundary, std::string_view wav);

}  // namespace moku
