#include "caldav/caldav_text.h"

#include <algorithm>
#include <unordered_set>

namespace moku {
namespace {

re2::RE2::Options patternOptions(bool dotMatchesLineBreaks) {
  re2::RE2::Options options;
  options.set_case_sensitive(false);
  options.set_dot_nl(dotMatchesLineBreaks);
  options.set_log_errors(false);
  return options;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string_view view(re2::StringPiece piece) { return {piece.data(), piece.size()}; }

struct Match {
  re2::StringPiece whole;
  re2::StringPiece group;  // group 1
};

// The first match of `re` in `text`. RE2 finds where it lies with its DFA alone; the group
// is then read within that match only, so the slower engine that tracks groups never runs
// over the rest of a long answer.
std::optional<Match> firstMatch(const re2::RE2& re, re2::StringPiece text) {
  Match found;
  if (!re.Match(text, 0, text.size(), re2::RE2::UNANCHORED, &found.whole, 1)) return std::nullopt;
  re2::StringPiece groups[2];
  if (!re.Match(found.whole, 0, found.whole.size(), re2::RE2::ANCHOR_BOTH, groups, 2)) return std::nullopt;
  found.group = groups[1];
  return found;
}

// The groups of the two patterns run over every element of an answer are read from the
// whole match by the patterns' shape, which is much cheaper than having RE2 track them.
// (Plain string views: this RE2's own StringPiece::rfind finds nothing.) Both patterns open
// with "<[^>]*word[^>]*>", a tag that ends at the match's first ">".
std::size_t afterOpeningTag(std::string_view whole) { return whole.find('>') + 1; }

// "<[^>]*href[^>]*>([^<]+)</[^>]*href>": the text runs up to the first "<" after the tag.
std::string_view hrefGroup(std::string_view whole) {
  const std::size_t begin = afterOpeningTag(whole);
  return whole.substr(begin, whole.find('<', begin) - begin);
}

// "<[^>]*response[^>]*>(.*?)</[^>]*response>": the closing tag holds no ">" but its last,
// and the lazy group leaves it the earliest "</" that allows that.
std::string_view responseGroup(std::string_view whole) {
  const std::size_t begin = afterOpeningTag(whole);
  const std::size_t lastGt = whole.substr(0, whole.size() - 1).rfind('>');
  const std::size_t from = lastGt == std::string_view::npos || lastGt < begin ? begin : lastGt + 1;
  return whole.substr(begin, whole.find("</", from) - begin);
}

// Every match of `re` in `text`, in order, found with RE2's DFA alone; `group` reads
// group 1 from the whole match. Ends when `each` answers false.
template <typename Group, typename Each>
void forEachMatch(const re2::RE2& re, std::string_view text, Group group, Each each) {
  re2::StringPiece rest(text.data(), text.size());
  re2::StringPiece whole;
  while (re.Match(rest, 0, rest.size(), re2::RE2::UNANCHORED, &whole, 1)) {
    if (!each(group(view(whole)))) return;
    rest.remove_prefix(static_cast<std::size_t>(whole.end() - rest.begin()));
  }
}

// Decodes the code point starting at `text[i]` (valid UTF-8 assumed; a stray byte counts
// as itself) and its length in bytes.
std::pair<char32_t, std::size_t> decodeAt(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  std::size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (i + length > text.size()) length = 1;
  if (length == 1) return {b, 1};
  char32_t cp = b & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return {cp, length};
}

// White space and line breaks: Unicode's space separators, U+0009 to U+000D and U+0085.
bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return out;
}

bool isUnreservedOrSubDelimiter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~!$&'()*+,=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string percentEncode(std::string_view text, std::string_view alsoAllowed) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != 0 && (isUnreservedOrSubDelimiter(c) || alsoAllowed.find(ch) != std::string_view::npos)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> resolveCaldavHref(const std::optional<std::string>& href, std::string_view base) {
  if (!href || href->empty()) return std::nullopt;
  if (startsWith(*href, "http://") || startsWith(*href, "https://")) return *href;
  std::string out(base);
  if (href->front() != '/') out += '/';
  out += *href;
  return out;
}

std::optional<std::string> firstHrefInTag(std::string_view property, const std::optional<std::string>& xml) {
  if (!xml) return std::nullopt;
  // The property name goes in as it is: callers pass fixed words of letters and hyphens.
  std::string pattern = "<[^>]*";
  pattern += property;
  pattern += "[^>]*>.*?<[^>]*href[^>]*>([^<]+)</[^>]*href>";
  const re2::RE2 re(pattern, patternOptions(true));
  if (!re.ok()) return std::nullopt;
  const auto found = firstMatch(re, *xml);
  if (!found) return std::nullopt;
  return trimmed(view(found->group));
}

std::string trimmed(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto [cp, length] = decodeAt(text, begin);
    if (!isSpace(cp)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto [cp, length] = decodeAt(text, start);
    if (start + length != end || !isSpace(cp)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string_view withoutTrailingSlash(std::string_view url) {
  if (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return url;
}

bool isUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    std::size_t length;
    char32_t min;
    char32_t cp;
    if ((b & 0xE0) == 0xC0) {
      length = 2, min = 0x80, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      length = 3, min = 0x800, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      length = 4, min = 0x10000, cp = b & 0x07;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += length;
  }
  return true;
}

std::string percentEncodeQuery(std::string_view text) { return percentEncode(text, ";?"); }

std::string percentEncodePath(std::string_view text) { return percentEncode(text, ""); }

std::size_t countOccurrences(std::string_view text, std::string_view word) {
  if (word.empty()) return 0;
  std::size_t count = 0;
  for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size())) ++count;
  return count;
}

MultistatusReader::MultistatusReader()
    : response_("<[^>]*response[^>]*>(.*?)</[^>]*response>", patternOptions(true)),
      href_("<[^>]*href[^>]*>([^<]+)</[^>]*href>", patternOptions(false)) {}

void MultistatusReader::collectCalendars(const std::optional<std::string>& answer, std::string_view listed,
                                         std::string_view origin, std::vector<std::string>& calendars) const {
  if (!answer || answer->empty()) return;
  const auto listedKey = withoutTrailingSlash(listed);
  // A hostile listing may name many calendars; repeats are found in constant time.
  std::unordered_set<std::string> known(calendars.begin(), calendars.end());
  forEachMatch(response_, *answer, responseGroup, [&](std::string_view inner) {
    // The whole element counts, href and properties alike, ignoring case.
    const std::string lower = asciiLower(inner);
    const auto mentions = [&lower](std::string_view word) { return lower.find(word) != std::string::npos; };
    if (!mentions("calendar") || mentions("schedule-inbox") || mentions("schedule-outbox")) return true;
    re2::StringPiece href;
    if (!href_.Match(re2::StringPiece(inner.data(), inner.size()), 0, inner.size(), re2::RE2::UNANCHORED, &href, 1)) {
      return true;
    }
    const auto resolved = resolveCaldavHref(trimmed(hrefGroup(view(href))), origin);
    if (!resolved || withoutTrailingSlash(*resolved) == listedKey || known.count(*resolved)) return true;
    known.insert(*resolved);
    calendars.push_back(*resolved);
    return true;
  });
}

void MultistatusReader::collectEventHrefs(const std::optional<std::string>& answer, std::string_view calendar,
                                          std::string_view origin, std::vector<std::string>& hrefs) const {
  if (!answer || answer->empty() || hrefs.size() >= kMaxEventHrefs) return;
  const auto calendarKey = withoutTrailingSlash(calendar);
  forEachMatch(href_, *answer, hrefGroup, [&](std::string_view text) {
    std::string href = trimmed(text);
    if (href.empty()) return true;
    const auto resolved = resolveCaldavHref(href, origin);
    if (resolved && withoutTrailingSlash(*resolved) == calendarKey) return true;
    if (std::find(hrefs.begin(), hrefs.end(), href) != hrefs.end()) return true;
    hrefs.push_back(std::move(href));
    return hrefs.size() < kMaxEventHrefs;
  });
}

}  // namespace moku
