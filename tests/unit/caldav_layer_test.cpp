/*
 * Checks CaldavLayer, which sends one CalDAV request at a time for its caller and returns the
 * answer's text, or none, writing the HTTP status to an optional slot. The first tests run it over
 * a scripted session that records what it was given, so the built request can be read back. The
 * later ones run it over a curl session against servers on loopback, where the wire order of
 * headers, redirects, stalls and size limits show. The thread tying both halves together is the
 * origin given at construction: the Authorization header may travel to that origin and nowhere
 * else, on the first request and on every redirect hop.
 */
#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "caldav/caldav_layer.h"
#include "fake_url_session.h"
#include "loopback_http_server.h"
#include "net/curl_url_session.h"

namespace moku {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::CannedResponse;
using testing::FakeUrlSession;
using testing::LoopbackHttpServer;
using testing::ReceivedRequest;

// Written without a trailing slash, so each test appends a path that starts with one.
const std::string kOrigin = "https://cal.example.com";
// The finished header value. The layer passes it on whole and knows nothing of user names or
// passwords.
const std::string kAuth = "Basic dTpw";

// The layer over a scripted session that answers every request at once.
struct FakeLayer {
  // The session factory runs when the layer first needs a session, not during construction, so the
  // lambda may write to members through `this` later on.
  explicit FakeLayer(std::function<net::Response(const net::Request&)> answer =
                         [](const net::Request&) { return net::Response{net::Failure::None, 207, {}, "<ok/>", ""}; })
      : layer(kOrigin, [this, answer] {
          ++sessionsMade;
          auto made = std::make_unique<FakeUrlSession>();
          made->responder = answer;
          // The layer takes ownership of the session. This raw pointer just looks into it and
          // stays null until a first request has made the session, so sent() must follow a
          // request.
          session = made.get();
          return made;
        }) {}
  net::Request sent(std::size_t i = 0) const { return session->request(i); }

  std::atomic<int> sessionsMade = 0;
  FakeUrlSession* session = nullptr;
  // Declared last so that the counter and the pointer its factory writes to are initialised before
  // it and outlive it.
  CaldavLayer layer;
};

// Keeps order and repeats, so a matcher on the result also catches a header that moved or was sent
// twice.
std::vector<std::string> names(const std::vector<net::Header>& headers) {
  std::vector<std::string> out;
  for (const auto& h : headers) out.push_back(h.name);
  return out;
}

// The two constants are the defaults of two members that can be changed for each layer, which the
// later tests use to shorten their waits. The wait is two seconds longer than the request timeout,
// so by default a stalled request ends by itself before its caller gives up.
TEST(CaldavLayer, TheLimitsAreTwelveAndFourteenSeconds) {
  EXPECT_EQ(CaldavLayer::kRequestTimeout, 12s);
  EXPECT_EQ(CaldavLayer::kWaitLimit, 14s);
  FakeLayer fake;
  EXPECT_EQ(fake.layer.requestTimeout, 12s);
  EXPECT_EQ(fake.layer.waitLimit, 14s);
}

TEST(CaldavLayer, BuildsTheRequestWithItsHeadersInOrder) {
  FakeLayer fake;
  std::int64_t status = -1;
  EXPECT_EQ(fake.layer.caldavRequest(kOrigin + "/", "PROPFIND", "0", kAuth, "<propfind/>", &status), "<ok/>");
  EXPECT_EQ(status, 207);
  const auto first = fake.sent(0);
  EXPECT_EQ(first.method, "PROPFIND");
  EXPECT_EQ(first.url, kOrigin + "/");
  EXPECT_EQ(first.timeout, 12s);
  EXPECT_EQ(first.body, "<propfind/>");
  EXPECT_TRUE(first.followRedirects);
  // Checks just that a redirect handler is attached. What the handler makes of a hop is tested on
  // the delegate further down.
  EXPECT_TRUE(first.onRedirect);
  EXPECT_THAT(first.headers, ElementsAre(net::Header{"Authorization", kAuth}, net::Header{"Depth", "0"},
                                         net::Header{"Content-Type", "application/xml; charset=utf-8"},
                                         net::Header{"User-Agent", "MokuPet/1.2 CalDAV"}));

  // No depth, no authorization, no body: only the two fixed headers.
  fake.layer.caldavRequest(kOrigin + "/c/", "REPORT", std::nullopt, std::nullopt, std::nullopt);
  // The status slot was left out of this call too, so a caller that does not care for the status
  // may omit it.
  const auto bare = fake.sent(1);
  EXPECT_EQ(bare.method, "REPORT");
  EXPECT_EQ(bare.body, std::nullopt);
  EXPECT_THAT(names(bare.headers), ElementsAre("Content-Type", "User-Agent"));
}

// An origin is scheme, host and port together. The host compares without regard to case and a
// missing port equals 443 for https, so the first four cases differ only in writing up to the
// plain http one. Another port, a sibling host, or a host that merely begins with the origin's
// text is another origin.
TEST(CaldavLayer, AuthorizationGoesOnlyToTheCaldavOrigin) {
  struct Case {
    std::string url;
    bool authorized;
  };
  const std::vector<Case> cases = {
      {kOrigin + "/principals/", true},           {"https://CAL.Example.COM/x", true},
      {"https://cal.example.com:443/x", true},    {"http://cal.example.com/x", false},
      {"https://cal.example.com:8443/x", false},  {"https://other.example.com/x", false},
      {"https://cal.example.com.evil.test/", false},
  };
  FakeLayer fake;
  // Each call sends exactly one request, so the case's index is also the index of its recorded
  // request.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    fake.layer.caldavRequest(cases[i].url, "PROPFIND", "1", kAuth, "<b/>");
    const auto headers = names(fake.sent(i).headers);
    // Authorization comes first when present, so looking at the front is enough. Content-Type and
    // User-Agent are sent in any case, which keeps front() valid; with Depth that makes three
    // headers, or four with credentials.
    EXPECT_EQ(headers.front() == "Authorization", cases[i].authorized) << cases[i].url;
    EXPECT_EQ(headers.size(), cases[i].authorized ? 4u : 3u) << cases[i].url;
  }
}

TEST(CaldavLayer, AUrlThatDoesNotParseIsPercentEncodedOnce) {
  FakeLayer fake;
  std::int64_t status = -1;
  EXPECT_EQ(fake.layer.caldavRequest(kOrigin + "/calendars/a b/日历/", "PROPFIND", "1", kAuth, "<b/>", &status), "<ok/>");
  // The space becomes %20 and the two Chinese characters, three UTF-8 bytes each, become six
  // escapes. The slashes and the scheme stay as they are.
  EXPECT_EQ(fake.sent(0).url, kOrigin + "/calendars/a%20b/%E6%97%A5%E5%8E%86/");
  EXPECT_EQ(fake.sent(0).headers.front().name, "Authorization");  // still the origin
  EXPECT_EQ(status, 207);

  // Absent or hopeless: no request, the status slot untouched.
  status = -1;
  EXPECT_EQ(fake.layer.caldavRequest("", "PROPFIND", "0", kAuth, "<b/>", &status), std::nullopt);
  EXPECT_EQ(fake.layer.caldavRequest("no scheme at all", "PROPFIND", "0", kAuth, "<b/>", &status), std::nullopt);
  EXPECT_EQ(status, -1);
  // Still the one request from the first half, so neither hopeless URL reached the session.
  EXPECT_EQ(fake.session->count(), 1u);
}

// Text comes back when the transfer succeeded and the body is valid UTF-8, whatever the HTTP
// status: a 401 or 500 page is an answer too, and an empty body is an empty text rather than none.
// The status is written in every row, even next to a missing text. The lone byte at the end of
// "caf\xe9" is what makes that body invalid UTF-8.
TEST(CaldavLayer, AnswersAndStatusesByTheFailureTable) {
  struct Case {
    net::Response response;
    std::optional<std::string> text;
    std::int64_t status;
  };
  const std::vector<Case> cases = {
      {{net::Failure::None, 207, {}, "<multistatus/>", ""}, "<multistatus/>", 207},
      {{net::Failure::None, 207, {}, "", ""}, "", 207},
      {{net::Failure::None, 401, {}, "<html>no</html>", ""}, "<html>no</html>", 401},
      {{net::Failure::None, 500, {}, "会议", ""}, "会议", 500},
      {{net::Failure::None, 200, {}, "caf\xe9", ""}, std::nullopt, 200},
      {{net::Failure::Transport, 0, {}, "", ""}, std::nullopt, 0},
      {{net::Failure::Timeout, 200, {}, "partial", ""}, std::nullopt, 200},
      {{net::Failure::SchemeRefused, 302, {}, "", ""}, std::nullopt, 302},
  };
  for (const auto& c : cases) {
    // A fresh layer for each row. The lambda holds the row by reference, which works because the
    // table outlives the layer.
    FakeLayer fake([&c](const net::Request&) { return c.response; });
    // Starts at -1, a value no row expects, so a status of 0 proves that the slot was written.
    std::int64_t status = -1;
    EXPECT_EQ(fake.layer.caldavRequest(kOrigin + "/", "PROPFIND", "0", kAuth, "<b/>", &status), c.text);
    EXPECT_EQ(status, c.status);
  }
}

TEST(CaldavLayer, TheSessionIsMadeOnceWhenManyWorkersArriveTogether) {
  FakeLayer fake;
  EXPECT_EQ(fake.sessionsMade, 0);  // nothing before the first request
  constexpr int kWorkers = 8;
  // The latch holds every worker until all eight have arrived, so their first requests compete to
  // create the session.
  std::latch start(kWorkers);
  std::atomic<int> answered = 0;
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&] {
      start.arrive_and_wait();
      // An absent answer compares unequal to the text, so a failed request is simply not counted.
      if (fake.layer.caldavRequest(kOrigin + "/", "PROPFIND", "0", kAuth, "<b/>") == "<ok/>") ++answered;
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(fake.sessionsMade, 1);
  EXPECT_EQ(answered, kWorkers);
  // All eight requests went through the single session, so no worker talked to one that was later
  // thrown away.
  EXPECT_EQ(fake.session->count(), static_cast<std::size_t>(kWorkers));
}

// The delegate is handed the first request and the target, not the previous hop. Method, body,
// timeout and headers are copied over, and the one thing that depends on the target is whether
// Authorization stays.
TEST(MokuCaldavSessionDelegate, EveryHopIsTheFirstRequestOnTheTarget) {
  const MokuCaldavSessionDelegate delegate{kOrigin};
  net::Request first;
  first.method = "REPORT";
  first.url = kOrigin + "/a/";
  first.body = "<q/>";
  first.timeout = 12s;
  first.headers = {{"Authorization", kAuth}, {"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}};

  // The host differs in case alone, so this is the same origin and the credentials stay. The
  // target's spelling is kept in the URL.
  const auto same = delegate.willPerformHttpRedirection(first, "https://CAL.example.com/b/");
  EXPECT_EQ(same.url, "https://CAL.example.com/b/");
  EXPECT_EQ(same.method, "REPORT");
  EXPECT_EQ(same.body, "<q/>");
  EXPECT_EQ(same.timeout, 12s);
  EXPECT_EQ(same.headers, first.headers);

  // Same host but plain http, hence another origin: Authorization goes, and the remaining headers
  // and the body stay.
  const auto away = delegate.willPerformHttpRedirection(first, "http://cal.example.com/b/");
  EXPECT_THAT(names(away.headers), ElementsAre("Depth", "Content-Type"));
  EXPECT_EQ(away.body, "<q/>");
}

// The layer over the real HTTP layer, against servers on loopback.
struct RealLayer {
  // The factory makes a curl session that keeps cookies, the same option the calendar tests find
  // in the app's own session.
  explicit RealLayer(std::string origin)
      : layer(std::move(origin), [] { return net::makeCurlSession({.keepCookies = true}); }) {}
  CaldavLayer layer;
};

// Lists the names in the order in which the server holds them, so both additions and reorderings
// by the HTTP layer show.
std::vector<std::string> headerNames(const ReceivedRequest& r) {
  std::vector<std::string> out;
  for (const auto& [name, value] : r.headers) out.push_back(name);
  return out;
}

TEST(CaldavLayer, OnTheWireExactlyTheseHeaders) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return CannedResponse::status(207, "<multistatus/>"); });
  RealLayer real(server.origin());
  std::int64_t status = 0;
  EXPECT_EQ(real.layer.caldavRequest(server.origin() + "/a b/", "PROPFIND", "0", kAuth, "<propfind/>", &status),
            "<multistatus/>");
  EXPECT_EQ(status, 207);
  real.layer.caldavRequest(server.origin() + "/c/", "REPORT", std::nullopt, std::nullopt, std::nullopt);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "PROPFIND");
  // The URL with a space does not parse, so it was encoded before it was sent; the target shows
  // that curl did not encode it a second time.
  EXPECT_EQ(requests[0].target, "/a%20b/");
  EXPECT_EQ(requests[0].body, "<propfind/>");
  // Host and Content-Length come from the HTTP layer, the other four from CaldavLayer. An exact
  // list also proves the absence of headers that curl adds on its own, such as Accept.
  EXPECT_THAT(headerNames(requests[0]),
              ElementsAre("Host", "Authorization", "Depth", "Content-Type", "User-Agent", "Content-Length"));
  EXPECT_EQ(requests[0].header("Authorization"), kAuth);
  EXPECT_EQ(requests[0].header("Depth"), "0");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/xml; charset=utf-8");
  EXPECT_EQ(requests[0].header("User-Agent"), "MokuPet/1.2 CalDAV");
  EXPECT_EQ(requests[1].method, "REPORT");
  // Without a body there is no Content-Length either.
  EXPECT_THAT(headerNames(requests[1]), ElementsAre("Host", "Content-Type", "User-Agent"));
}

// HTTP clients commonly turn a redirected request into a GET without a body, above all after a
// 303. A CalDAV query must keep its method and body to mean anything, so the chain runs through
// 301, 302, 303 and 307 and expects the same request at every stop.
TEST(CaldavLayer, RedirectsResendTheFirstRequestAndKeepCredentialsOnTheOrigin) {
  // Constructed before the redirecting server, whose handler holds it by reference and asks for
  // its origin.
  LoopbackHttpServer other([](const ReceivedRequest&) { return CannedResponse::status(207, "<elsewhere/>"); });
  LoopbackHttpServer server([&](const ReceivedRequest& r) {
    if (r.target == "/start") return CannedResponse::status(301, "", {{"Location", "/moved"}});
    if (r.target == "/moved") return CannedResponse::status(302, "", {{"Location", "/seen"}});
    if (r.target == "/seen") return CannedResponse::status(303, "", {{"Location", "/temp"}});
    // Both servers listen on loopback but on different ports, so this last hop leaves the origin.
    if (r.target == "/temp") return CannedResponse::status(307, "", {{"Location", other.origin() + "/away"}});
    return CannedResponse::status(207, "<home/>");
  });
  RealLayer real(server.origin());

  std::int64_t status = 0;
  EXPECT_EQ(real.layer.caldavRequest(server.origin() + "/start", "PROPFIND", "1", kAuth, "<body/>", &status),
            "<elsewhere/>");
  EXPECT_EQ(status, 207);
  const auto onOrigin = server.requests();
  // One request each for /start, /moved, /seen and /temp; the fifth one went to the other server.
  ASSERT_EQ(onOrigin.size(), 4u);
  for (const auto& r : onOrigin) {
    EXPECT_EQ(r.method, "PROPFIND") << r.target;
    EXPECT_EQ(r.body, "<body/>") << r.target;
    EXPECT_EQ(r.header("Depth"), "1") << r.target;
    EXPECT_EQ(r.header("Authorization"), kAuth) << r.target;
  }
  const auto away = other.requests().at(0);
  EXPECT_EQ(away.target, "/away");
  EXPECT_EQ(away.method, "PROPFIND");
  EXPECT_EQ(away.body, "<body/>");
  EXPECT_EQ(away.header("Depth"), "1");
  // The one header lost on the way; Depth and User-Agent still arrive.
  EXPECT_FALSE(away.header("Authorization"));
  EXPECT_EQ(away.header("User-Agent"), "MokuPet/1.2 CalDAV");
}

TEST(CaldavLayer, AHopBackToTheOriginIsBuiltFromTheFirstRequestAgain) {
  // Each server must name the other in its redirect, so this is filled in once both are running.
  // It has to be set before the first request, because the handler reads it then.
  std::string otherOrigin;
  LoopbackHttpServer server([&](const ReceivedRequest& r) {
    if (r.target == "/final") return CannedResponse::status(207, "<final/>");
    return CannedResponse::status(307, "", {{"Location", otherOrigin + "/x"}});
  });
  const std::string origin = server.origin();
  LoopbackHttpServer other([&](const ReceivedRequest&) {
    return CannedResponse::status(302, "", {{"Location", origin + "/final"}});
  });
  otherOrigin = other.origin();
  RealLayer real(origin);
  EXPECT_EQ(real.layer.caldavRequest(origin + "/start", "REPORT", "1", kAuth, "<q/>"), "<final/>");
  EXPECT_FALSE(other.requests().at(0).header("Authorization"));
  // Index 0 was /start. The hop before this one had no Authorization, so finding it here shows
  // that hops are built from the first request and not from the previous hop, which would have
  // lost it for good.
  const auto final = server.requests().at(1);
  EXPECT_EQ(final.target, "/final");
  EXPECT_EQ(final.method, "REPORT");
  EXPECT_EQ(final.header("Authorization"), kAuth);
  EXPECT_EQ(final.body, "<q/>");
}

TEST(CaldavLayer, AWaitThatRunsOutGivesNoneAndZeroAndTheLateEndIsHarmless) {
  LoopbackHttpServer server([](const ReceivedRequest& r) {
    if (r.target == "/slow") return CannedResponse::hangForever();
    return CannedResponse::status(207, "<fine/>");
  });
  RealLayer real(server.origin());
  // Far below the request timeout, which stays at 12 seconds, so it is the caller's wait that runs
  // out while the transfer is still open.
  real.layer.waitLimit = 200ms;
  std::int64_t status = -1;
  EXPECT_EQ(real.layer.caldavRequest(server.origin() + "/slow", "PROPFIND", "0", kAuth, "<b/>", &status), std::nullopt);
  // The slot is written with 0, unlike for a URL that never becomes a request, where it keeps its
  // old value.
  EXPECT_EQ(status, 0);
  // The session still serves the next request while the abandoned one ends.
  real.layer.waitLimit = 20s;
  // This wait is longer than the request timeout, so a session blocked by the abandoned transfer
  // would show up as a missing answer here.
  EXPECT_EQ(real.layer.caldavRequest(server.origin() + "/next", "PROPFIND", "0", kAuth, "<b/>", &status), "<fine/>");
  EXPECT_EQ(status, 207);
}

TEST(CaldavLayer, AStalledServerEndsAsATransportFailureBeforeTheWaitDoes) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return CannedResponse::hangForever(); });
  RealLayer real(server.origin());
  // The reverse of the test before: the wait stays at 14 seconds, so the request's own timeout
  // ends it.
  real.layer.requestTimeout = 200ms;
  std::int64_t status = -1;
  EXPECT_EQ(real.layer.caldavRequest(server.origin() + "/", "PROPFIND", "0", kAuth, "<b/>", &status), std::nullopt);
  // No status line ever arrived, so there is no status to report.
  EXPECT_EQ(status, 0);
  // A timed out request is not sent again.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(CaldavLayer, AnAnswerOverTheLimitIsNoAnswerButItsStatusIsWritten) {
  LoopbackHttpServer server([](const ReceivedRequest& r) {
    // The body never ends, so this returns promptly just because the layer stops reading once the
    // limit is passed. The head came before that, which is why its 207 is known.
    if (r.target == "/endless") return CannedResponse::endlessBody(207);
    return CannedResponse::status(207, std::string(CaldavLayer::kAnswerLimit, 'a'));
  });
  RealLayer real(server.origin());
  std::int64_t status = -1;
  EXPECT_EQ(real.layer.caldavRequest(server.origin() + "/endless", "REPORT", "1", kAuth, "<b/>", &status), std::nullopt);
  EXPECT_EQ(status, 207);
  // Exactly the limit is still an answer.
  const auto whole = real.layer.caldavRequest(server.origin() + "/full", "REPORT", "1", kAuth, "<b/>", &status);
  ASSERT_TRUE(whole);
  // The limit is inclusive: kAnswerLimit bytes pass, and the cut begins with the next one.
  EXPECT_EQ(whole->size(), CaldavLayer::kAnswerLimit);
}

TEST(CaldavLayer, AnAnswerThatStallsAfterItsHeadTellsTheStatusThatCame) {
  LoopbackHttpServer server([](const ReceivedRequest&) {
    // The head promises 50 bytes and two follow, so the body stays incomplete until the request
    // timeout. The text is dropped rather than returned in part, while the 401 is kept, so a
    // caller can still tell rejected credentials from a dead server.
    return CannedResponse::rawBytes("HTTP/1.1 401 Unauthorized\r\nContent-Length: 50\r\n\r\n<h").thenStall();
  });
  RealLayer real(server.origin());
  real.layer.requestTimeout = 300ms;
  std::int64_t status = -1;
  EXPECT_EQ(real.layer.caldavRequest(server.origin() + "/", "PROPFIND", "0", kAuth, "<b/>", &status), std::nullopt);
  EXPECT_EQ(status, 401);
}

}  // namespace
}  // namespace moku
