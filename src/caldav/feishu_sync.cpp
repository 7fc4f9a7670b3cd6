/*
 * Runs one calendar sync and words its result for the page. runFeishuSync goes from the probe to
 * the principal, the home and the calendar list, where an answer supplies the URL of the next
 * request and a fallback steps in when it supplies none. readCalendar then gets each calendar's
 * events by up to three routes. The requests go out one after another through a Run, which adds
 * the same credentials to them. The SyncOutcome that comes back feeds outcomeCall for the page and
 * debugLine for the debug file.
 */
#include "caldav/feishu_sync.h"

#include <ctime>
#include <optional>
#include <vector>

#include "bridge/page_calls.h"
#include "bridge/script_text.h"
#include "caldav/caldav_text.h"
#include "net/url.h"

namespace moku {

namespace caldav_body {

const std::string_view kPrincipalQuery =
    R"(<?xml version="1.0" encoding="utf-8"?><D:propfind xmlns:D="DAV:"><D:prop><D:current-user-principal/></D:prop></D:propfind>)";
const std::string_view kHomeQuery =
    R"(<?xml version="1.0" encoding="utf-8"?><D:propfind xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav"><D:prop><C:calendar-home-set/></D:prop></D:propfind>)";
// The resource type is what tells a calendar from a plain collection in a listing.
const std::string_view kListingQuery =
    R"(<?xml version="1.0" encoding="utf-8"?><D:propfind xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav"><D:prop><D:resourcetype/></D:prop></D:propfind>)";
// The range query without its time-range, for a calendar whose windowed answer shows no events.
const std::string_view kOpenQuery =
    R"(<?xml version="1.0" encoding="utf-8"?><C:calendar-query xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav"><D:prop><D:getetag/><C:calendar-data/></D:prop><C:filter><C:comp-filter name="VCALENDAR"><C:comp-filter name="VEVENT"/></C:comp-filter></C:filter></C:calendar-query>)";
// Sent for the hrefs that come with the answer; the etags themselves are not read here.
const std::string_view kEtagListing =
    R"(<?xml version="1.0" encoding="utf-8"?><D:propfind xmlns:D="DAV:"><D:prop><D:getetag/></D:prop></D:propfind>)";

// Both times are pasted into XML attributes unescaped, so they must hold no quotes or markup; the
// digits, T and Z of caldavTime qualify.
std::string rangeQuery(std::string_view start, std::string_view end) {
  std::string out =
      R"(<?xml version="1.0" encoding="utf-8"?><C:calendar-query xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav"><D:prop><D:getetag/><C:calendar-data/></D:prop><C:filter><C:comp-filter name="VCALENDAR"><C:comp-filter name="VEVENT"><C:time-range start=")";
  out += start;
  out += R"(" end=")";
  out += end;
  out += R"("/></C:comp-filter></C:comp-filter></C:filter></C:calendar-query>)";
  return out;
}

std::string multiget(const std::vector<std::string>& hrefs) {
  std::string out =
      R"(<?xml version="1.0" encoding="utf-8"?><C:calendar-multiget xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav"><D:prop><D:getetag/><C:calendar-data/></D:prop>)";
  // The hrefs go back exactly as the server wrote them.
  for (const auto& href : hrefs) out += "<D:href>" + href + "</D:href>";
  out += "</C:calendar-multiget>";
  return out;
}

}  // namespace caldav_body

namespace {

using namespace std::chrono_literals;

// Event hrefs asked for in one multiget: 95 hrefs make requests of 40, 40 and 15.
constexpr std::size_t kMultigetBatch = 40;
constexpr std::string_view kEventMark = "BEGIN:VEVENT";

// A multistatus can be well formed and still carry no event, so a non-empty answer is not enough:
// the text must hold the mark. A missing answer counts the same as one without events.
bool hasEvents(const std::optional<std::string>& answer) {
  return answer && answer->find(kEventMark) != std::string::npos;
}

// The requests of one run: every one carries the run's credentials.
class Run {
 public:
  Run(CaldavLayer& layer, std::string auth) : layer_(layer), auth_(std::move(auth)) {}

  std::optional<std::string> send(const std::string& url, const char* method, const char* depth, std::string_view body,
                                  std::int64_t* status = nullptr) {
    return layer_.caldavRequest(url, method, std::string(depth), auth_, std::string(body), status);
  }
  std::optional<std::string> propfind(const std::string& url, const char* depth, std::string_view body,
                                      std::int64_t* status = nullptr) {
    return send(url, "PROPFIND", depth, body, status);
  }
  // Depth 1 applies the report to the resources inside the calendar collection; without the header
  // a REPORT defaults to the collection alone.
  std::optional<std::string> report(const std::string& url, std::string_view body) {
    return send(url, "REPORT", "1", body);
  }

 private:
  // Held by reference, so the layer must outlive the Run.
  CaldavLayer& layer_;
  const std::string auth_;
};

// The answer a calendar contributes: its events in the window, else all its events, else
// its events fetched one by one from the hrefs it lists.
std::optional<std::string> readCalendar(Run& run, const MultistatusReader& reader, const std::string& calendar,
                                        const std::string& origin, const std::string& range, std::size_t room) {
  // Kept even when it shows no events: its hrefs feed the one-by-one route below, and it is the
  // answer of last resort.
  auto result = run.report(calendar, range);
  if (hasEvents(result)) return result;

  auto open = run.report(calendar, caldav_body::kOpenQuery);
  if (hasEvents(open)) return open;

  std::vector<std::string> hrefs;
  // A server may name matching events yet leave out their data, so the range answer is searched
  // for hrefs first. The extra listing request is made only when that finds none.
  reader.collectEventHrefs(result, calendar, origin, hrefs);
  if (hrefs.empty()) reader.collectEventHrefs(run.propfind(calendar, "1", caldav_body::kEtagListing), calendar, origin, hrefs);
  std::string multigets;
  for (std::size_t at = 0; at < hrefs.size(); at += kMultigetBatch) {
    // The end is clamped for the last batch: with 95 hrefs, the one starting at 80 ends at 95, not
    // 120.
    const std::vector<std::string> batch(hrefs.begin() + at, hrefs.begin() + std::min(hrefs.size(), at + kMultigetBatch));
    const auto answer = run.report(calendar, caldav_body::multiget(batch));
    // A batch that fails or comes back empty is passed over, and the next ones are still
    // requested.
    if (answer && !answer->empty()) {
      if (multigets.size() + answer->size() + 1 > room) break;  // it could not be delivered whole
      multigets += *answer;
      multigets += '\n';
    }
  }
  // The multiget text is not checked for events. Without any, the range answer goes back as it is,
  // possibly nullopt, which the caller skips.
  if (!multigets.empty()) return multigets;
  return result;
}

}  // namespace

std::string caldavTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  // gmtime_r fills the caller's struct, so a worker thread does not share the static buffer of
  // gmtime.
  gmtime_r(&seconds, &utc);
  char text[80];  // room for any year the type holds
  // tm counts years from 1900 and months from 0: year 125, month 2, day 9 at 07:05:00 becomes
  // 20250309T070500Z.
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

// Basic authentication splits the pair at its first colon, so the user name must hold none, while
// the password may. User "a" with password "b" gives "Basic YTpi".
std::string credentialsHeaderValue(std::string_view user, std::string_view pass) {
  std::string pair(user);
  pair += ':';
  pair += pass;
  return "Basic " + script_text::base64(pair);
}

// Only the probe can end a run as rejected or unreachable. After it, a discovery request without
// an answer just leads to the next fallback, and the run still counts as completed.
SyncOutcome runFeishuSync(CaldavLayer& layer, const std::string& user, const std::string& pass,
                          const std::function<std::chrono::system_clock::time_point()>& now) {
  const std::string& origin = layer.origin();
  Run run(layer, credentialsHeaderValue(user, pass));
  const MultistatusReader reader;

  // Probe: the only answer whose status counts.
  std::int64_t probeStatus = 0;
  const auto probe = run.propfind(origin + "/", "0", caldav_body::kPrincipalQuery, &probeStatus);
  // Tested before the missing answer, so a refusal that leaves the probe empty is still reported
  // as rejected credentials, not as an unreachable server.
  if (probeStatus == 401 || probeStatus == 403) return {.kind = SyncOutcome::Kind::CredentialsRejected, .combined = {}};
  if (!probe) return {.kind = SyncOutcome::Kind::Unreachable, .combined = {}};

  SyncOutcome out;
  auto principalHref = firstHrefInTag("current-user-principal", probe);
  if (!principalHref) {
    // The standard CalDAV discovery path, asked only when the root names no principal.
    principalHref = firstHrefInTag("current-user-principal",
                                   run.propfind(origin + "/.well-known/caldav", "0", caldav_body::kPrincipalQuery));
  }
  // Without a usable href the root stands in as principal, and below the principal stands in as
  // home, so there is always a URL to ask next.
  out.principal = resolveCaldavHref(principalHref, origin).value_or(origin + "/");

  const auto homeHref = firstHrefInTag("calendar-home-set", run.propfind(out.principal, "0", caldav_body::kHomeQuery));
  out.home = resolveCaldavHref(homeHref, origin).value_or(out.principal);

  std::vector<std::string> calendars;
  reader.collectCalendars(run.propfind(out.home, "1", caldav_body::kListingQuery), out.home, origin, calendars);
  // Three guessed listings, tried in order until one yields a calendar. The user name is encoded
  // first because it becomes part of a URL path.
  if (calendars.empty()) {
    const std::string encodedUser = percentEncodePath(user);
    for (const auto& listed : {origin + "/calendars/", origin + "/calendars/" + encodedUser + "/", origin + "/" + encodedUser + "/"}) {
      reader.collectCalendars(run.propfind(listed, "1", caldav_body::kListingQuery), listed, origin, calendars);
      if (!calendars.empty()) break;
    }
  }
  // The home is read as if it were a calendar itself. This also keeps the list non-empty, which
  // front() below requires.
  if (calendars.empty()) calendars.push_back(out.home);
  out.firstCalendar = calendars.front();

  // The clock is read once so that both ends of the window rest on the same instant: at
  // 20250309T070500Z it runs from 20250308T070500Z to 20250313T070500Z.
  const auto at = now();
  const std::string range = caldav_body::rangeQuery(caldavTime(at - 24h), caldavTime(at + 96h));

  std::vector<std::string> results;
  std::size_t length = 0;
  for (const auto& calendar : calendars) {
    auto result = readCalendar(run, reader, calendar, origin, range, kCombinedTextLimit - length);
    // Whatever was read goes to the page, events or not: the page makes sense of it.
    if (result && !result->empty()) {
      // The extra 1 is the line feed added when joining. With 216 bytes left, a result of 215 fits
      // and one of 216 ends the reading. This test keeps length within the limit, so the unsigned
      // subtraction cannot wrap.
      if (result->size() + 1 > kCombinedTextLimit - length) break;
      length += result->size() + 1;
      results.push_back(std::move(*result));
    }
  }
  // Joined once: growing one large text answer by answer costs more than the sync's own work.
  out.combined.reserve(length);
  for (const auto& result : results) {
    out.combined += result;
    out.combined += '\n';
  }

  // cals counts the calendars found, including those that gave nothing or were not reached; raw
  // and bytes describe only the text that was kept.
  out.summary = "status=" + std::to_string(probeStatus) + " cals=" + std::to_string(calendars.size()) +
                " raw=" + std::to_string(countOccurrences(out.combined, kEventMark)) +
                " bytes=" + std::to_string(out.combined.size());
  return out;
}

std::string outcomeCall(const SyncOutcome& outcome, std::string_view origin) {
  switch (outcome.kind) {
    case SyncOutcome::Kind::CredentialsRejected:
      return page_call::icsCredentialsRejected();
    case SyncOutcome::Kind::Unreachable: {
      // The page is given just the host; an origin that does not parse is passed whole.
      const auto url = net::parseUrl(origin);
      return page_call::icsUnreachable(url ? url->host : origin);
    }
    case SyncOutcome::Kind::Completed:
      break;
  }
  return page_call::icsData(outcome.combined, outcome.summary);
}

// Only a completed run fills these fields; for the other kinds the labels would stand with nothing
// after them.
std::string debugLine(const SyncOutcome& outcome) {
  return outcome.summary + " principal=" + outcome.principal + " home=" + outcome.home +
         " firstCal=" + outcome.firstCalendar + "\n";
}

}  // namespace moku
