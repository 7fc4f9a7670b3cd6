// A CalDAV server's answers, read without an XML parser: the hrefs and tags found by
// reading each match's shape are the ones RE2's own groups give, every URL made of them is
// http(s) on the server's own origin, and a long answer costs time in proportion.
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include <re2/re2.h>

#include "caldav/caldav_text.h"
#include "fuzz_check.h"
#include "net/url.h"
#include "util/trim.h"
#include "util/utf8.h"

namespace {

using moku::MultistatusReader;

re2::RE2::Options options(bool dotMatchesLineBreaks) {
  re2::RE2::Options o;
  o.set_case_sensitive(false);
  o.set_dot_nl(dotMatchesLineBreaks);
  o.set_log_errors(false);
  return o;
}

const re2::RE2& responsePattern() {
  static const re2::RE2 re("<[^>]*response[^>]*>(.*?)</[^>]*response>", options(true));
  return re;
}
const re2::RE2& hrefPattern() {
  static const re2::RE2 re("<[^>]*href[^>]*>([^<]+)</[^>]*href>", options(false));
  return re;
}

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The event hrefs as RE2's groups give them, kept by the reader's rules.
std::vector<std::string> eventHrefsByGroups(const std::string& answer, std::string_view calendar, std::string_view origin) {
  std::vector<std::string> hrefs;
  re2::StringPiece rest(answer);
  std::string group;
  while (hrefs.size() < MultistatusReader::kMaxEventHrefs && re2::RE2::FindAndConsume(&rest, hrefPattern(), &group)) {
    auto href = std::string(moku::text::trimUnicodeSpace(group));
    if (href.empty()) continue;
    const auto resolved = moku::resolveCaldavHref(href, origin);
    if (resolved && moku::withoutTrailingSlash(*resolved) == moku::withoutTrailingSlash(calendar)) continue;
    if (std::find(hrefs.begin(), hrefs.end(), href) != hrefs.end()) continue;
    hrefs.push_back(href);
  }
  return hrefs;
}

// The calendars of a listing as RE2's groups give them, kept by the reader's rules.
std::vector<std::string> calendarsByGroups(const std::string& answer, std::string_view listed, std::string_view origin) {
  std::vector<std::string> calendars;
  re2::StringPiece rest(answer);
  std::string inner;
  while (re2::RE2::FindAndConsume(&rest, responsePattern(), &inner)) {
    const auto text = lower(inner);
    if (text.find("calendar") == std::string::npos || text.find("schedule-inbox") != std::string::npos ||
        text.find("schedule-outbox") != std::string::npos) {
      continue;
    }
    std::string href;
    if (!re2::RE2::PartialMatch(inner, hrefPattern(), &href)) continue;
    const auto resolved = moku::resolveCaldavHref(std::string(moku::text::trimUnicodeSpace(href)), origin);
    if (!resolved || moku::withoutTrailingSlash(*resolved) == moku::withoutTrailingSlash(listed)) continue;
    if (std::find(calendars.begin(), calendars.end(), *resolved) != calendars.end()) continue;
    calendars.push_back(*resolved);
  }
  return calendars;
}

// A URL made from a server's href stays on http(s), and a relative href on the origin.
void checkResolved(const std::string& href, std::string_view origin) {
  const auto resolved = moku::resolveCaldavHref(href, origin);
  FUZZ_CHECK(resolved.has_value() == !href.empty(), "an href resolved to nothing, or nothing to an href");
  if (!resolved) return;
  FUZZ_CHECK(resolved->starts_with("http://") || resolved->starts_with("https://"),
             "an href resolved to another scheme than http(s)");
  const auto url = moku::net::parseUrl(*resolved);
  if (url) FUZZ_CHECK(moku::net::isHttpScheme(*url), "an href resolved to a URL whose scheme is not http(s)");
  if (!href.starts_with("http://") && !href.starts_with("https://") && url) {
    FUZZ_CHECK(moku::net::sameOrigin(*resolved, origin), "a relative href resolved onto another origin");
  }
}

void checkReaders(const MultistatusReader& reader, const std::string& answer, std::string_view origin) {
  const std::string calendar = std::string(origin) + "/calendars/user/work/";
  std::vector<std::string> hrefs;
  reader.collectEventHrefs(answer, calendar, origin, hrefs);
  FUZZ_CHECK(hrefs == eventHrefsByGroups(answer, calendar, origin), "event hrefs differ from RE2's own groups");
  for (const auto& href : hrefs) checkResolved(href, origin);

  const std::string listed = std::string(origin) + "/calendars/user/";
  std::vector<std::string> calendars;
  reader.collectCalendars(answer, listed, origin, calendars);
  FUZZ_CHECK(calendars == calendarsByGroups(answer, listed, origin), "calendars differ from RE2's own groups");
  for (const auto& url : calendars) {
    FUZZ_CHECK(url.starts_with("http://") || url.starts_with("https://"), "a calendar URL of another scheme");
  }

  static const re2::RE2 principal("<[^>]*current-user-principal[^>]*>.*?<[^>]*href[^>]*>([^<]+)</[^>]*href>",
                                  options(true));
  static const re2::RE2 home("<[^>]*calendar-home-set[^>]*>.*?<[^>]*href[^>]*>([^<]+)</[^>]*href>", options(true));
  for (const auto& [property, pattern] : {std::pair{"current-user-principal", &principal},
                                          std::pair{"calendar-home-set", &home}}) {
    const auto found = moku::firstHrefInTag(property, answer);
    std::string group;
    const bool matched = re2::RE2::PartialMatch(answer, *pattern, &group);
    FUZZ_CHECK(found.has_value() == matched, "a tag's href found where RE2 finds none, or the reverse");
    if (found) {
      FUZZ_CHECK(*found == std::string(moku::text::trimUnicodeSpace(group)), "a tag's href differs from RE2's own group");
      checkResolved(*found, origin);
    }
  }
}

// This thread's own CPU time: other processes on a busy machine do not count.
double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Cheap and deterministic: which inputs also get the long-answer timing.
bool timedToo(std::string_view text) {
  unsigned sum = 0;
  for (const char c : text) sum = sum * 31 + static_cast<unsigned char>(c);
  return text.size() >= 8 && sum % 256 == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const MultistatusReader reader;
  moku::fuzz::Input input(data, size);
  const std::string_view origins[] = {"https://caldav.feishu.cn", "http://127.0.0.1:5232"};
  const std::string_view origin = origins[input.byte() % 2];
  const std::string answer(input.rest());
  checkReaders(reader, answer, origin);

  const std::string trimmedAnswer = std::string(moku::text::trimUnicodeSpace(answer));
  if (moku::text::isUtf8(answer)) FUZZ_CHECK(moku::text::isUtf8(trimmedAnswer), "trimming UTF-8 text broke a character");
  FUZZ_CHECK(answer.find(trimmedAnswer) != std::string::npos, "trimming gave text that was not there");

  // Linear time: the answer repeated to half a megabyte is read well within a second or two,
  // which no reader that goes back over the text for every match could do.
  if (timedToo(answer)) {
    std::string longAnswer;
    while (longAnswer.size() < (1u << 19)) longAnswer += answer;
    const double start = threadSeconds();
    std::vector<std::string> hrefs, calendars;
    reader.collectEventHrefs(longAnswer, "https://x/c/", origin, hrefs);
    reader.collectCalendars(longAnswer, "https://x/", origin, calendars);
    (void)moku::firstHrefInTag("calendar-home-set", longAnswer);
    (void)std::string(moku::text::trimUnicodeSpace(longAnswer));
    FUZZ_CHECK(threadSeconds() - start < 3, "half a megabyte answer took more than linear time");
  }
  return 0;
}
