#include "caldav/calendar_sync.h"

#include "app/app_delegate.h"
#include "app/private_folder.h"

namespace moku {

CalendarSync::CalendarSync(AppDelegate& app)
    : caldav(std::make_shared<CaldavLayer>(app.settings.caldavOrigin,
                                           [&platform = app.platform] { return platform.makeUrlSession({.keepCookies = true}); })),
      app_(app) {}

void CalendarSync::syncFeishuCaldav(const std::string& user, const std::string& pass) {
  const auto debugFolder = app_.platform.application().runtimeDirectory() / kPrivateFolderName;
  app_.platform.workers().post([layer = caldav, user, pass, debugFolder, clock = wallClock,
                                &queue = app_.platform.mainQueue(), weak = app_.weak_from_this()] {
    const auto outcome = runFeishuSync(*layer, user, pass, clock);
    if (outcome.kind == SyncOutcome::Kind::Completed) {
      // A debug file that cannot be written changes nothing for the page.
      writePrivateFile(debugFolder, kDebugFileName, debugLine(outcome));
    }
    // The Base64 texts are made here, off the main thread; only the call hops over.
    queue.post([weak, script = outcomeCall(outcome, layer->origin())] {
      if (auto self = weak.lock()) self->pageCall(script);
    });
  });
}

}  // namespace moku
