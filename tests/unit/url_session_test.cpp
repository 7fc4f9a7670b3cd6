/*
 * Drives sessions made by makeCurlSession() against loopback servers and checks both ends: the
 * Response handed to the caller and the requests the server recorded. A server's handler chooses a
 * canned answer, often by request target, so one server can play several roles in a redirect
 * chain. fetch() turns the callback interface into a blocking call, while the tests of cancelling,
 * concurrency and session destruction call start() themselves. The Url tests check parseUrl() and
 * sameOrigin() alone, without a server.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "loopback_http_server.h"
#include "net/curl_url_session.h"
#include "net/url.h"
#include "temp_folder.h"

namespace moku::net {
namespace {

using moku::testing::CannedResponse;
using moku::testing::LoopbackHttpServer;
using moku::testing::ReceivedRequest;
using namespace std::chrono_literals;

// Starts a request and waits for its one answer.
Response fetch(UrlSession& session, Request request) {
  std::promise<Response> done;
  auto answer = done.get_future();
  // The callback refers to the local promise, which stays alive because get() below blocks until
  // the answer is in, even after the 20 s check has recorded a failure. A second answer would make
  // set_value() throw.
  session.start(std::move(request), [&done](Response r) { done.set_value(std::move(r)); });
  EXPECT_EQ(answer.wait_for(20s), std::future_status::ready);
  return answer.get();
}

Request get(const std::string& url) {
  Request r;
  r.url = url;
  return r;
}

TEST(UrlSession, SendsExactlyTheCallersHeadersInOrderAndReadsTheAnswer) {
  LoopbackHttpServer server([](const ReceivedRequest&) {
    return CannedResponse::status(201, "hello", {{"X-Reply", "yes"}});
  });
  auto session = makeCurlSession({});
  Request request = get(server.origin() + "/a?b=c");
  request.method = "POST";
  // Deliberately not in alphabetical order, so a session that sorted its headers would be noticed.
  request.headers = {{"Zeta", "1"}, {"Alpha", "2"}};
  request.body = "payload";
  const Response r = fetch(*session, request);

  EXPECT_EQ(r.failure, Failure::None);
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.body, "hello");
  // Only looks for the one header, since the server may add others of its own.
  EXPECT_NE(std::find(r.headers.begin(), r.headers.end(), Header{"X-Reply", "yes"}), r.headers.end());

  const auto seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/a?b=c");
  EXPECT_EQ(seen.body, "payload");
  // The list is compared whole and in order, so a User-Agent, Accept or Content-Type added by
  // libcurl would fail the test.
  std::vector<std::string> names;
  for (const auto& [n, v] : seen.headers) names.push_back(n);
  // Host and Content-Length are the protocol's; nothing else of libcurl's own.
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Zeta", "Alpha", "Content-Length"}));
}

TEST(UrlSession, MethodIsSentAsGivenWithOrWithoutBody) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return CannedResponse::status(204); });
  auto session = makeCurlSession({});
  struct Case {
    std::string method;
    std::optional<std::string> body;
  };
  // The lower-case "get" with a body shows that the method is neither upper-cased nor turned into
  // POST because there is something to send.
  for (const Case& c : {Case{"get", "x=1"}, Case{"GET", std::nullopt}, Case{"PROPFIND", "<a/>"}, Case{"DELETE", std::nullopt},
                        Case{"HEAD", std::nullopt}}) {
    Request request = get(server.origin() + "/");
    request.method = c.method;
    request.body = c.body;
    EXPECT_EQ(fetch(*session, request).status, 204) << c.method;
    const auto seen = server.requests().back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.body, c.body.value_or(""));
    // An absent body and an empty one look the same in seen.body; the presence of Content-Length
    // tells whether a body was sent at all.
    EXPECT_EQ(seen.header("Content-Length").has_value(), c.body.has_value()) << c.method;
  }
}

TEST(UrlSession, ANonAnsweringServerTimesOutOnceAndACancelledTaskAnswersOnce) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return CannedResponse::hangForever(); });
  auto session = makeCurlSession({});

  Request request = get(server.origin() + "/slow");
  request.timeout = 300ms;
  std::atomic<int> answers = 0;
  std::promise<Response> timedOut;
  session->start(request, [&](Response r) {
    // Only the first answer fulfils the promise. A repeated one is counted instead of throwing,
    // and the total at the end of the test reveals it.
    if (++answers == 1) timedOut.set_value(std::move(r));
  });
  auto f = timedOut.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(f.get().failure, Failure::Timeout);

  // Long enough that the cancel, not the timeout, ends this request.
  request.timeout = 60s;
  std::promise<Response> cancelled;
  auto task = session->start(request, [&](Response r) {
    ++answers;
    cancelled.set_value(std::move(r));
  });
  // The count includes the request that timed out, so two means the second has reached the server
  // and cancel() hits a request in flight.
  ASSERT_TRUE(server.waitForRequests(2, 10s));
  task->cancel();
  auto c = cancelled.get_future();
  ASSERT_EQ(c.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(c.get().failure, Failure::Cancelled);
  task->cancel();  // again: no second answer
  // Gives a stray extra answer time to arrive. The expected total is one timeout plus one
  // cancellation.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(answers, 2);
}

TEST(UrlSession, TransportFailuresAndRefusedUrls) {
  LoopbackHttpServer server([](const ReceivedRequest& r) {
    if (r.target == "/close") return CannedResponse::closeConnection();
    // Announces 10 bytes but sends the 5 of "short", so the body ends early.
    return CannedResponse::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort");
  });
  auto session = makeCurlSession({});
  EXPECT_EQ(fetch(*session, get(server.origin() + "/close")).failure, Failure::Transport);
  const Response truncated = fetch(*session, get(server.origin() + "/truncated"));
  EXPECT_EQ(truncated.failure, Failure::Transport);
  // A transport failure halfway still hands over the status and the bytes that came before it.
  EXPECT_EQ(truncated.status, 200);
  EXPECT_EQ(truncated.body, "short");

  // A well-formed URL with another scheme and a text that is no URL at all are told apart by their
  // failure.
  EXPECT_EQ(fetch(*session, get("file:///etc/passwd")).failure, Failure::SchemeRefused);
  EXPECT_EQ(fetch(*session, get("gopher://127.0.0.1/")).failure, Failure::SchemeRefused);
  EXPECT_EQ(fetch(*session, get("not a url")).failure, Failure::InvalidUrl);

  // Nobody listens on this port any more.
  std::string closedOrigin;
  {
    // The server lives only in this block; its origin is copied out so it can be tried after the
    // server is gone.
    LoopbackHttpServer gone([](const ReceivedRequest&) { return CannedResponse::status(200); });
    closedOrigin = gone.origin();
  }
  EXPECT_EQ(fetch(*session, get(closedOrigin + "/")).failure, Failure::Transport);
}

TEST(UrlSession, RedirectsFollowTheDefaultRuleOnlyToHttp) {
  // Declared before the server below, whose handler captures it by reference for its origin.
  LoopbackHttpServer other([](const ReceivedRequest&) { return CannedResponse::status(200, "other"); });
  LoopbackHttpServer server([&](const ReceivedRequest& r) {
    if (r.target == "/to-ftp") return CannedResponse::status(302, "", {{"Location", "ftp://127.0.0.1/x"}});
    if (r.target == "/to-other") return CannedResponse::status(307, "", {{"Location", other.origin() + "/landed"}});
    if (r.target == "/see-other") return CannedResponse::status(303, "", {{"Location", "/final"}});
    return CannedResponse::status(200, "final");
  });
  auto session = makeCurlSession({});

  // The 303 turns this POST into a GET for /final. The response carries the final URL rather than
  // the one asked for.
  Request post = get(server.origin() + "/see-other");
  post.method = "POST";
  post.body = "b";
  post.headers = {{"Authorization", "Basic x"}, {"Content-Type", "text/plain"}};
  const Response seeOther = fetch(*session, post);
  EXPECT_EQ(seeOther.body, "final");
  EXPECT_EQ(seeOther.url, server.origin() + "/final");
  EXPECT_EQ(server.requests().back().method, "GET");
  EXPECT_EQ(server.requests().back().header("Authorization"), "Basic x");  // same origin keeps it

  // Same method, body and headers as before; only the target changes, so the lost Authorization is
  // due to the other origin.
  post.url = server.origin() + "/to-other";
  const Response moved = fetch(*session, post);
  EXPECT_EQ(moved.body, "other");
  EXPECT_EQ(other.requests().back().method, "POST");  // 307 keeps method and body
  EXPECT_EQ(other.requests().back().body, "b");
  EXPECT_FALSE(other.requests().back().header("Authorization"));  // not to another origin

  // A redirect to a refused scheme is a failure of its own, not a 302 handed back as the answer.
  EXPECT_EQ(fetch(*session, get(server.origin() + "/to-ftp")).failure, Failure::SchemeRefused);

  Request noFollow = get(server.origin() + "/to-other");
  noFollow.followRedirects = false;
  const Response as = fetch(*session, noFollow);
  // With following switched off, the redirect itself is the answer and does not count as a
  // failure.
  EXPECT_EQ(as.status, 307);
  EXPECT_EQ(as.failure, Failure::None);
}

TEST(UrlSession, ACustomRedirectRuleBuildsEveryHopFromTheFirstRequest) {
  LoopbackHttpServer server([](const ReceivedRequest& r) {
    if (r.target == "/1") return CannedResponse::status(301, "", {{"Location", "/2"}});
    if (r.target == "/2") return CannedResponse::status(302, "", {{"Location", "/3"}});
    return CannedResponse::status(207, "done");
  });
  auto session = makeCurlSession({});
  std::vector<std::pair<std::string, long>> hops;
  Request first = get(server.origin() + "/1");
  first.method = "PROPFIND";
  first.headers = {{"Depth", "1"}};
  first.body = "<x/>";
  // The rule receives the request to build from, the target and the redirect's status. Returning a
  // copy with only the URL replaced keeps PROPFIND, Depth and the body on each hop.
  first.onRedirect = [&](const Request& original, const std::string& target, long status) {
    hops.emplace_back(target, status);
    Request next = original;
    next.url = target;
    return std::optional<Request>(next);
  };
  const Response r = fetch(*session, first);
  EXPECT_EQ(r.status, 207);
  ASSERT_EQ(hops.size(), 2u);
  // The Location header was the relative "/2"; the rule is given it already resolved against the
  // server's origin.
  EXPECT_EQ(hops[0], std::make_pair(server.origin() + "/2", 301L));
  EXPECT_EQ(hops[1], std::make_pair(server.origin() + "/3", 302L));
  for (const auto& seen : server.requests()) {
    EXPECT_EQ(seen.method, "PROPFIND");
    EXPECT_EQ(seen.body, "<x/>");
    EXPECT_EQ(seen.header("Depth"), "1");
  }

  // An empty optional stops the chain, and the 301 becomes the final answer.
  first.onRedirect = [](const Request&, const std::string&, long) { return std::optional<Request>(); };
  EXPECT_EQ(fetch(*session, first).status, 301);
}

TEST(UrlSession, CookiesStayInMemoryForTheSessionOnlyWhenAsked) {
  LoopbackHttpServer server([](const ReceivedRequest& r) {
    if (r.target == "/set") return CannedResponse::status(200, "", {{"Set-Cookie", "k=v; Path=/"}});
    // Echoes the Cookie header as the body, so the test can read what the client sent from the
    // response alone.
    return CannedResponse::status(200, r.header("Cookie").value_or("none"));
  });
  auto keeping = makeCurlSession({.keepCookies = true});
  fetch(*keeping, get(server.origin() + "/set"));
  EXPECT_EQ(fetch(*keeping, get(server.origin() + "/echo")).body, "k=v");
  // This session keeps cookies too but starts with none, which shows that the store belongs to one
  // session and is not shared.
  auto fresh = makeCurlSession({.keepCookies = true});
  EXPECT_EQ(fetch(*fresh, get(server.origin() + "/echo")).body, "none");
  auto forgetting = makeCurlSession({.keepCookies = false});
  fetch(*forgetting, get(server.origin() + "/set"));
  EXPECT_EQ(fetch(*forgetting, get(server.origin() + "/echo")).body, "none");
}

TEST(UrlSession, SavesTheBodyToAFileInsteadOfMemory) {
  // 3,145,735 bytes: enough to arrive in many pieces, with an odd remainder so that a lost tail
  // would show in the comparison.
  const std::string big(3 * 1024 * 1024 + 7, 'z');
  LoopbackHttpServer server([&](const ReceivedRequest&) { return CannedResponse::status(200, big); });
  moku::testing::TempFolder folder;
  auto session = makeCurlSession({});
  Request request = get(server.origin() + "/file");
  request.saveTo = folder.path() / "download";
  const Response r = fetch(*session, request);
  EXPECT_EQ(r.failure, Failure::None);
  EXPECT_TRUE(r.body.empty());
  std::ifstream in(folder.path() / "download", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), big);

  // The session does not create missing parent folders; it reports that the body could not be
  // saved.
  request.saveTo = folder.path() / "no-such-folder" / "download";
  EXPECT_EQ(fetch(*session, request).failure, Failure::SaveFailed);
}

TEST(UrlSession, AHundredRequestsAtOnceAllAnswerOnceOffTheCallersThread) {
  LoopbackHttpServer server([](const ReceivedRequest& r) { return CannedResponse::status(200, r.target); });
  auto session = makeCurlSession({});
  std::mutex mutex;
  std::vector<std::string> bodies;
  std::atomic<int> onCallerThread = 0;
  std::promise<void> all;
  const auto caller = std::this_thread::get_id();
  for (int i = 0; i < 100; ++i) {
    session->start(get(server.origin() + "/" + std::to_string(i)), [&](Response r) {
      if (std::this_thread::get_id() == caller) ++onCallerThread;
      // Callbacks run off the caller's thread, so the list is guarded. The one that brings it to
      // 100 fulfils the promise, once.
      std::lock_guard lock(mutex);
      bodies.push_back(r.body);
      if (bodies.size() == 100) all.set_value();
    });
  }
  ASSERT_EQ(all.get_future().wait_for(30s), std::future_status::ready);
  // unique() only drops equal neighbours, hence the sort. The bodies are the targets "/0" to
  // "/99", so 100 distinct ones mean that no request was answered twice in another's place.
  std::sort(bodies.begin(), bodies.end());
  EXPECT_EQ(std::unique(bodies.begin(), bodies.end()), bodies.end());
  EXPECT_EQ(onCallerThread, 0);
}

TEST(UrlSession, DestroyingTheSessionAnswersWhatStillRuns) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return CannedResponse::hangForever(); });
  std::shared_ptr<Task> task;
  std::atomic<int> cancelled = 0;
  {
    auto session = makeCurlSession({});
    task = session->start(get(server.origin() + "/"), [&](Response r) {
      if (r.failure == Failure::Cancelled) ++cancelled;
    });
    ASSERT_TRUE(server.waitForRequests(1, 10s));
  }
  EXPECT_EQ(cancelled, 1);
  task->cancel();  // the session is gone; nothing happens
}

TEST(Url, ParsesAsAStrictUrlLoaderDoes) {
  struct Case {
    const char* text;
    bool parses;
    const char* scheme;
    int port;
  };
  // The scheme comes back in lower case, and a missing port is filled in from it: 443, 80 or 21. A
  // raw space, non-ASCII bytes and braces are refused rather than escaped. An ftp URL parses here,
  // although a session refuses to fetch it.
  for (const Case& c : {Case{"https://Example.com/a", true, "https", 443}, Case{"http://h:8080/", true, "http", 8080},
                        Case{"HTTP://h/", true, "http", 80}, Case{"ftp://h/x", true, "ftp", 21},
                        Case{"http://h/a b", false, "", 0}, Case{"http://h/\xe4\xb8\xad", false, "", 0},
                        Case{"http://h/{x}", false, "", 0}, Case{"no scheme", false, "", 0}, Case{"", false, "", 0}}) {
    const auto url = parseUrl(c.text);
    EXPECT_EQ(url.has_value(), c.parses) << c.text;
    // The scheme and port of the cases that must not parse are fillers and are not compared.
    if (url && c.parses) {
      EXPECT_EQ(url->scheme, c.scheme) << c.text;
      EXPECT_EQ(url->port, c.port) << c.text;
    }
  }
}

TEST(Url, SameOriginComparesSchemeHostIgnoringCaseAndPortWithDefaults) {
  // The hosts differ only in case, and the missing port counts as 443, so these match.
  EXPECT_TRUE(sameOrigin("https://Cal.Example.com/a", "https://cal.example.com:443/b"));
  EXPECT_TRUE(sameOrigin("http://127.0.0.1:5232/x", "http://127.0.0.1:5232"));
  EXPECT_FALSE(sameOrigin("https://cal.example.com", "http://cal.example.com"));
  EXPECT_FALSE(sameOrigin("https://cal.example.com", "https://cal.example.com:8443"));
  EXPECT_FALSE(sameOrigin("https://cal.example.com", "https://evil.example.com"));
  // A text that does not parse shares no origin with anything.
  EXPECT_FALSE(sameOrigin("https://cal.example.com", "not a url"));
}

// Found by fuzzing: an escaped digit kept curl from reading the host as a number, while the
// resolver (and curl's own written form) still takes it for the loopback address.
TEST(Url, AnEscapedNumericHostIsTheAddressItResolvesTo) {
  // "%30" is an escaped "0", so the host reads 0x7f.1. Hex 7f is 127, and in this short form the
  // last part fills the remaining three bytes, which gives 127.0.0.1.
  const auto url = parseUrl("http://%30x7f.1/");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->host, "127.0.0.1");
  EXPECT_TRUE(sameOrigin("http://%30x7f.1/", "http://127.0.0.1/"));
  EXPECT_FALSE(sameOrigin("http://%30x7f.1/", "http://127.0.0.2/"));
}

TEST(UrlSession, AnEndlessAnswerEndsAtTheLimitInMemoryAndInAFile) {
  LoopbackHttpServer server([](const ReceivedRequest& r) {
    if (r.target == "/head") {
      // Each filler line is 112 bytes, so the loop stops after 3,657 of them, at 409,601 bytes.
      std::string head = "HTTP/1.1 200 OK\r\n";
      while (head.size() < 400 * 1024) head += "X-Filler: " + std::string(100, 'a') + "\r\n";
      return CannedResponse::rawBytes(head + "\r\n");
    }
    return CannedResponse::endlessBody(200);
  });
  moku::testing::TempFolder folder;
  auto session = makeCurlSession({});
  Request request = get(server.origin() + "/endless");
  request.bodyLimit = 1024 * 1024;
  const Response inMemory = fetch(*session, request);
  EXPECT_EQ(inMemory.failure, Failure::TooLarge);
  EXPECT_EQ(inMemory.status, 200);
  // The part that was kept may be shorter than the limit but must not exceed it.
  EXPECT_LE(inMemory.body.size(), 1024u * 1024);

  // The request still carries its 1 MiB limit, which has to hold for the file as well.
  request.saveTo = folder.path() / "download";
  const Response inFile = fetch(*session, request);
  EXPECT_EQ(inFile.failure, Failure::TooLarge);
  EXPECT_LE(std::filesystem::file_size(folder.path() / "download"), 1024u * 1024);

  // A head without end is refused too, with or without a body limit.
  EXPECT_EQ(fetch(*session, get(server.origin() + "/head")).failure, Failure::TooLarge);

  // Exactly the limit is fine.
  LoopbackHttpServer exact([](const ReceivedRequest&) { return CannedResponse::status(200, std::string(1000, 'x')); });
  Request fits = get(exact.origin() + "/");
  // The limit is inclusive: a body of 1,000 bytes passes at 1,000 and fails at 999.
  fits.bodyLimit = 1000;
  EXPECT_EQ(fetch(*session, fits).failure, Failure::None);
  fits.bodyLimit = 999;
  EXPECT_EQ(fetch(*session, fits).failure, Failure::TooLarge);
}

TEST(UrlSession, EachRedirectHopFollowsTheHopBeforeIt) {
  // Both servers are on the loopback address and differ in port, which is enough to make them
  // different origins. Each chain below ends here.
  LoopbackHttpServer other([](const ReceivedRequest& r) { return CannedResponse::status(200, r.method + " " + r.body); });
  LoopbackHttpServer server([&](const ReceivedRequest& r) {
    const auto at = [&](int code, const std::string& to) { return CannedResponse::status(code, "", {{"Location", to}}); };
    if (r.target == "/303-then-307") return at(303, "/307-away");
    if (r.target == "/307-away") return at(307, other.origin() + "/landed");
    if (r.target == "/307-then-302") return at(307, "/302-away");
    if (r.target == "/302-away") return at(302, other.origin() + "/landed");
    if (r.target == "/308-then-308") return at(308, "/308-away");
    if (r.target == "/308-away") return at(308, other.origin() + "/landed");
    if (r.target == "/301-put") return at(301, other.origin() + "/landed");
    if (r.target == "/303-head") return at(303, other.origin() + "/landed");
    return CannedResponse::status(404);
  });
  auto session = makeCurlSession({});
  struct Case {
    std::string path;
    std::string method;
    std::string landedMethod;
    std::string landedBody;
    bool contentType;  // the body's headers go with the body, but a HEAD keeps what it had
  };
  // In the first chain the 303 turns POST into a bodiless GET, and the 307 then repeats that GET,
  // not the original POST. The 302 likewise changes POST to GET, while 308 keeps method and body.
  // A 301 leaves PUT alone, and a 303 leaves HEAD as HEAD.
  for (const Case& c : {Case{"/303-then-307", "POST", "GET", "", false}, Case{"/307-then-302", "POST", "GET", "", false},
                        Case{"/308-then-308", "POST", "POST", "secret", true},
                        Case{"/301-put", "PUT", "PUT", "secret", true}, Case{"/303-head", "HEAD", "HEAD", "", true}}) {
    Request request = get(server.origin() + c.path);
    request.method = c.method;
    // Set for HEAD as well, where the expected landed body is empty: a HEAD goes out without its
    // body.
    request.body = "secret";
    request.headers = {{"Authorization", "Bearer k"}, {"Cookie", "a=b"}, {"Content-Type", "text/plain"}};
    const Response r = fetch(*session, request);
    EXPECT_EQ(r.failure, Failure::None) << c.path;
    const auto landed = other.requests().back();
    EXPECT_EQ(landed.method, c.landedMethod) << c.path;
    EXPECT_EQ(landed.body, c.landedBody) << c.path;
    EXPECT_EQ(landed.header("Content-Type").has_value(), c.contentType) << c.path;
    // Credentials the caller set are dropped on the way to the other origin, whatever the method
    // or status.
    EXPECT_FALSE(landed.header("Authorization")) << c.path;
    EXPECT_FALSE(landed.header("Cookie")) << c.path;
  }
  // The hop in the middle of the first chain was already a GET, on the first origin.
  const auto requests = server.requests();
  EXPECT_EQ(requests.at(1).target, "/307-away");
  EXPECT_EQ(requests.at(1).method, "GET");
  // The credentials survived the first hop, so it is the change of origin that removes them, not
  // redirecting as such.
  EXPECT_EQ(requests.at(1).header("Authorization"), "Bearer k");
}

TEST(UrlSession, HeadInAnyCaseSendsNoBodyAndAwaitsNone) {
  // The 100 announced bytes never come and the connection stalls. A client that waited for them
  // would run into the 5 s timeout and fail the test.
  LoopbackHttpServer server([](const ReceivedRequest&) {
    // A length without the body that a HEAD answer announces.
    return CannedResponse::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n").thenStall();
  });
  auto session = makeCurlSession({});
  for (const std::string method : {"HEAD", "head", "Head"}) {
    for (const std::optional<std::string>& body : {std::optional<std::string>(), std::optional<std::string>("x=1")}) {
      Request request = get(server.origin() + "/");
      request.method = method;
      request.body = body;
      request.timeout = 5s;
      const Response r = fetch(*session, request);
      EXPECT_EQ(r.failure, Failure::None) << method;
      EXPECT_EQ(r.status, 200) << method;
      const auto seen = server.requests().back();
      // Unlike the lower-case "get" in the earlier test, which is sent as given, any spelling of
      // HEAD goes out in capitals.
      EXPECT_EQ(seen.method, "HEAD");
      EXPECT_EQ(seen.body, "");
      // The request is the same with and without a body set: nothing is sent and no length is
      // announced.
      EXPECT_FALSE(seen.header("Content-Length"));
    }
  }
}

TEST(UrlSession, AnAnswerThatStallsAfterItsHeadStillTellsItsStatus) {
  LoopbackHttpServer server([](const ReceivedRequest&) {
    return CannedResponse::rawBytes("HTTP/1.1 207 Multi-Status\r\nContent-Length: 100\r\n\r\npartial").thenStall();
  });
  auto session = makeCurlSession({});
  Request request = get(server.origin() + "/");
  request.timeout = 300ms;
  const Response stalled = fetch(*session, request);
  // Only 7 of the 100 announced bytes arrive before the 300 ms are over. The failure is a timeout,
  // yet the status and the partial body are still handed over.
  EXPECT_EQ(stalled.failure, Failure::Timeout);
  EXPECT_EQ(stalled.status, 207);
  EXPECT_EQ(stalled.body, "partial");

}

TEST(UrlSession, ABodyThatCannotBeSavedIsASaveFailureNotANetworkOne) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return CannedResponse::status(200, std::string(100000, 'z')); });
  moku::testing::TempFolder folder;
  auto session = makeCurlSession({});
  Request request = get(server.origin() + "/file");
  // A device that is always full, and a folder that is not there.
  request.saveTo = "/dev/full";
  // Opening /dev/full succeeds and writing to it fails for lack of space, while the missing folder
  // below already fails on opening. Both have to end in the same failure, although the server
  // answered properly.
  EXPECT_EQ(fetch(*session, request).failure, Failure::SaveFailed);
  request.saveTo = folder.path() / "no-such-folder" / "download";
  EXPECT_EQ(fetch(*session, request).failure, Failure::SaveFailed);
}

}  // namespace
}  // namespace moku::net
