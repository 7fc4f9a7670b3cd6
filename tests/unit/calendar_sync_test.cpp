/*
 * Runs a whole calendar sync through the app, from the page message to the script call that hands
 * the result back, with the CalDAV server replaced by a table of scripted answers. A run probes
 * the origin for the principal, asks it for the home, lists the calendars there, and reads events
 * from each, falling back to other paths or queries where an answer brings nothing. The worker
 * pool and the main queue are driven by hand: the pool must run first, because the page call is
 * posted to the queue by the run. The recorded requests then show which steps were taken and in
 * what order. Besides the page call, a finished run leaves a one-line debug file, whose content
 * and permissions are checked at the end.
 */
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_delegate.h"
#include "bridge/page_calls.h"
#include "bridge/script_text.h"
#include "caldav/feishu_sync.h"
#include "fake_platform.h"
#include "temp_folder.h"

namespace moku {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::FakePlatform;
using testing::FakeUrlSession;
using testing::TempFolder;

const std::string kOrigin = "https://cal.example.com";
const std::string kUser = "alice";
// The colon, the space and the non-ASCII letter each test the header: everything after the first
// colon belongs to the password, and the text is encoded as its UTF-8 bytes.
const std::string kPass = "p:ss wörd";
const std::string kAuth = "Basic " + script_text::base64(kUser + ":" + kPass);

// What kind of request a body makes, in the words the tests use.
std::string kindOf(const net::Request& r) {
  const std::string body = r.body.value_or("");
  // Bodies with fixed text are compared whole; those with dates or hrefs in them are recognised
  // below by a phrase they contain.
  if (body == caldav_body::kPrincipalQuery) return "principal";
  if (body == caldav_body::kHomeQuery) return "home";
  if (body == caldav_body::kListingQuery) return "listing";
  if (body == caldav_body::kOpenQuery) return "open";
  if (body == caldav_body::kEtagListing) return "etag";
  if (body.find("time-range") != std::string::npos) return "range";
  if (body.find("calendar-multiget") != std::string::npos) {
    std::size_t hrefs = 0;
    // Counting the hrefs makes the batch size part of the name, so a batch of forty is
    // "multiget40" and can be scripted apart from a smaller one.
    for (auto at = body.find("<D:href>"); at != std::string::npos; at = body.find("<D:href>", at + 1)) ++hrefs;
    return "multiget" + std::to_string(hrefs);
  }
  // Matches nothing in a script, so an unknown body is answered with no connection and shows up in
  // the recorded requests.
  return "?";
}

// The transfer itself succeeded, so even an error code made here counts as an answer.
net::Response status(long code, std::string body = "") { return {net::Failure::None, code, {}, std::move(body), ""}; }
const net::Response kNoConnection{net::Failure::Transport, 0, {}, "", ""};

// Declares the prefixes D and C, which the pieces put inside rely on.
std::string multistatus(const std::vector<std::string>& responses) {
  std::string out = R"(<?xml version="1.0"?><D:multistatus xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">)";
  for (const auto& r : responses) out += r;
  return out + "</D:multistatus>";
}
std::string propResponse(const std::string& href, const std::string& prop) {
  return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + prop + "</D:prop></D:propstat></D:response>";
}
// The outer href "/" comes before the property, so taking the first href of the answer would yield
// the wrong principal.
std::string principalAnswer(const std::string& principal) {
  return multistatus({propResponse("/", "<D:current-user-principal><D:href>" + principal +
                                            "</D:href></D:current-user-principal>")});
}
std::string homeAnswer(const std::string& principal, const std::string& home) {
  return multistatus({propResponse(principal, "<C:calendar-home-set><D:href>" + home + "</D:href></C:calendar-home-set>")});
}
// Has no "calendar" in its type, but a path with that word would still make it pass as one. The
// usual home is therefore under /cal/ and not /calendars/.
std::string collection(const std::string& href) {
  return propResponse(href, "<D:resourcetype><D:collection/></D:resourcetype>");
}
std::string calendar(const std::string& href) {
  return propResponse(href, "<D:resourcetype><D:collection/><C:calendar/></D:resourcetype>");
}
// Each event holds one BEGIN:VEVENT, so `count` is also what the answer adds to the raw figure of
// the summary.
std::string events(const std::string& calendarPath, int count) {
  std::vector<std::string> responses;
  for (int i = 0; i < count; ++i) {
    responses.push_back(propResponse(calendarPath + "e" + std::to_string(i) + ".ics",
                                     "<C:calendar-data>BEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY:会议 " + std::to_string(i) +
                                         "\nEND:VEVENT\nEND:VCALENDAR</C:calendar-data>"));
  }
  return multistatus(responses);
}

// A pet whose CalDAV server is a script: answers by method, URL and kind of body, and
// no connection for anything not scripted.
struct Calendar {
  // The platform is prepared before the app is built on it, and the clock is replaced afterwards,
  // since calendarSync belongs to the app.
  Calendar() {
    // A folder that does not exist yet, so the run has to create the path to its debug file.
    platform.app.runtime = runtime.path() / "run";
    platform.urlSessionFactory = [this](const net::SessionOptions& options) {
      // One entry for each session made, so the tests can both count the sessions and look at
      // their options.
      sessionOptions.push_back(options);
      auto session = std::make_unique<FakeUrlSession>();
      session->responder = [this](const net::Request& r) { return answer(r); };
      return session;
    };
    Settings settings;
    settings.caldavOrigin = kOrigin;
    app = std::make_shared<AppDelegate>(platform, settings);
    app->applicationDidFinishLaunching();
    // Fixes now at 12:34:56 UTC on 10 March 2024, which makes the time range in the query
    // predictable.
    app->calendarSync.wallClock = [] { return sys_days{2024y / 3 / 10} + 12h + 34min + 56s; };
  }

  void on(const std::string& method, const std::string& url, const std::string& kind, net::Response response) {
    // A second answer for the same key replaces the first; there is no sequence of answers for one
    // request.
    script[method + " " + url + " " + kind] = std::move(response);
  }
  // The usual discovery: principal, home, a listing with `calendars`.
  void discovery(const std::vector<std::string>& calendars) {
    on("PROPFIND", kOrigin + "/", "principal", status(207, principalAnswer("/principals/alice/")));
    on("PROPFIND", kOrigin + "/principals/alice/", "home", status(207, homeAnswer("/principals/alice/", "/cal/alice/")));
    // A listing of depth 1 includes the collection asked about, so the home comes first here and
    // must not be taken for a calendar.
    std::vector<std::string> listing = {collection("/cal/alice/")};
    for (const auto& c : calendars) listing.push_back(calendar(c));
    on("PROPFIND", kOrigin + "/cal/alice/", "listing", status(207, multistatus(listing)));
  }

  net::Response answer(const net::Request& r) {
    // The session's responder may be called from a thread other than the test's, so the script and
    // the records are used under the lock.
    std::lock_guard lock(mutex);
    const std::string key = r.method + " " + r.url + " " + kindOf(r);
    // Recorded before the lookup, so requests without a scripted answer appear as well.
    requests.push_back(key);
    sent.push_back(r);
    const auto found = script.find(key);
    return found == script.end() ? kNoConnection : found->second;
  }

  // Sends the page message and runs the worker, then the main queue; the page calls made.
  std::vector<std::string> sync(const std::string& user = kUser, const std::string& pass = kPass) {
    // The message merely queues the run. The pool then carries it out, and the queue delivers the
    // page call it posted; running the queue first would deliver nothing.
    app->userContentController({{"type", "syncFeishuCaldav"}, {"user", user}, {"pass", pass}});
    platform.pool.runAll();
    platform.queue.runPosted();
    // Holds all the page calls since the app was launched, not just those of this sync.
    return platform.webView->scripts;
  }

  std::filesystem::path debugFile() const { return platform.app.runtime / "moku" / "moku-caldav-debug.log"; }
  std::string debugText() const {
    std::ifstream in(debugFile());
    // A missing file reads as an empty text, so tests that care about the difference ask for its
    // existence.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Declared first and so destroyed last: the folder is still there while the app and the platform
  // shut down.
  TempFolder runtime;
  FakePlatform platform;
  std::shared_ptr<AppDelegate> app;
  std::mutex mutex;
  // The key is the method, the URL and the kind, joined by single spaces.
  std::map<std::string, net::Response> script;
  std::vector<std::string> requests;  // "METHOD url kind", in order
  std::vector<net::Request> sent;
  std::vector<net::SessionOptions> sessionOptions;
};

std::string completed(const std::string& combined, const std::string& summary) {
  return page_call::icsData(combined, summary);
}

// A 401 or 403 from the probe settles the matter, even though it came with a body. No other path
// is tried with credentials the server has refused.
TEST(CalendarSync, RejectedCredentialsEndTheRunAfterTheProbe) {
  for (const long code : {401L, 403L}) {
    Calendar cal;
    std::filesystem::create_directories(cal.debugFile().parent_path());
    // An older debug file is put in place, so its unchanged text proves that a rejected run does
    // not write one.
    std::ofstream(cal.debugFile()) << "earlier run\n";
    cal.on("PROPFIND", kOrigin + "/", "principal", status(code, "<html>Unauthorized</html>"));
    // On failure the data argument is empty and the second one carries the message for the user.
    EXPECT_THAT(cal.sync(), ElementsAre("window.__mokuOnICSData && window.__mokuOnICSData('', '用户名或专属密码不正确')"));
    EXPECT_THAT(cal.requests, ElementsAre("PROPFIND " + kOrigin + "/ principal"));
    EXPECT_EQ(cal.debugText(), "earlier run\n");
  }
}

TEST(CalendarSync, AProbeWithoutAnswerNamesTheOriginsHost) {
  // Three ways to have no text: no connection, a timeout, and a 200 whose body is not valid UTF-8.
  // All three lead to the same message, so the status of the last one does not help it.
  const std::vector<net::Response> probes = {kNoConnection, {net::Failure::Timeout, 0, {}, "", ""},
                                             status(200, "caf\xe9")};
  for (const auto& probe : probes) {
    Calendar cal;
    cal.on("PROPFIND", kOrigin + "/", "principal", probe);
    EXPECT_THAT(cal.sync(), ElementsAre("window.__mokuOnICSData && window.__mokuOnICSData('', '无法连接 cal.example.com')"));
    // The well-known path is not tried either: that fallback needs a server that answered.
    EXPECT_EQ(cal.requests.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(cal.debugFile()));
  }
}

TEST(CalendarSync, DiscoversPrincipalHomeAndCalendarsAndReadsEachCalendarOnce) {
  Calendar cal;
  cal.discovery({"/cal/alice/work/", "/cal/alice/home/"});
  const std::string work = events("/cal/alice/work/", 2);
  const std::string home = events("/cal/alice/home/", 1);
  cal.on("REPORT", kOrigin + "/cal/alice/work/", "range", status(207, work));
  cal.on("REPORT", kOrigin + "/cal/alice/home/", "range", status(207, home));

  // Every calendar's text is followed by a line break, the last one included, and the byte count
  // covers these breaks.
  const std::string combined = work + "\n" + home + "\n";
  // The fields are a status, the number of calendars, the BEGIN:VEVENT markers in the combined
  // text (2 + 1 here), and its size in bytes.
  const std::string summary = "status=207 cals=2 raw=3 bytes=" + std::to_string(combined.size());
  EXPECT_THAT(cal.sync(), ElementsAre(completed(combined, summary)));
  EXPECT_THAT(cal.requests, ElementsAre("PROPFIND " + kOrigin + "/ principal",
                                        "PROPFIND " + kOrigin + "/principals/alice/ home",
                                        "PROPFIND " + kOrigin + "/cal/alice/ listing",
                                        "REPORT " + kOrigin + "/cal/alice/work/ range",
                                        "REPORT " + kOrigin + "/cal/alice/home/ range"));
  // Every request: the run's method, depth and credentials.
  const std::vector<std::string> depths = {"0", "0", "1", "1", "1"};
  for (std::size_t i = 0; i < cal.sent.size(); ++i) {
    // Checked by position, so the credentials must come first on each request to the origin.
    EXPECT_EQ(cal.sent[i].headers.at(0), (net::Header{"Authorization", kAuth}));
    EXPECT_EQ(cal.sent[i].headers.at(1), (net::Header{"Depth", depths[i]}));
  }
  // Five days from a day before now, in UTC.
  EXPECT_EQ(*cal.sent[3].body, caldav_body::rangeQuery("20240309T123456Z", "20240314T123456Z"));
  EXPECT_THAT(*cal.sent[3].body, HasSubstr(R"(<C:time-range start="20240309T123456Z" end="20240314T123456Z"/>)"));
  // The one session of the calendar keeps cookies.
  ASSERT_EQ(cal.sessionOptions.size(), 1u);
  EXPECT_TRUE(cal.sessionOptions[0].keepCookies);

  // The summary the page got, followed by the addresses that discovery settled on.
  EXPECT_EQ(cal.debugText(), summary + " principal=" + kOrigin + "/principals/alice/ home=" + kOrigin +
                                 "/cal/alice/ firstCal=" + kOrigin + "/cal/alice/work/\n");
}

TEST(CalendarSync, AProbeAnswered404WithoutBodyFallsBackToTheWellKnownPathAndTheOrigin) {
  Calendar cal;
  // A 404 with an empty body still has a text, the empty one, so the run goes on instead of
  // reporting that it cannot connect.
  cal.on("PROPFIND", kOrigin + "/", "principal", status(404));
  // The second probe has a body but names no principal, so the origin stands in for the principal
  // and, after the unanswered home query, for the home too.
  cal.on("PROPFIND", kOrigin + "/.well-known/caldav", "principal", status(404, "<html>nothing</html>"));
  const auto calls = cal.sync();
  // Even a run that found nothing makes its one page call, so the page is not left waiting.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_THAT(cal.requests, ElementsAreArray(std::vector<std::string>{
                                "PROPFIND " + kOrigin + "/ principal",
                                "PROPFIND " + kOrigin + "/.well-known/caldav principal",
                                "PROPFIND " + kOrigin + "/ home",
                                "PROPFIND " + kOrigin + "/ listing",
                                "PROPFIND " + kOrigin + "/calendars/ listing",
                                "PROPFIND " + kOrigin + "/calendars/alice/ listing",
                                "PROPFIND " + kOrigin + "/alice/ listing",
                                // The home, which is the origin, read as the one calendar.
                                "REPORT " + kOrigin + "/ range",
                                "REPORT " + kOrigin + "/ open",
                                "PROPFIND " + kOrigin + "/ etag",
                            }));
  // Nothing answered with a body: an empty first argument, and still one calendar.
  EXPECT_EQ(calls[0], completed("", "status=404 cals=1 raw=0 bytes=0"));
  // Spelled out once by hand, because completed() builds its text with the app's own function and
  // could not reveal a change in it. The summary travels in base64.
  EXPECT_EQ(calls[0], "window.__mokuOnICSData && window.__mokuOnICSData('', '', '" +
                          script_text::base64("status=404 cals=1 raw=0 bytes=0") + "')");
  EXPECT_THAT(cal.debugText(), HasSubstr("principal=" + kOrigin + "/ home=" + kOrigin + "/ firstCal=" + kOrigin + "/\n"));
}

TEST(CalendarSync, AnAbsolutePrincipalHrefIsUsedAsItIsAndGetsNoCredentialsElsewhere) {
  Calendar cal;
  // A server may keep its principals on another host, so the absolute address is followed as
  // written.
  cal.on("PROPFIND", kOrigin + "/", "principal", status(207, principalAnswer("https://dav.other.test/p/alice/")));
  cal.sync();
  ASSERT_GE(cal.requests.size(), 2u);
  EXPECT_EQ(cal.requests[1], "PROPFIND https://dav.other.test/p/alice/ home");
  // Depth in front means that no Authorization was put before it, since the header goes to the
  // configured origin alone.
  EXPECT_EQ(cal.sent[1].headers.front().name, "Depth");
}

TEST(CalendarSync, WithoutCalendarsInTheHomeTheFallbackCollectionsAreTriedInOrder) {
  Calendar cal;
  cal.discovery({});
  // The user name holds a space, a "?", a ";" and an at sign.
  const std::string user = "a b?c;d@example.com";
  // The space, the "?" and the ";" are escaped, as they would change the path, while the at sign
  // is left alone.
  const std::string encoded = "a%20b%3Fc%3Bd@example.com";
  // This fallback answers, but lists just itself, so the search has to go on. The next one is not
  // scripted and fails, and the third has the calendar.
  cal.on("PROPFIND", kOrigin + "/calendars/", "listing", status(207, multistatus({collection("/calendars/")})));
  cal.on("PROPFIND", kOrigin + "/" + encoded + "/", "listing",
         status(207, multistatus({calendar("/" + encoded + "/default/")})));
  cal.sync(user);
  EXPECT_THAT(cal.requests, ElementsAreArray(std::vector<std::string>{
                                "PROPFIND " + kOrigin + "/ principal",
                                "PROPFIND " + kOrigin + "/principals/alice/ home",
                                "PROPFIND " + kOrigin + "/cal/alice/ listing",
                                "PROPFIND " + kOrigin + "/calendars/ listing",
                                "PROPFIND " + kOrigin + "/calendars/" + encoded + "/ listing",
                                "PROPFIND " + kOrigin + "/" + encoded + "/ listing",
                                "REPORT " + kOrigin + "/" + encoded + "/default/ range",
                                "REPORT " + kOrigin + "/" + encoded + "/default/ open",
                                "PROPFIND " + kOrigin + "/" + encoded + "/default/ etag",
                            }));
  // The credentials are the user name as typed.
  EXPECT_EQ(cal.sent[0].headers.front().value, "Basic " + script_text::base64(user + ":" + kPass));
}

TEST(CalendarSync, TheFirstFallbackThatListsACalendarEndsTheSearch) {
  Calendar cal;
  cal.discovery({});
  cal.on("PROPFIND", kOrigin + "/calendars/", "listing", status(207, multistatus({calendar("/calendars/alice/x/")})));
  cal.sync();
  // Finding a calendar at /calendars/ makes the paths with the user name needless.
  EXPECT_THAT(cal.requests, Not(::testing::Contains(HasSubstr("/calendars/alice/ listing"))));
  EXPECT_THAT(cal.requests, ::testing::Contains("REPORT " + kOrigin + "/calendars/alice/x/ range"));
}

// A range answer without a BEGIN:VEVENT, be it empty or an error page, leads to the open query,
// and if that has no events either, to a listing of the calendar's entries. The first text with
// events is used; failing that, the range answer is kept.
TEST(CalendarSync, TheOpenQueryStandsInForARangeWithoutEvents) {
  Calendar cal;
  cal.discovery({"/cal/alice/a/", "/cal/alice/b/"});
  const std::string emptyRange = multistatus({});
  const std::string open = events("/cal/alice/a/", 1);
  cal.on("REPORT", kOrigin + "/cal/alice/a/", "range", status(207, emptyRange));
  cal.on("REPORT", kOrigin + "/cal/alice/a/", "open", status(207, open));
  // b's open query has nothing either, and nothing is listed: its range answer stays.
  cal.on("REPORT", kOrigin + "/cal/alice/b/", "range", status(500, "<html>error</html>"));
  cal.on("REPORT", kOrigin + "/cal/alice/b/", "open", status(207, multistatus({})));
  // The listing names nothing but the calendar itself, which is left out, so there is no href to
  // fetch.
  cal.on("PROPFIND", kOrigin + "/cal/alice/b/", "etag", status(207, multistatus({propResponse("/cal/alice/b/", "")})));
  const auto calls = cal.sync();
  // The open answer for the first calendar and the range answer, error page though it is, for the
  // second. The 500 does not reach the summary's status.
  const std::string combined = open + "\n" + "<html>error</html>\n";
  EXPECT_THAT(calls, ElementsAre(completed(combined, "status=207 cals=2 raw=1 bytes=" + std::to_string(combined.size()))));
  EXPECT_THAT(cal.requests, Not(::testing::Contains(HasSubstr("/cal/alice/a/ etag"))));
}

TEST(CalendarSync, EventHrefsAreFetchedInMultigetsOfFortyUpToOneHundredSixty) {
  struct Case {
    int listed;
    std::vector<std::string> multigets;
  };
  // 170 listed events are cut to 160, which makes four batches of 40; 41 make one batch of 40 and
  // one of a single href.
  for (const auto& c : {Case{170, {"multiget40", "multiget40", "multiget40", "multiget40"}}, Case{41, {"multiget40", "multiget1"}}}) {
    Calendar cal;
    cal.discovery({"/cal/alice/w/"});
    cal.on("REPORT", kOrigin + "/cal/alice/w/", "range", status(207, multistatus({})));
    // The calendar's own entry, which must be neither fetched nor counted towards the limit.
    std::vector<std::string> listing = {propResponse("/cal/alice/w/", "<D:getetag>\"c\"</D:getetag>")};
    for (int i = 0; i < c.listed; ++i) {
      listing.push_back(propResponse("/cal/alice/w/" + std::to_string(i) + ".ics", "<D:getetag>\"1\"</D:getetag>"));
    }
    cal.on("PROPFIND", kOrigin + "/cal/alice/w/", "etag", status(207, multistatus(listing)));
    std::string combined;
    for (const auto& m : c.multigets) {
      // One marker in each answer, so the raw figure equals the number of batches. Batches of
      // equal size share one entry in the script.
      const std::string part = "<multi>" + m + " BEGIN:VEVENT</multi>";
      cal.on("REPORT", kOrigin + "/cal/alice/w/", m, status(207, part));
    }
    // Each batch answers its own text, so the order shows.
    for (const auto& m : c.multigets) combined += "<multi>" + m + " BEGIN:VEVENT</multi>\n";
    const auto calls = cal.sync();

    std::vector<std::string> asked;
    for (const auto& r : cal.requests) {
      // The kind is what follows the last space of the recorded key.
      if (r.find("multiget") != std::string::npos) asked.push_back(r.substr(r.rfind(' ') + 1));
    }
    EXPECT_EQ(asked, c.multigets);
    ASSERT_EQ(calls.size(), 1u);
    // Each batch brings its own line break, and the joined batches get one more as the calendar's
    // text, hence the extra byte.
    EXPECT_EQ(calls[0], completed(combined + "\n", "status=207 cals=1 raw=" + std::to_string(c.multigets.size()) +
                                                       " bytes=" + std::to_string(combined.size() + 1)));
    // The hrefs go out as the server wrote them, in its order.
    const auto first = *cal.sent.at(cal.sent.size() - c.multigets.size()).body;
    EXPECT_THAT(first, HasSubstr("<D:href>/cal/alice/w/0.ics</D:href><D:href>/cal/alice/w/1.ics</D:href>"));
    EXPECT_THAT(first, Not(HasSubstr("<D:href>/cal/alice/w/</D:href>")));
  }
}

TEST(CalendarSync, ACalendarWhoseRequestsAllFailContributesNothing) {
  Calendar cal;
  cal.discovery({"/cal/alice/dead/"});
  // The range, the open query and the listing all go unanswered. The calendar still counts in the
  // summary, but adds neither text nor a line break, and the run is reported as finished, not as
  // failed.
  EXPECT_THAT(cal.sync(), ElementsAre(completed("", "status=207 cals=1 raw=0 bytes=0")));
}

// At most one run is under way at a time. A request with the credentials of the current run shares
// its result, others queue up in order of arrival, and a queued run is shared by later requests
// with the same credentials. Each message still gets its own page call.
TEST(CalendarSync, ARequestWhileARunGoesOnJoinsItOrWaitsForIt) {
  Calendar cal;
  cal.discovery({"/cal/alice/w/"});
  cal.on("REPORT", kOrigin + "/cal/alice/w/", "range", status(207, events("/cal/alice/w/", 1)));
  const auto message = [&](const std::string& user) {
    cal.app->userContentController({{"type", "syncFeishuCaldav"}, {"user", user}, {"pass", kPass}});
  };
  // Same credentials: the second joins the run going on; other ones wait, joined by their like.
  message(kUser);
  message(kUser);
  message("bob");
  message("bob");
  message("carol");
  // Five messages, yet a single job in the pool: the waiting runs are not handed over before the
  // current one has ended.
  EXPECT_EQ(cal.platform.pool.pending(), 1u);
  cal.platform.pool.runAll();
  cal.platform.queue.runPosted();
  ASSERT_EQ(cal.platform.webView->scripts.size(), 2u);
  EXPECT_EQ(cal.platform.webView->scripts[0], cal.platform.webView->scripts[1]);
  // Principal, home, listing and range, asked once for both of the first two messages.
  EXPECT_EQ(cal.requests.size(), 4u);  // one run
  EXPECT_EQ(cal.platform.pool.pending(), 1u);  // bob's, started once alice's ended

  cal.platform.pool.runAll();
  cal.platform.queue.runPosted();
  // Two more calls, one for each of bob's messages.
  EXPECT_EQ(cal.platform.webView->scripts.size(), 4u);
  // The session is shared between users, so the credentials have to come from each request and not
  // from the session.
  EXPECT_EQ(cal.sent.back().headers.front().value, "Basic " + script_text::base64("bob:" + kPass));
  cal.platform.pool.runAll();
  cal.platform.queue.runPosted();
  // One more for carol, whose run began after bob's.
  EXPECT_EQ(cal.platform.webView->scripts.size(), 5u);
  EXPECT_EQ(cal.platform.pool.pending(), 0u);
  EXPECT_EQ(cal.sessionOptions.size(), 1u);  // one session for all

  // With nothing running, the next request starts at once.
  message(kUser);
  EXPECT_EQ(cal.platform.pool.pending(), 1u);
}

TEST(CalendarSync, TheCombinedTextStopsBeforeTheFirstResultThatWouldPassItsLimit) {
  Calendar cal;
  cal.discovery({"/cal/alice/a/", "/cal/alice/b/", "/cal/alice/c/"});
  // Slightly more than half of the limit, so one such text fits and two do not.
  const std::string big = events("/cal/alice/a/", 1) + std::string(kCombinedTextLimit / 2, ' ');
  cal.on("REPORT", kOrigin + "/cal/alice/a/", "range", status(207, big));
  cal.on("REPORT", kOrigin + "/cal/alice/b/", "range", status(207, big));
  cal.on("REPORT", kOrigin + "/cal/alice/c/", "range", status(207, events("/cal/alice/c/", 1)));
  const auto scripts = cal.sync();
  ASSERT_EQ(scripts.size(), 1u);
  // The second calendar's text is left out whole rather than cut, so no event is torn in half. All
  // three calendars are still counted, while raw and bytes describe what was handed over.
  EXPECT_EQ(scripts[0], completed(big + "\n", "status=207 cals=3 raw=1 bytes=" + std::to_string(big.size() + 1)));
  // Nothing is asked after the result that did not fit.
  EXPECT_EQ(std::count_if(cal.requests.begin(), cal.requests.end(),
                          [](const std::string& r) { return r.find("/cal/alice/c/") != std::string::npos; }),
            0);
}

TEST(CalendarSync, NothingReachesThePageOnceTheControllerIsGoneButTheDebugFileIsWritten) {
  Calendar cal;
  cal.discovery({"/cal/alice/w/"});
  cal.app->userContentController({{"type", "syncFeishuCaldav"}, {"user", kUser}, {"pass", kPass}});
  // Released after the run was queued and before the pool starts it, so the run must not depend on
  // the controller being alive.
  cal.app.reset();
  cal.platform.pool.runAll();
  cal.platform.queue.runPosted();  // the page call finds no controller
  EXPECT_THAT(cal.debugText(), HasSubstr("status=207 cals=1"));
}

TEST(CalendarSync, TheDebugFileIsPrivateAndHoldsNoCredentials) {
  Calendar cal;
  cal.discovery({"/cal/alice/w/"});
  cal.sync();
  const auto folder = cal.debugFile().parent_path();
  struct stat info {};
  // lstat looks at the entry itself, so a link to a private folder would not pass for one.
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(cal.debugFile().c_str(), &info), 0);
  // Group and others get no rights at all; the owner's own bits are left open here.
  EXPECT_EQ(info.st_mode & 0077, 0u);
  const auto text = cal.debugText();
  EXPECT_THAT(text, Not(HasSubstr(kPass)));
  // The encoded form is checked as well, since it can be turned back into the password by anyone
  // who reads it.
  EXPECT_THAT(text, Not(HasSubstr(script_text::base64(kUser + ":" + kPass))));
  // Only the debug file is left in the folder: the temporary one was renamed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST(CalendarSync, AFolderThatIsALinkIsRefusedAndTheRunStillEnds) {
  Calendar cal;
  cal.discovery({"/cal/alice/w/"});
  const auto elsewhere = cal.runtime.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directories(cal.platform.app.runtime);
  // The link stands where the debug folder belongs. Following it would let whoever placed it
  // decide where the file is written.
  std::filesystem::create_directory_symlink(elsewhere, cal.platform.app.runtime / "moku");
  // The refused folder costs the debug file alone; the page still gets its call.
  EXPECT_EQ(cal.sync().size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST(CalendarSync, AnOpenFolderOfOursIsClosedBeforeWriting) {
  Calendar cal;
  cal.discovery({"/cal/alice/w/"});
  const auto folder = cal.platform.app.runtime / "moku";
  std::filesystem::create_directories(folder);
  // Readable by everyone, as a folder made under a common umask would be.
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  cal.sync();
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // An existing folder is narrowed to its owner instead of being refused, and the file is then
  // written into it as usual.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_THAT(cal.debugText(), HasSubstr("firstCal="));
}

}  // namespace
}  // namespace moku
