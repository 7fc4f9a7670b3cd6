#include "caldav/caldav_text.h"

#include <algorithm>
#include <unordered_set>

#include "util/ascii_text.h"
#include "util/percent_encoding.h"
#include "util/trim.h"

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
  return std::string(text::trimUnicodeSpace(view(found->group)));
}

std::string_view withoutTrailingSlash(std::string_view url) {
  if (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return url;
}

// RFC 3986's unreserved marks and sub-delimiters without ";", with ":", "@" and "/".
constexpr std::string_view kPathMarks = "-._~!$&'()*+,=:@/";

std::string percentEncodeQuery(std::string_view text) { return text::percentEncode(text, std::string(kPathMarks) + ";?"); }

std::string percentEncodePath(std::string_view text) { return text::percentEncode(text, kPathMarks); }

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
    const std::string lower = text::asciiLower(inner);
    const auto mentions = [&lower](std::string_view word) { return lower.find(word) != std::string::npos; };
    if (!mentions("calendar") || mentions("schedule-inbox") || mentions("schedule-outbox")) return true;
    re2::StringPiece href;
    if (!href_.Match(re2::StringPiece(inner.data(), inner.size()), 0, inner.size(), re2::RE2::UNANCHORED, &href, 1)) {
      return true;
    }
    const auto resolved = resolveCaldavHref(std::string(text::trimUnicodeSpace(hrefGroup(view(href)))), origin);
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
    std::string href(text::trimUnicodeSpace(text));
    if (href.empty()) return true;
    const auto resolved = resolveCaldavHref(href, origin);
    if (resolved && withoutTrailingSlash(*resolved) == calendarKey) return true;
    if (std::find(hrefs.begin(), hrefs.end(), href) != hrefs.end()) return true;
    hrefs.push_back(std::move(href));
    return hrefs.size() < kMaxEventHrefs;
  });
}

}  // namespace moku
