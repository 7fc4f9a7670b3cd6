/*
 * Makes an asynchronous UrlSession request look like a blocking call. The caller builds and starts
 * the request, then sleeps until the completion fills a shared Exchange or the wait limit passes.
 * The configured origin decides, at the start and again at redirects, whether the authorization
 * value goes along.
 */
#include "caldav/caldav_layer.h"

#include <condition_variable>

#include "caldav/caldav_text.h"
#include "net/url.h"
#include "util/utf8.h"

namespace moku {
namespace {

bool isAuthorization(const net::Header& header) { return net::hasName(header, "Authorization"); }

// What one request and its completion share. The completion may come after the caller has
// stopped waiting, so both hold it.
struct Exchange {
  std::mutex mutex;
  std::condition_variable answered;
  // Tells a finished request without text from one still running; `text` is none in both.
  bool done = false;
  std::optional<std::string> text;
  std::int64_t status = 0;
};

}  // namespace

net::Request MokuCaldavSessionDelegate::willPerformHttpRedirection(const net::Request& first,
                                                                   const std::string& target) const {
  net::Request next = first;
  next.url = target;
  // Headers are only removed here, so a request that began without authorization gains none by a
  // redirect to the origin.
  if (!net::sameOrigin(target, origin)) std::erase_if(next.headers, isAuthorization);
  return next;
}

// caldavDel copies the member, since the parameter has been moved from; this relies on origin_
// being declared before it.
CaldavLayer::CaldavLayer(std::string origin, SessionFactory makeSession)
    : origin_(std::move(origin)), makeSession_(std::move(makeSession)), caldavDel{origin_} {}

net::UrlSession& CaldavLayer::session() {
  // Workers that arrive together wait here for one session to be made.
  std::call_once(sessionOnce_, [this] { caldavSession = makeSession_(); });
  return *caldavSession;
}

std::optional<std::string> CaldavLayer::caldavRequest(std::string_view url, const std::string& method,
                                                      const std::optional<std::string>& depth,
                                                      const std::optional<std::string>& auth,
                                                      const std::optional<std::string>& body, std::int64_t* statusOut) {
  if (url.empty()) return std::nullopt;
  std::string target(url);
  // The URL is tried as given first, because encoding also escapes "%" and would turn "%20" into
  // "%2520".
  if (!net::parseUrl(target)) {
    target = percentEncodeQuery(url);
    if (!net::parseUrl(target)) return std::nullopt;
  }

  net::Request request;
  request.url = target;
  request.method = method;
  request.timeout = requestTimeout;
  if (auth && net::sameOrigin(target, origin_)) request.headers.push_back({"Authorization", *auth});
  if (depth) request.headers.push_back({"Depth", *depth});
  request.headers.push_back({"Content-Type", std::string(kContentType)});
  request.headers.push_back({"User-Agent", std::string(kUserAgent)});
  request.body = body;
  request.bodyLimit = kAnswerLimit;
  // The delegate is copied in, so a late redirect does not depend on this layer.
  request.onRedirect = [delegate = caldavDel](const net::Request& first, const std::string& to, long) {
    return std::optional<net::Request>(delegate.willPerformHttpRedirection(first, to));
  };

  auto exchange = std::make_shared<Exchange>();
  auto task = session().start(std::move(request), [exchange](net::Response response) {
    std::lock_guard lock(exchange->mutex);
    exchange->status = response.status;  // also when a failure came with an answer
    if (response.failure == net::Failure::None && text::isUtf8(response.body)) exchange->text = std::move(response.body);
    exchange->done = true;
    exchange->answered.notify_all();
  });

  // The completion may already have run; wait_for checks `done` before sleeping, so that answer is
  // not missed.
  std::unique_lock lock(exchange->mutex);
  const bool answered = exchange->answered.wait_for(lock, waitLimit, [&] { return exchange->done; });
  if (!answered) {
    // Released before cancelling, so a completion that runs during the cancel can take the mutex.
    lock.unlock();
    // Nobody reads its answer any more; its completion still finds the exchange.
    task->cancel();
    if (statusOut) *statusOut = 0;
    return std::nullopt;
  }
  if (statusOut) *statusOut = exchange->status;
  // None here means a failed transfer or a body that is not UTF-8, even if the status reads as
  // success.
  return std::move(exchange->text);
}

}  // namespace moku
