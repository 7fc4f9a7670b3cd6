#include "caldav/calendar_sync.h"

#include "app/app_delegate.h"
#include "app/private_folder.h"

namespace moku {

CalendarSync::CalendarSync(AppDelegate& app)
    : caldav(std::make_shared<CaldavLayer>(app.settings.caldavOrigin,
                                           [&platform = app.platform] { return platform.makeUrlSession({.keepCookies = true}); })),
      app_(app) {}

void CalendarSync::syncFeishuCaldav(const std::string& user, const std::string& pass) {
  const auto same = [&](const Run& run) { return run.user == user && run.pass == pass; };
  if (running_ && same(*running_)) {
    ++running_->requests;
    return;
  }
  for (auto& run : waiting_) {
    if (same(run)) {
      ++run.requests;
      return;
    }
  }
  if (running_) {
    waiting_.push_back({user, pass});
    return;
  }
  start({user, pass});
}

void CalendarSync::start(Run run) {
  running_ = std::move(run);
  const auto debugFolder = app_.platform.application().runtimeDirectory() / kPrivateFolderName;
  app_.platform.workers().post([layer = caldav, user = running_->user, pass = running_->pass, debugFolder,
                                clock = wallClock, &queue = app_.platform.mainQueue(), weak = app_.weak_from_this()] {
    const auto outcome = runFeishuSync(*layer, user, pass, clock);
    if (outcome.kind == SyncOutcome::Kind::Completed) {
      // A debug file that cannot be written changes nothing for the page.
      writePrivateFile(debugFolder, kDebugFileName, debugLine(outcome));
    }
    // The Base64 texts are made here, off the main thread; only the call hops over. The
    // requests that joined while the run went on are counted there.
    queue.post([weak, script = outcomeCall(outcome, layer->origin())] {
      auto self = weak.lock();
      if (!self) return;
      const std::size_t requests = self->calendarSync.running_->requests;
      for (std::size_t i = 0; i < requests; ++i) self->pageCall(script);
      self->calendarSync.runDidEnd();
    });
  });
}

void CalendarSync::runDidEnd() {
  running_.reset();
  if (waiting_.empty()) return;
  auto next = std::move(waiting_.front());
  waiting_.pop_front();
  start(std::move(next));
}

}  // namespace moku
