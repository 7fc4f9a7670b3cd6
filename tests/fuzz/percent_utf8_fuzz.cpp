// The percent-encoders, the decoder and the UTF-8 checks, against plain reference forms:
// encoded text is ASCII from the allowed set and decodes back to the input, and every
// UTF-8 verdict is the one Unicode's table of well-formed byte sequences gives.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "caldav/caldav_text.h"
#include "files/file_uri.h"
#include "fuzz_check.h"
#include "util/percent_encoding.h"
#include "util/utf8.h"

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, 0 when there is
// none: the ranges of each byte as Unicode tabulates them.
std::size_t wellFormedLength(std::string_view text) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto in = [&](std::size_t i, unsigned lo, unsigned hi) { return i < text.size() && at(i) >= lo && at(i) <= hi; };
  if (text.empty()) return 0;
  const unsigned b = at(0);
  if (b <= 0x7F) return 1;
  if (b >= 0xC2 && b <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (b == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (b == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (b == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (b >= 0xF1 && b <= 0xF3) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (b == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

bool referenceIsUtf8(std::string_view text) {
  while (!text.empty()) {
    const auto length = wellFormedLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

// Each byte that starts no well-formed sequence becomes U+FFFD.
std::string referenceDisplayText(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const auto length = wellFormedLength(text);
    out += length ? text.substr(0, length) : std::string_view("\xEF\xBF\xBD");
    text.remove_prefix(length ? length : 1);
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // the encoders write upper-case hex only
}

// Decodes what an encoder wrote: every "%" starts two upper-case hex digits, and every
// other character is one of `allowed`.
std::optional<std::string> decodedEncoding(std::string_view encoded, std::string_view allowed) {
  std::string out;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c != '%') {
      if (allowed.find(c) == std::string_view::npos) return std::nullopt;
      out += c;
      continue;
    }
    if (i + 2 >= encoded.size()) return std::nullopt;
    const int high = hexDigit(encoded[i + 1]);
    const int low = hexDigit(encoded[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// Whether a "/"-separated piece of `path` is "." or "..".
bool dotSegmentIn(std::string_view path) {
  while (true) {
    const auto slash = path.find('/');
    const auto piece = path.substr(0, slash);
    if (piece == "." || piece == "..") return true;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

constexpr std::string_view kLettersDigits = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const bool utf8 = referenceIsUtf8(text);
  FUZZ_CHECK(moku::text::isUtf8(text) == utf8, "the CalDAV answer's UTF-8 check disagrees with Unicode's table");
  const auto shown = moku::text::validUtf8(text);
  FUZZ_CHECK(shown == referenceDisplayText(text), "a file name is shown other than byte by byte with U+FFFD");
  FUZZ_CHECK(referenceIsUtf8(shown), "text shown to the page is not UTF-8");
  FUZZ_CHECK((shown == text) == utf8, "valid UTF-8 was changed for showing, or invalid left as it was");

  // A query keeps letters, digits, "-._~", the sub-delimiters, ":", "@", "/" and "?";
  // one piece of a path the same without ";" and "?".
  const std::string query = std::string(kLettersDigits) + "-._~!$&'()*+,;=:@/?";
  const std::string path = std::string(kLettersDigits) + "-._~!$&'()*+,=:@/";
  for (const auto& [encoded, allowed] : {std::pair{moku::percentEncodeQuery(text), query},
                                         std::pair{moku::percentEncodePath(text), path}}) {
    const auto decoded = decodedEncoding(encoded, allowed);
    FUZZ_CHECK(decoded.has_value(), "an encoder wrote a character outside its set or a broken escape");
    FUZZ_CHECK(*decoded == text, "encoded text does not decode back to the input");
    FUZZ_CHECK(encoded.size() <= 3 * text.size(), "an encoding longer than three bytes a byte");
    // The shared decoder reads the same, but refuses a NUL by design.
    const auto shared = moku::text::percentDecoded(encoded);
    FUZZ_CHECK(shared ? *shared == text : text.find('\0') != std::string_view::npos,
               "the shared decoder reads an encoding otherwise");
  }

  // A local path goes out as a file: URI and comes back unchanged, unless a "." or ".."
  // piece makes it name one thing and stand for another: then it does not come back.
  if (text.find('\0') == std::string_view::npos) {
    const std::string absolute = "/" + std::string(text);
    const auto uri = moku::fileUriFromPath(absolute);
    FUZZ_CHECK(referenceIsUtf8(uri) && uri.find_first_of(" \"<>\\^`{|}#?") == std::string::npos,
               "a file URI with characters it must escape");
    const auto back = moku::pathFromFileUri(uri);
    if (dotSegmentIn(absolute)) {
      FUZZ_CHECK(!back, "a path with a . or .. piece came back from its file URI");
    } else {
      FUZZ_CHECK(back && back->string() == absolute, "a path does not come back from its file URI");
    }
  }
  return 0;
}
