/*
 * Builds the body of the transcription upload as a multipart form in one string, with the
 * recording's bytes copied in unchanged.
 */
#include "voice/multipart_form.h"

#include "voice/transcription.h"

namespace moku {

std::string multipartBoundary(std::uint32_t random) { return "----MokuBoundary" + std::to_string(random); }

std::string transcriptionFormBody(std::string_view boundary, std::string_view wav) {
  const std::string b(boundary);
  std::string body;
  // A generous estimate, so the large recording is not copied again by a growing string.
  body.reserve(wav.size() + 4 * b.size() + 256);
  body += "--" + b + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\n";
  body += kTranscriptionModel;
  body += "\r\n";
  body += "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"voice.wav\"\r\n"
                     "Content-Type: audio/wav\r\n\r\n";
  body.append(wav);
  // The leading line break belongs to the delimiter, not to the WAV data; the trailing "--" ends
  // the form.
  body += "\r\n--" + b + "--\r\n";
  return body;
}

}  // namespace moku
