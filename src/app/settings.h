#pragma once

#include <string>

namespace moku {

// The build's settings, handed to the controller by the entry point (the logic reads no
// settings of its own).
struct Settings {
  std::string transcriptionOrigin;  // the speech-transcription service, no trailing slash
  std::string caldavOrigin;         // the only origin that receives calendar credentials
  std::string websiteHost;          // named in update error texts
  std::string updatePublicKey;      // 64 hex digits of the Ed25519 key that signs updates; empty: none
};

}  // namespace moku
