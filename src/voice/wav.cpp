#include "voice/wav.h"

#include <cstdint>

namespace moku {

namespace {

void putU32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xff);
}

void putU16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}

}  // namespace

std::string buildWavFromPcm16k(std::string_view pcm) {
  // Sizes are the low 32 bits of the length, as the format has room for no more.
  const auto n = static_cast<std::uint32_t>(pcm.size());
  std::string wav;
  wav.reserve(pcm.size() + 44);
  wav += "RIFF";
  putU32(wav, n + 36);
  wav += "WAVEfmt ";
  putU32(wav, 16);     // format chunk size
  putU16(wav, 1);      // integer PCM
  putU16(wav, 1);      // channels
  putU32(wav, 16000);  // sample rate
  putU32(wav, 32000);  // byte rate
  putU16(wav, 2);      // block align
  putU16(wav, 16);     // bits per sample
  wav += "data";
  putU32(wav, n);
  wav.append(pcm);
  return wav;
}

}  // namespace moku
