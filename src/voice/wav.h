#pragma once

#include <string>
#include <string_view>

namespace moku {

// A WAV file holding 16 kHz mono signed 16-bit little-endian samples: the canonical
// 44-byte header, then `pcm` unchanged.
std::string buildWavFromPcm16k(std::string_view pcm);

}  // namespace moku
