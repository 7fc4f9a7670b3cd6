#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

// Text tools with which the calendar sync reads a CalDAV server's XML answers without an
// XML parser. Every pattern runs on RE2: the answers come from a server, and a linear-time
// engine keeps a hostile answer from holding a worker.
namespace moku {

// An href made absolute against `base`: absolute http(s) hrefs (prefixes compared
// case-sensitively) stay as they are, "/x" becomes base + "/x", anything else base + "/" +
// href. None for none or an empty href.
std::optional<std::string> resolveCaldavHref(const std::optional<std::string>& href, std::string_view base);

// The trimmed text of the first href element that follows the first tag naming `property`
// (any namespace prefix, any case, opening, closing or self-closing). None when `xml` is
// none or there is no such href.
std::optional<std::string> firstHrefInTag(std::string_view property, const std::optional<std::string>& xml);

// `url` without one trailing "/".
std::string_view withoutTrailingSlash(std::string_view url);

// Percent escapes (upper-case hex of the UTF-8 bytes) for every character outside the set
// a URL's query may hold unescaped: letters, digits, "-._~", "!$&'()*+,;=", ":", "@", "/",
// "?". A "%" is escaped too.
std::string percentEncodeQuery(std::string_view text);
// The same for one piece of a URL path: the query's set without "?" and ";".
std::string percentEncodePath(std::string_view text);

// Occurrences of `word` in `text`, case-sensitive, without overlap.
std::size_t countOccurrences(std::string_view text, std::string_view word);

// The two patterns of a sync run's multistatus answers, compiled once per run.
class MultistatusReader {
 public:
  // The fallback multiget reads at most this many event hrefs of one calendar.
  static constexpr std::size_t kMaxEventHrefs = 160;

  MultistatusReader();

  // Adds the calendars that a listing of `listed` names, in document order: response
  // elements that mention "calendar" and are no schedule inbox or outbox, resolved against
  // `origin`, leaving out the listed collection itself and URLs already in `calendars`.
  void collectCalendars(const std::optional<std::string>& answer, std::string_view listed, std::string_view origin,
                        std::vector<std::string>& calendars) const;

  // Adds the event hrefs of an answer about calendar `calendar` as the server wrote them,
  // leaving out the calendar's own href and repeats, up to kMaxEventHrefs in all.
  void collectEventHrefs(const std::optional<std::string>& answer, std::string_view calendar, std::string_view origin,
                         std::vector<std::string>& hrefs) const;

 private:
  re2::RE2 response_;
  re2::RE2 href_;
};

}  // namespace moku
