#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "caldav/caldav_layer.h"

namespace moku {

// The WebDAV and CalDAV bodies of a sync run.
namespace caldav_body {
extern const std::string_view kPrincipalQuery;
extern const std::string_view kHomeQuery;
extern const std::string_view kListingQuery;
extern const std::string_view kOpenQuery;
extern const std::string_view kEtagListing;
// start, end: UTC date-times as caldavTime writes them.
std::string rangeQuery(std::string_view start, std::string_view end);
std::string multiget(const std::vector<std::string>& hrefs);
}  // namespace caldav_body

// "yyyyMMddTHHmmssZ" in UTC, Gregorian calendar, ASCII digits.
std::string caldavTime(std::chrono::system_clock::time_point time);

// "Basic " and the Base64 of "user:pass".
std::string credentialsHeaderValue(std::string_view user, std::string_view pass);

// The most combined text a run hands to the page. The page call holds it several times over
// (text, Base64, script), so it is bounded; a calendar's result is added only whole, and
// the first one that would pass this ends the reading: the page gets the calendars before
// it, each complete.
inline constexpr std::size_t kCombinedTextLimit = 16 * 1024 * 1024;

struct SyncOutcome {
  enum class Kind {
    CredentialsRejected,  // the probe was answered 401 or 403
    Unreachable,          // the probe got no answer
    Completed,
  };
  Kind kind = Kind::Completed;
  // Completed runs only.
  std::string combined;  // every non-empty result read, each followed by a line feed, up to kCombinedTextLimit
  std::string summary;
  std::string principal;
  std::string home;
  std::string firstCalendar;
};

// One sync run with the account's credentials: discovery of principal, home and calendars
// with their fallbacks, then every calendar's events from a day before `now()` to four days
// after it. Blocks the calling worker, one request after the other.
SyncOutcome runFeishuSync(CaldavLayer& layer, const std::string& user, const std::string& pass,
                          const std::function<std::chrono::system_clock::time_point()>& now);

// The page call that tells the page how a run against `origin` ended.
std::string outcomeCall(const SyncOutcome& outcome, std::string_view origin);

// The debug file's one line about a completed run.
std::string debugLine(const SyncOutcome& outcome);

}  // namespace moku
