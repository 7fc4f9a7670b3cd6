/*
 * Checks the pieces of a voice transcription call one at a time: wrapping PCM samples in a WAV
 * header, laying out the multipart form, filling in the HTTP request and taking the text out of
 * the answer. Requests are built and compared field by field, and answers are net::Response values
 * filled in by hand. Expected sizes and bytes are written out in full, so a change to the layout
 * shows up here.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "voice/multipart_form.h"
#include "voice/transcription.h"
#include "voice/wav.h"

namespace moku {
namespace {

// Little-endian, read from the highest byte down: 00 7D 00 00 gives 32000. The cast to unsigned
// char keeps bytes from 0x80 up from being sign-extended over the bits already gathered.
std::uint32_t u32At(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

std::uint16_t u16At(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

TEST(Wav, OneSecondGivesTheCanonicalHeaderThenTheSamplesUnchanged) {
  // 16000 samples of 2 bytes each, one second of mono sound.
  std::string pcm(32000, '\0');
  // The factor 7 is odd, so the low byte runs through all 256 values, zero bytes included.
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>(i * 7);
  const std::string wav = buildWavFromPcm16k(pcm);

  ASSERT_EQ(wav.size(), 32044u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size leaves out the tag and the size field themselves: 32044 - 8.
  EXPECT_EQ(u32At(wav, 4), 32036u);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32At(wav, 16), 16u);
  EXPECT_EQ(u16At(wav, 20), 1u);
  EXPECT_EQ(u16At(wav, 22), 1u);
  EXPECT_EQ(u32At(wav, 24), 16000u);
  // Bytes a second: 16000 samples times the 2 bytes checked next.
  EXPECT_EQ(u32At(wav, 28), 32000u);
  EXPECT_EQ(u16At(wav, 32), 2u);
  EXPECT_EQ(u16At(wav, 34), 16u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32At(wav, 40), 32000u);
  EXPECT_EQ(wav.substr(44), pcm);
}

TEST(Wav, AnEmptyRecordingIsAHeaderAlone) {
  const std::string wav = buildWavFromPcm16k("");
  ASSERT_EQ(wav.size(), 44u);
  EXPECT_EQ(u32At(wav, 4), 36u);
  EXPECT_EQ(u32At(wav, 40), 0u);
}

TEST(MultipartForm, BoundaryIsTheRandomNumberInDecimal) {
  EXPECT_EQ(multipartBoundary(0), "----MokuBoundary0");
  // The largest 32-bit value has to print as unsigned, not as -1.
  EXPECT_EQ(multipartBoundary(4294967295u), "----MokuBoundary4294967295");
}

TEST(MultipartForm, ModelFieldThenTheFileThenTheClosingBoundary) {
  // The length is given because the literal holds a zero byte. The line break and the dashes look
  // like the start of a delimiter and must still pass through unchanged.
  const std::string wav = std::string("RIFF\0\r\n--x", 10);
  const std::string body = transcriptionFormBody("----MokuBoundary42", wav);
  // A delimiter is two dashes and then the boundary, so its four dashes become six here. The
  // closing one has two more at the end.
  EXPECT_EQ(body,
            "------MokuBoundary42\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nglm-asr-2512\r\n"
            "------MokuBoundary42\r\nContent-Disposition: form-data; name=\"file\"; filename=\"voice.wav\"\r\n"
            "Content-Type: audio/wav\r\n\r\n" +
                wav + "\r\n------MokuBoundary42--\r\n");
}

TEST(TranscriptionRequest, PostsToThePathWithTheTwoHeadersOnly) {
  const auto request = transcriptionRequest("https://asr.example:8443", "k-123", "----MokuBoundary7", "BODY");
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://asr.example:8443/api/paas/v4/audio/transcriptions");
  EXPECT_EQ(request.timeout, std::chrono::milliseconds(4500));
  EXPECT_EQ(request.headers, (std::vector<net::Header>{{"Authorization", "Bearer k-123"},
                                                        {"Content-Type", "multipart/form-data; boundary=----MokuBoundary7"}}));
  EXPECT_EQ(request.body, "BODY");
  EXPECT_FALSE(request.saveTo);
  EXPECT_EQ(request.bodyLimit, kTranscriptionAnswerLimit);
}

TEST(TranscriptionRequest, AKeyThatWouldBreakItsHeaderLineIsNoKey) {
  EXPECT_EQ(usableApiKey("k-123"), "k-123");
  EXPECT_EQ(usableApiKey("k with spaces"), "k with spaces");
  // A line break would end the Authorization line and turn the rest into a header of its own. Such
  // a key is dropped whole, not cut short.
  for (const std::string& key : {std::string("k\r\nX-Injected: 1"), std::string("k\n"), std::string("\r"),
                                std::string("k\0x", 3)}) {
    EXPECT_EQ(usableApiKey(key), "") << key.size();
  }
}

TEST(TranscriptionAnswer, TheTextMemberTrimmedOrNothing) {
  struct Case {
    net::Failure failure;
    long status;
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {net::Failure::None, 200, R"({"text": " 你好 \n"})", "你好"},
      {net::Failure::None, 200, R"({"text": "\u3000\t早上好\u2028"})", "早上好"},
      {net::Failure::None, 200, R"({"text": "a b"})", "a b"},
      {net::Failure::None, 200, R"({"text": "   "})", ""},
      {net::Failure::None, 200, R"({"text": ""})", ""},
      {net::Failure::None, 401, R"({"error": {"code": "1000"}})", ""},
      {net::Failure::None, 200, R"({"text": 42})", ""},
      {net::Failure::None, 200, R"(["text"])", ""},
      {net::Failure::None, 200, R"("text")", ""},
      {net::Failure::None, 200, "not json", ""},
      {net::Failure::None, 200, "", ""},
      // Only the body decides, whatever the status.
      {net::Failure::None, 500, R"({"text": "好"})", "好"},
      {net::Failure::Timeout, 0, R"({"text": "好"})", ""},
      {net::Failure::Transport, 0, "", ""},
  };
  for (const auto& c : cases) {
    net::Response response;
    response.failure = c.failure;
    response.status = c.status;
    response.body = c.body;
    EXPECT_EQ(transcriptFromResponse(response), c.expected) << c.body;
  }
}

}  // namespace
}  // namespace moku
