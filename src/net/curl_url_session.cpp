/*
 * Runs a session's HTTP exchanges on one network thread. CurlSession::start packs the request into
 * a TaskState and queues it in Core; the loop begins it, lets libcurl move the bytes and hands the
 * Response to the completion through finish. Each hop of a redirect chain gets a fresh easy
 * handle, while the TaskState, its open file and its hop count last for the whole chain. Once the
 * thread runs, other threads touch only the queue and stop flag, under the mutex, the atomic
 * cancel flag and the wake call, so the rest needs no lock.
 */
#include "net/curl_url_session.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "net/url.h"
#include "util/file_write.h"
#include "util/trim.h"

namespace moku::net {
namespace {

constexpr int kMaxRedirects = 20;
// The status line and header lines of one answer together. Real heads are a few KiB; this
// keeps a server that sends header lines without end from filling the memory.
constexpr std::size_t kMaxHeadBytes = 256 * 1024;
// The longest sleep of the loop; a nearer deadline, socket activity or a wake ends it sooner.
constexpr auto kIdlePoll = std::chrono::milliseconds(1000);
using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ShareDeleter {
  void operator()(CURLSH* s) const { curl_share_cleanup(s); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using Share = std::unique_ptr<CURLSH, ShareDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Owns one descriptor, -1 meaning none. A move leaves -1 behind, so each descriptor is closed
// once. launch and onBody also read -1 as "keep the body in memory".
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& o) noexcept {
    reset();
    fd_ = std::exchange(o.fd_, -1);
    return *this;
  }
  ~FileDescriptor() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool hasHeader(const std::vector<Header>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const Header& h) { return hasName(h, name); });
}

std::string trim(std::string_view s) { return std::string(text::trimAscii(s, " \t\r\n")); }

bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isHead(const Request& r) { return text::equalsIgnoringCase(r.method, "HEAD"); }

// The hop the default rule sends: what a browser does with the hop it just sent, so a 303
// that made a POST into a GET is not undone by a 307 after it.
Request defaultRedirect(const Request& previous, const std::string& target, long status) {
  Request next = previous;
  next.url = target;
  const bool wasPost = text::equalsIgnoringCase(previous.method, "POST");
  // A PUT answered with 303 becomes a GET, but after 301 or 302 it stays a PUT with its body. A
  // HEAD stays a HEAD in every case.
  const bool toGet = status == 303 ? !isHead(previous) : (status == 301 || status == 302) && wasPost;
  if (toGet) {
    next.method = "GET";
    next.body.reset();
    // These headers describe the body that was just dropped.
    std::erase_if(next.headers, [](const Header& h) {
      return hasName(h, "Content-Type") || hasName(h, "Content-Length") || hasName(h, "Content-Encoding") ||
             hasName(h, "Content-Language") || hasName(h, "Content-Location");
    });
  }
  // sameOrigin is also false when a URL does not parse, so the headers go in that case too. As
  // each hop is built from the last, a chain that leads back to the first origin does not regain
  // them.
  if (!sameOrigin(previous.url, target)) {
    std::erase_if(next.headers, [](const Header& h) {
      return hasName(h, "Authorization") || hasName(h, "Cookie");
    });
  }
  return next;
}

struct TaskState;

class Core;

class CurlTask : public Task {
 public:
  CurlTask(std::weak_ptr<Core> core, std::shared_ptr<TaskState> state) : core_(std::move(core)), state_(std::move(state)) {}
  void cancel() override;

 private:
  std::weak_ptr<Core> core_;  // a task may outlive its session
  std::shared_ptr<TaskState> state_;
};

// One task across all its hops. The calling thread fills it before enqueue; after that,
// cancelRequested is the only field written outside the network thread.
struct TaskState {
  Request first;    // as the caller gave it
  Request current;  // the hop on the wire
  std::function<void(Response)> completion;
  int hops = 0;
  std::atomic<bool> cancelRequested{false};
  bool finished = false;  // network thread only

  // The transfer on the wire (network thread only).
  Easy easy;
  Slist headerList;
  FileDescriptor file;
  bool fileFailed = false;
  bool tooLarge = false;
  std::size_t bodyBytes = 0;  // of the hop on the wire
  std::size_t headBytes = 0;
  Response response;
  Clock::time_point lastActivity;
  curl_off_t uploadedSeen = 0;
};

// Everything of a session; the network thread runs `loop` until `stop`.
class Core {
 public:
  explicit Core(const SessionOptions& options) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_.reset(curl_multi_init());
    if (options.keepCookies) {
      share_.reset(curl_share_init());
      // Every hop has its own easy handle, so without the share a cookie set by one answer would
      // be lost to the next request. The share has no lock functions because its handles are used
      // on the network thread only.
      curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
  }

  ~Core() {
    // Released by hand because members are destroyed only after this body, which would be after
    // the global cleanup. The easy handles are gone by now: finish frees each one.
    multi_.reset();
    share_.reset();
    curl_global_cleanup();
  }

  void enqueue(std::shared_ptr<TaskState> state) {
    {
      std::lock_guard lock(mutex_);
      incoming_.push_back(std::move(state));
    }
    wake();
  }

  // curl_multi_wakeup is the multi call that other threads may make. A wake that comes before the
  // poll is not lost: the next poll returns at once.
  void wake() { curl_multi_wakeup(multi_.get()); }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake();
  }

  void loop();

 private:
  void run() {
    while (true) {
      std::deque<std::shared_ptr<TaskState>> arrived;
      bool stop;
      {
        std::lock_guard lock(mutex_);
        // Taken out under the lock but begun outside it: begin can run a completion, and a
        // completion that calls start locks mutex_ again.
        arrived.swap(incoming_);
        stop = stopping_;
      }
      // Also done when stopping, so that late arrivals either finish here or enter active_ and get
      // their Cancelled below.
      for (auto& state : arrived) begin(state);
      if (stop) break;

      sweepCancelledAndIdle();
      int running = 0;
      curl_multi_perform(multi_.get(), &running);
      readFinished();

      const auto wait = nextWait();
      curl_multi_poll(multi_.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    // Nothing may be left without its answer.
    for (auto& [easy, state] : active_) {
      // The handle must leave the multi before finish frees it. detach is not used here because it
      // would erase from the map being walked.
      curl_multi_remove_handle(multi_.get(), easy);
      finish(state, Failure::Cancelled);
    }
    active_.clear();
  }

  std::chrono::milliseconds nextWait() const {
    auto wait = kIdlePoll;
    const auto now = Clock::now();
    for (const auto& [easy, state] : active_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          state->lastActivity + state->current.timeout - now);
      // The cast drops fractions, so 1 ms is added: with 400.6 ms left the poll waits 401 ms and
      // wakes after the deadline, not just before it. A deadline already past gives 0, and the
      // smallest wait of all tasks wins.
      wait = std::clamp(left + std::chrono::milliseconds(1), std::chrono::milliseconds(0), wait);
    }
    return wait;
  }

  // Starts the first hop of a new task.
  void begin(const std::shared_ptr<TaskState>& state) {
    if (state->cancelRequested) return finish(state, Failure::Cancelled);
    if (state->first.saveTo) {
      // An existing file is emptied, and a symbolic link as the last component makes the open
      // fail. The mode counts only for a file created here.
      const int fd = ::open(state->first.saveTo->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) {
        state->fileFailed = true;
        return finish(state, Failure::SaveFailed);
      }
      state->file = FileDescriptor(fd);
    }
    launch(state);
  }

  // Puts the task's current hop on the wire.
  void launch(const std::shared_ptr<TaskState>& state) {
    const auto url = parseUrl(state->current.url);
    if (!url) return finish(state, Failure::InvalidUrl);
    if (!isHttpScheme(*url)) return finish(state, Failure::SchemeRefused);

    state->easy.reset(curl_easy_init());
    state->headerList.reset();
    state->response.headers.clear();
    state->response.status = 0;
    state->response.url = state->current.url;
    state->bodyBytes = 0;
    state->headBytes = 0;
    if (state->file.get() < 0) state->response.body.clear();
    if (state->file.get() >= 0 && state->hops > 0) {
      // The redirect answer before this hop may have written its body to the file. Both calls are
      // needed: ftruncate leaves the offset where it was, and writing on from there would leave a
      // gap of zeros at the start.
      if (::ftruncate(state->file.get(), 0) != 0 || ::lseek(state->file.get(), 0, SEEK_SET) != 0) {
        state->fileFailed = true;
      }
    }
    CURL* e = state->easy.get();
    const Request& r = state->current;

    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PRIVATE, state.get());
    // Limits the connection phase inside libcurl; readFinished turns the resulting
    // CURLE_OPERATION_TIMEDOUT into Failure::Timeout.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.timeout.count()));
    if (share_) {
      curl_easy_setopt(e, CURLOPT_SHARE, share_.get());
      curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    }

    // A HEAD, in any case, is one: its answer has no body to wait for, whatever its
    // Content-Length says, so nothing is sent with it either.
    const bool head = isHead(r);
    if (r.method == "GET" && !r.body) {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (head) {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      // Sets only the method's text; whether a body is sent is decided by the POSTFIELDS options
      // below. A GET with a body comes this way too.
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    if (r.body && !head) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
      // libcurl keeps this pointer and does not copy, so state->current must not change while the
      // transfer runs; redirect replaces it only after detach. The explicit size lets a body
      // contain NUL bytes.
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body->data());
    }

    // Exactly the caller's headers: libcurl's own Accept, Expect and form Content-Type stay out.
    curl_slist* list = nullptr;
    for (const auto& h : r.headers) {
      // libcurl reads "Name:" with nothing after it as an order to leave that header out; "Name;"
      // is its form for sending one with an empty value.
      const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      list = curl_slist_append(list, line.c_str());
    }
    if (!hasHeader(r.headers, "Accept")) list = curl_slist_append(list, "Accept:");
    if (!hasHeader(r.headers, "Expect")) list = curl_slist_append(list, "Expect:");
    if (r.body && !head && !hasHeader(r.headers, "Content-Type")) list = curl_slist_append(list, "Content-Type:");
    // The list is not copied by libcurl either, so the task owns it until the handle is done.
    state->headerList.reset(list);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);

    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Core::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, state.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Core::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, state.get());
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Core::onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, state.get());

    // Starts the idle clock anew for each hop: the timeout measures silence, not the length of the
    // whole chain.
    state->lastActivity = Clock::now();
    active_[e] = state;
    curl_multi_add_handle(multi_.get(), e);
  }

  // Returning anything but n makes libcurl end the transfer, and the flag set before that tells
  // readFinished why. bodyBytes never passes the limit, so the subtraction cannot wrap: with a
  // limit of 10 and 8 bytes kept, a piece of 2 still fits, while a piece of 3 is dropped whole.
  static size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<TaskState*>(user);
    const size_t n = size * count;
    state->lastActivity = Clock::now();
    // Checked before anything is kept: an endless answer ends at the limit, not in memory.
    if (state->current.bodyLimit && n > *state->current.bodyLimit - state->bodyBytes) {
      state->tooLarge = true;
      return 0;  // ends the transfer
    }
    state->bodyBytes += n;
    if (state->file.get() >= 0) {
      if (!writeAll(state->file.get(), {data, n})) {
        state->fileFailed = true;
        return 0;  // ends the transfer
      }
    } else {
      state->response.body.append(data, n);
    }
    return n;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<TaskState*>(user);
    const size_t n = size * count;
    state->lastActivity = Clock::now();
    const std::string_view line(data, n);
    const bool statusLine = line.rfind("HTTP/", 0) == 0;
    // Each status line starts the count again, so an interim answer does not use up the allowance
    // of the final one.
    state->headBytes = statusLine ? n : state->headBytes + n;
    if (state->headBytes > kMaxHeadBytes) {
      state->tooLarge = true;
      return 0;  // ends the transfer
    }
    if (statusLine) {
      state->response.headers.clear();  // a new answer (after 100 Continue, say)
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      state->response.headers.push_back({trim(line.substr(0, colon)), trim(line.substr(colon + 1))});
    }
    return n;
  }

  // Keeps a long upload from counting as idle, since onBody and onHeader stay silent until the
  // server answers. libcurl also calls this when nothing moved, hence the comparison with the last
  // count.
  static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto* state = static_cast<TaskState*>(user);
    if (uploaded != state->uploadedSeen) {
      state->uploadedSeen = uploaded;
      state->lastActivity = Clock::now();
    }
    return 0;
  }

  void sweepCancelledAndIdle() {
    const auto now = Clock::now();
    // Collected first, because detach erases from active_ and would break the loop over it.
    std::vector<std::pair<CURL*, Failure>> ended;
    for (const auto& [easy, state] : active_) {
      if (state->cancelRequested) {
        ended.emplace_back(easy, Failure::Cancelled);
      } else if (now - state->lastActivity >= state->current.timeout) {
        ended.emplace_back(easy, Failure::Timeout);
      }
    }
    for (const auto& [easy, failure] : ended) {
      auto state = active_.at(easy);
      detach(easy);
      finish(state, failure);
    }
  }

  void readFinished() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      // Everything needed is copied before detach: the message does not survive the handle's
      // removal from the multi, and the map entry goes with it.
      CURL* easy = msg->easy_handle;
      const CURLcode code = msg->data.result;
      auto state = active_.at(easy);
      std::string target;
      if (char* location = nullptr; curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
        target = location;
      }
      detach(easy);
      // The two flags come before the code, because a callback that stopped the transfer shows up
      // in it as a mere write error, which would be reported as Transport.
      if (state->tooLarge) {
        finish(state, Failure::TooLarge);
      } else if (state->fileFailed) {
        finish(state, Failure::SaveFailed);
      } else if (code != CURLE_OK) {
        finish(state, code == CURLE_OPERATION_TIMEDOUT ? Failure::Timeout : Failure::Transport);
      } else if (isRedirectStatus(state->response.status) && !target.empty() && state->current.followRedirects) {
        // Reached only with a target: a redirect status without a usable Location is delivered as
        // an ordinary answer.
        redirect(state, target);
      } else {
        finish(state, Failure::None);
      }
    }
  }

  void redirect(const std::shared_ptr<TaskState>& state, const std::string& target) {
    const long status = state->response.status;
    std::optional<Request> next;
    if (state->first.onRedirect) {
      // The caller's rule sees the first request on every hop, whereas the default rule works from
      // the hop just sent.
      next = state->first.onRedirect(state->first, target, status);
      if (!next) return finish(state, Failure::None);
    } else {
      next = defaultRedirect(state->current, target, status);
    }
    // Twenty redirects are followed; the twenty-first raises the count to 21 and fails.
    if (++state->hops > kMaxRedirects) return finish(state, Failure::Transport);
    const auto url = parseUrl(next->url);
    if (url && !isHttpScheme(*url)) return finish(state, Failure::SchemeRefused);
    // The file was opened once in begin and the limit was set for the task, so a request built by
    // the caller's rule cannot change either midway.
    next->saveTo = state->first.saveTo;
    next->bodyLimit = state->first.bodyLimit;
    state->current = std::move(*next);
    launch(state);
  }

  // The status is read first: a transfer that stalls or is cancelled after its head still
  // tells what the server answered.
  void detach(CURL* easy) {
    auto& state = *active_.at(easy);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &state.response.status);
    curl_multi_remove_handle(multi_.get(), easy);
    active_.erase(easy);
  }

  // The single way out of a task; `finished` keeps the completion from running twice. The handle
  // must already be out of the multi. It is freed before the header list it points to, and the
  // file is closed before the completion runs, so the caller can open it there.
  void finish(const std::shared_ptr<TaskState>& state, Failure failure) {
    if (state->finished) return;
    state->finished = true;
    if (state->fileFailed && failure != Failure::Cancelled) failure = Failure::SaveFailed;
    state->response.failure = failure;
    state->easy.reset();
    state->headerList.reset();
    state->file.reset();
    auto completion = std::move(state->completion);
    if (completion) completion(std::move(state->response));
  }

  Multi multi_;
  Share share_;

  std::mutex mutex_;
  std::deque<std::shared_ptr<TaskState>> incoming_;
  bool stopping_ = false;

  std::map<CURL*, std::shared_ptr<TaskState>> active_;  // network thread only
};

void Core::loop() { run(); }

// Sets the flag before the wake, so the pass that follows sees it; begin or sweepCancelledAndIdle
// then ends the task on the network thread. Once the session is gone there is nothing to wake.
void CurlTask::cancel() {
  state_->cancelRequested = true;
  if (auto core = core_.lock()) core->wake();
}

class CurlSession : public UrlSession {
 public:
  explicit CurlSession(const SessionOptions& options) : core_(std::make_shared<Core>(options)) {
    thread_ = std::thread([core = core_.get()] { core->loop(); });
  }

  // The join returns after run has ended the remaining tasks. The thread holds a plain pointer to
  // the Core, so core_ must live until then. A completion must not destroy the session, since a
  // thread cannot join itself.
  ~CurlSession() override {
    core_->stop();
    thread_.join();
  }

  std::shared_ptr<Task> start(Request request, std::function<void(Response)> completion) override {
    auto state = std::make_shared<TaskState>();
    state->first = request;
    state->current = std::move(request);
    state->completion = std::move(completion);
    core_->enqueue(state);
    return std::make_shared<CurlTask>(core_, state);
  }

 private:
  std::shared_ptr<Core> core_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<UrlSession> makeCurlSession(const SessionOptions& options) {
  return std::make_unique<CurlSession>(options);
}

}  // namespace moku::net
