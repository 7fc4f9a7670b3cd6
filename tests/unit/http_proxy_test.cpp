#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_delegate.h"
#include "build_settings.h"
#include "bridge/script_text.h"
#include "fake_platform.h"
#include "loopback_http_server.h"
#include "net/curl_url_session.h"

namespace moku {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using nlohmann::json;
using testing::CannedResponse;
using testing::FakePlatform;
using testing::LoopbackHttpServer;
using testing::ReceivedRequest;

// The rest is script text for ok, status, body and error. The id is inserted as it stands, so a
// test whose id needs escaping passes it already escaped.
std::string answer(const std::string& id, const std::string& rest) {
  return "window.__mokuOnHttpResponse && window.__mokuOnHttpResponse('" + id + "', " + rest + ")";
}

struct Pet {
  Pet() {
    app = std::make_shared<AppDelegate>(platform);
    app->applicationDidFinishLaunching();
  }
  // Takes a copy because it adds the type, so callers write only the fields under test.
  void request(json message) {
    message["type"] = "httpRequest";
    app->userContentController(message);
  }
  std::vector<std::string>& scripts() { return platform.webView->scripts; }
  // Sessions are made on the first request that is sent, so at(0) throws if this is called
  // earlier.
  testing::FakeUrlSession& session() { return *platform.urlSessions.at(0); }

  // Declared before app, so it is built first and outlives the controller that is constructed on
  // it.
  FakePlatform platform;
  std::shared_ptr<AppDelegate> app;
};

TEST(HttpProxy, MessagesWithoutAStringIdOrUrlGetNoAnswerAtAll) {
  Pet pet;
  // Without a string id there is nothing to address an answer to, and a URL that is missing or no
  // string is met with the same silence. In the last row the id is null and the URL is bad: the id
  // decides, so not even invalid_url is sent.
  for (const json& m : {json{{"reqId", 7}, {"url", "http://a.test/"}}, json{{"url", "http://a.test/"}},
                        json{{"reqId", "r"}}, json{{"reqId", "r"}, {"url", json::array()}},
                        json{{"reqId", nullptr}, {"url", "not a url"}}}) {
    pet.request(m);
  }
  // Runs posted work first, so that an answer sent by way of the queue would show up too.
  pet.platform.queue.runPosted();
  EXPECT_THAT(pet.scripts(), IsEmpty());
  EXPECT_THAT(pet.platform.urlSessions, IsEmpty());
}

TEST(HttpProxy, UrlsThatDoNotParseOrAreNotHttpAnswerInvalidUrlAtOnce) {
  Pet pet;
  const std::vector<std::string> urls = {"not a url", "http://a.test/a b", "file:///etc/passwd", "gopher://a.test/",
                                         "smtp://a.test/", "ftp://a.test/x", ""};
  for (const auto& url : urls) pet.request({{"reqId", "q'1"}, {"url", url}});
  // The queue is never run in this test, so these answers must be written during the request call
  // itself.
  ASSERT_EQ(pet.scripts().size(), urls.size());
  // The quote in the id q'1 comes back escaped, so it does not end the string in the script.
  for (const auto& script : pet.scripts()) EXPECT_EQ(script, answer("q\\'1", "false, 0, '', 'invalid_url'"));
  EXPECT_THAT(pet.platform.urlSessions, IsEmpty());
}

// The page may only name a method by a string, and only by an HTTP method's own letters:
// anything else is answered as a failed request and nothing is sent.
TEST(HttpProxy, AMethodThatIsNoStringOrNoHttpTokenIsAnsweredAsAFailureWithoutARequest) {
  Pet pet;
  // Leaving the method out means GET, but a method that is present has to be valid, and null
  // counts as present. The last two strings fail because spaces and line breaks cannot be part of
  // an HTTP token.
  const std::vector<json> methods = {42, nullptr, true, json::object(), json::array({"GET"}), "", "GET / HTTP/1.1\r\nX: 1",
                                     "PO ST"};
  for (const auto& method : methods) pet.request({{"reqId", "m"}, {"url", "http://a.test/"}, {"method", method}});
  ASSERT_EQ(pet.scripts().size(), methods.size());
  for (const auto& script : pet.scripts()) EXPECT_EQ(script, answer("m", "false, 0, '', 'http_err'"));
  EXPECT_THAT(pet.platform.urlSessions, IsEmpty());
}

TEST(HttpProxy, BuildsTheRequestWithItsDefaults) {
  struct Case {
    json message;
    std::string method;
    std::optional<std::string> body;
  };
  const std::vector<Case> cases = {
      {{{"url", "http://a.test/p?q=1"}}, "GET", std::nullopt},
      {{{"url", "http://a.test/"}, {"method", "POST"}, {"body", ""}}, "POST", std::nullopt},
      {{{"url", "http://a.test/"}, {"method", "GET"}, {"body", "x=1"}}, "GET", std::nullopt},
      {{{"url", "http://a.test/"}, {"method", "get"}, {"body", "x=1"}}, "get", "x=1"},
      {{{"url", "http://a.test/"}, {"method", "PUT"}, {"body", "中文"}}, "PUT", "中文"},
      {{{"url", "https://a.test/"}, {"method", "POST"}, {"body", 5}}, "POST", std::nullopt},
  };
  for (const auto& c : cases) {
    json message = c.message;
    message["reqId"] = "r";
    const auto read = readHttpRequest(message);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->verdict, ProxyRequest::Verdict::Send);
    EXPECT_EQ(read->request.url, c.message["url"].get<std::string>());
    EXPECT_EQ(read->request.method, c.method);
    EXPECT_EQ(read->request.body, c.body) << c.message.dump();
    EXPECT_EQ(read->request.timeout, 15s);
    EXPECT_TRUE(read->request.followRedirects);
    EXPECT_FALSE(read->request.onRedirect);
    EXPECT_THAT(read->request.headers, ElementsAre(net::Header{"User-Agent", httpProxyUserAgent()}));
  }
}

TEST(HttpProxy, OnlyStringHeadersThatFitOnTheWireAreSet) {
  const auto read = readHttpRequest({{"reqId", "r"},
                                     {"url", "http://a.test/"},
                                     {"headers",
                                      {{"Accept", "text/html"},
                                       {"X-Count", 3},
                                       {"X-Flag", true},
                                       {"X-Empty", ""},
                                       {"X-Split", "a\r\nInjected: 1"},
                                       {"Bad Name", "v"},
                                       {"X-Token", "abc"}}}});
  ASSERT_TRUE(read);
  // A json object keeps its keys sorted, so the headers come out in that order whatever order the
  // page wrote, with the default User-Agent last. An empty string is a valid value, and a header
  // that is dropped does not fail the request.
  EXPECT_THAT(read->request.headers, ElementsAre(net::Header{"Accept", "text/html"}, net::Header{"X-Empty", ""},
                                                 net::Header{"X-Token", "abc"},
                                                 net::Header{"User-Agent", httpProxyUserAgent()}));

  // A headers field that is no object is ignored as a whole, and the request is still sent.
  const auto notAnObject = readHttpRequest({{"reqId", "r"}, {"url", "http://a.test/"}, {"headers", "Accept: x"}});
  ASSERT_TRUE(notAnObject);
  EXPECT_THAT(notAnObject->request.headers, ElementsAre(net::Header{"User-Agent", httpProxyUserAgent()}));

  // The same name in another case replaces the earlier value, as setting a header does.
  const auto twice = readHttpRequest({{"reqId", "r"}, {"url", "http://a.test/"}, {"headers", {{"X-A", "1"}, {"x-a", "2"}}}});
  ASSERT_TRUE(twice);
  // "X-A" sorts before "x-a", so the first spelling of the name stays and takes the later value,
  // 2.
  EXPECT_THAT(twice->request.headers, ElementsAre(net::Header{"X-A", "2"}, net::Header{"User-Agent", httpProxyUserAgent()}));
}

TEST(HttpProxy, AnswersFromTheSessionsCompletionOnTheMainQueue) {
  Pet pet;
  pet.request({{"reqId", "a"}, {"url", "http://a.test/1"}});
  pet.request({{"reqId", "b"}, {"url", "http://a.test/2"}});
  pet.request({{"reqId", "c"}, {"url", "http://a.test/3"}});
  pet.request({{"reqId", "d"}, {"url", "http://a.test/4"}});
  pet.request({{"reqId", "e"}, {"url", "http://a.test/5"}});
  // One session for the whole process, made on the first request.
  ASSERT_EQ(pet.platform.urlSessions.size(), 1u);
  ASSERT_EQ(pet.session().count(), 5u);

  net::Response notFound{net::Failure::None, 404, {}, "<h1>gone</h1>", ""};
  net::Response noContent{net::Failure::None, 204, {}, "", ""};
  // Has status 200 and part of a body, yet must be answered as not ok: the failure outweighs the
  // status.
  net::Response timedOut{net::Failure::Timeout, 200, {}, "par", ""};
  net::Response refused{net::Failure::Transport, 0, {}, "", ""};
  // Answered as invalid_url with status 0, so the 302 is not passed on to the page.
  net::Response redirectedAway{net::Failure::SchemeRefused, 302, {}, "", ""};
  // They finish in another order than they started, off the main thread.
  pet.session().complete(1, noContent);
  pet.session().complete(0, notFound);
  pet.session().complete(3, refused);
  pet.session().complete(2, timedOut);
  pet.session().complete(4, redirectedAway);
  // Completing a request only posts work, and the page hears nothing until the queue runs.
  EXPECT_THAT(pet.scripts(), IsEmpty());
  pet.platform.queue.runPosted();
  // Answers follow the order of completion, b, a, d, c, e, and not that of the requests. The
  // partial body "par" is passed on as cGFy.
  EXPECT_THAT(pet.scripts(), ElementsAre(answer("b", "true, 204, '', ''"),
                                         answer("a", "false, 404, 'PGgxPmdvbmU8L2gxPg==', 'http_err'"),
                                         answer("d", "false, 0, '', 'http_err'"),
                                         answer("c", "false, 200, 'cGFy', 'http_err'"),
                                         answer("e", "false, 0, '', 'invalid_url'")));
}

TEST(HttpProxy, StatusRangeDecidesOk) {
  // Ok means 200 to 299, tested on both sides of each edge. The body x, eA== in base64, is handed
  // on whether or not the status is ok.
  for (const auto& [status, ok] : std::vector<std::pair<long, bool>>{{199, false}, {200, true}, {299, true}, {300, false}, {500, false}}) {
    const auto script = httpAnswer("r", net::Response{net::Failure::None, status, {}, "x", ""});
    EXPECT_EQ(script, answer("r", std::string(ok ? "true" : "false") + ", " + std::to_string(status) + ", 'eA==', '" +
                                      (ok ? "" : "http_err") + "'"));
  }
}

// The proxy over the real HTTP layer, against a server on loopback.
struct RealPet : Pet {
  // Setting the factory after the base constructor has launched the app is early enough, because
  // the session is made on the first request.
  RealPet() { platform.urlSessionFactory = [](const net::SessionOptions& o) { return net::makeCurlSession(o); }; }
  // Runs answers as the network thread posts them, until `count` have arrived.
  void waitForAnswers(std::size_t count) {
    // Loops on the number of answers, since one round of posted work need not bring all of them.
    while (scripts().size() < count) {
      // A failed ASSERT leaves only this function, not the calling test, whose own checks on the
      // scripts still run.
      ASSERT_TRUE(platform.queue.waitForPosted(20s)) << scripts().size() << " answers";
      platform.queue.runPosted();
    }
  }
};

TEST(HttpProxy, RealExchangesHeadersBodiesAndRefusedRedirects) {
  LoopbackHttpServer server([](const ReceivedRequest& r) {
    if (r.target == "/missing") return CannedResponse::status(404, "<html>no</html>", {{"Content-Type", "text/html"}});
    if (r.target == "/empty") return CannedResponse::status(204);
    if (r.target == "/to-file") return CannedResponse::status(302, "", {{"Location", "file:///etc/passwd"}});
    if (r.target == "/to-gopher") return CannedResponse::status(301, "", {{"Location", "gopher://127.0.0.1/"}});
    return CannedResponse::status(200, r.method + " " + r.body);
  });
  RealPet pet;
  // Each answer is awaited before the next request goes out. That fixes the order at the server,
  // so requests().at(2) below is the echo.
  pet.request({{"reqId", "1"}, {"url", server.origin() + "/missing"}});
  pet.waitForAnswers(1);
  pet.request({{"reqId", "2"}, {"url", server.origin() + "/empty"}});
  pet.waitForAnswers(2);
  // The lower-case method keeps its body, so the server echoes "get x=1", which is Z2V0IHg9MQ== in
  // the answer.
  pet.request({{"reqId", "3"}, {"url", server.origin() + "/echo"}, {"method", "get"}, {"body", "x=1"},
               {"headers", {{"X-Num", 1}, {"X-Text", "t"}}}});
  pet.waitForAnswers(3);
  pet.request({{"reqId", "4"}, {"url", server.origin() + "/to-file"}});
  pet.waitForAnswers(4);
  pet.request({{"reqId", "5"}, {"url", server.origin() + "/to-gopher"}});
  pet.waitForAnswers(5);
  EXPECT_THAT(pet.scripts(), ElementsAre(answer("1", "false, 404, 'PGh0bWw+bm88L2h0bWw+', 'http_err'"),
                                         answer("2", "true, 204, '', ''"), answer("3", "true, 200, 'Z2V0IHg9MQ==', ''"),
                                         answer("4", "false, 0, '', 'invalid_url'"),
                                         answer("5", "false, 0, '', 'invalid_url'")));
  const auto seen = server.requests().at(2);
  EXPECT_EQ(seen.header("X-Text"), "t");
  EXPECT_FALSE(seen.header("X-Num"));
  EXPECT_EQ(server.requests().size(), 5u);  // nothing went to the refused targets
}

TEST(HttpProxy, AHundredRequestsAtOnceGetAHundredAnswers) {
  LoopbackHttpServer server([](const ReceivedRequest& r) { return CannedResponse::status(200, r.target); });
  RealPet pet;
  for (int i = 0; i < 100; ++i) pet.request({{"reqId", std::to_string(i)}, {"url", server.origin() + "/" + std::to_string(i)}});
  pet.waitForAnswers(100);
  // Requests running together may finish in any order, so the answers are compared as a set.
  std::set<std::string> seen(pet.scripts().begin(), pet.scripts().end());
  EXPECT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    const auto id = std::to_string(i);
    // The server returns the target as the body, so id 7 must come with the base64 of "/7". This
    // catches answers swapped between requests.
    EXPECT_TRUE(seen.count(answer(id, "true, 200, '" + script_text::base64("/" + id) + "', ''"))) << id;
  }
}

TEST(HttpProxy, ThePageCannotSetTheHeadersThatFrameTheRequest) {
  json headers = json::object();
  // The two spellings of Content-Length are separate keys in the json object, so the filter has to
  // ignore case to drop both.
  for (const char* name : {"Content-Length", "content-length", "Transfer-Encoding", "Connection", "Host", "Expect", "Upgrade",
                           "TE", "Trailer", "Keep-Alive", "Proxy-Authorization", "proxy-connection"}) {
    headers[name] = "0";
  }
  headers["X-Kept"] = "1";
  headers["Content-Type"] = "text/plain";
  const auto read = readHttpRequest({{"reqId", "r"}, {"url", "http://a.test/"}, {"headers", headers}});
  ASSERT_TRUE(read);
  EXPECT_THAT(read->request.headers, ElementsAre(net::Header{"Content-Type", "text/plain"}, net::Header{"X-Kept", "1"},
                                                 net::Header{"User-Agent", httpProxyUserAgent()}));
  // Starts with the same letters as Proxy-Authorization but lacks the hyphen, so it is not held
  // back.
  EXPECT_TRUE(isPageSettableHeader("Proxyish"));
  EXPECT_TRUE(isPageSettableHeader("Content-Type"));
}

TEST(HttpProxy, AUserAgentNamingMokuGoesUnlessThePageNamesItsOwn) {
  EXPECT_EQ(httpProxyUserAgent(), std::string("Moku/") + build_settings::kVersion);
  // The name is matched without regard to case: the page's lower-case header replaces the default,
  // and one User-Agent goes out instead of two.
  const auto own = readHttpRequest({{"reqId", "r"}, {"url", "http://a.test/"}, {"headers", {{"user-agent", "Page/2"}}}});
  ASSERT_TRUE(own);
  EXPECT_THAT(own->request.headers, ElementsAre(net::Header{"user-agent", "Page/2"}));
}

TEST(HttpProxy, OnTheWireTheBodyIsFramedByTheProxyAlone) {
  LoopbackHttpServer server([](const ReceivedRequest& r) { return CannedResponse::status(200, r.body); });
  RealPet pet;
  // The page claims length 0 for a body of three bytes and names another host. The server must
  // still see length 3, the whole body, and the host and port of the URL.
  pet.request({{"reqId", "1"}, {"url", server.origin() + "/"}, {"method", "POST"}, {"body", "XYZ"},
               {"headers", {{"Content-Length", "0"}, {"Connection", "keep-alive"}, {"Host", "evil.test"}}}});
  pet.waitForAnswers(1);
  const auto seen = server.requests().at(0);
  EXPECT_EQ(seen.header("Content-Length"), "3");
  EXPECT_EQ(seen.body, "XYZ");
  EXPECT_EQ(seen.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(seen.header("User-Agent"), httpProxyUserAgent());
  EXPECT_THAT(pet.scripts(), ElementsAre(answer("1", "true, 200, '" + script_text::base64("XYZ") + "', ''")));
}

TEST(HttpProxy, AnEndlessBodyIsAFailureAnswerAndAStallTellsTheStatusThatCame) {
  // One target sends a body without end. The other announces 10 bytes, sends 2 and then goes
  // quiet.
  LoopbackHttpServer server([](const ReceivedRequest& r) {
    if (r.target == "/endless") return CannedResponse::endlessBody(200);
    return CannedResponse::rawBytes("HTTP/1.1 201 Created\r\nContent-Length: 10\r\n\r\nab").thenStall();
  });
  RealPet pet;
  pet.request({{"reqId", "1"}, {"url", server.origin() + "/endless"}});
  pet.waitForAnswers(1);
  // The status had already arrived and is reported, but none of the body is handed on.
  EXPECT_THAT(pet.scripts(), ElementsAre(answer("1", "false, 200, '', 'http_err'")));

  // The proxy's own 15 s is too long for a test: the same request with a short timeout.
  auto read = readHttpRequest({{"reqId", "2"}, {"url", server.origin() + "/stall"}});
  ASSERT_TRUE(read);
  read->request.timeout = 300ms;
  std::promise<net::Response> done;
  // Goes straight to the session, past the controller, so the response arrives through the promise
  // and the main queue plays no part.
  pet.app->urlSession().start(read->request, [&done](net::Response r) { done.set_value(std::move(r)); });
  auto stalled = done.get_future();
  ASSERT_EQ(stalled.wait_for(20s), std::future_status::ready);
  // A timeout keeps what had come by then: status 201 and the two bytes "ab", which are YWI= in
  // base64.
  EXPECT_EQ(httpAnswer("2", stalled.get()), answer("2", "false, 201, 'YWI=', 'http_err'"));
}

TEST(HttpProxy, AnAnswerOverTheLimitIsNotHandedOnInPart) {
  EXPECT_EQ(readHttpRequest({{"reqId", "r"}, {"url", "http://a.test/"}})->request.bodyLimit, kHttpProxyBodyLimit);
  // The part received before the limit is dropped, unlike the partial body of a timeout, while the
  // status stays.
  EXPECT_EQ(httpAnswer("r", net::Response{net::Failure::TooLarge, 200, {}, "part", ""}),
            answer("r", "false, 200, '', 'http_err'"));
}

}  // namespace
}  // namespace moku
