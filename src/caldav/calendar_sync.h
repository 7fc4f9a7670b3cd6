#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "caldav/caldav_layer.h"
#include "caldav/feishu_sync.h"

namespace moku {

class AppDelegate;

// The calendar: each page request is answered by a sync run on a worker, which hands what
// it read to the page. One run at a time, so a silent server holds at most one worker of
// the pool the perch scan and the update share: a request with the credentials of the run
// going on joins it (the run answers it too); one with other credentials waits its turn,
// joined by later ones with its credentials.
class CalendarSync {
 public:
  explicit CalendarSync(AppDelegate& app);

  // The debug file: the figures of the last completed run, in a folder private to the user
  // inside the runtime folder.
  static constexpr std::string_view kPrivateFolderName = "moku";
  static constexpr std::string_view kDebugFileName = "moku-caldav-debug.log";

  void syncFeishuCaldav(const std::string& user, const std::string& pass);

  // Shared with the runs still going, which may outlive the controller.
  std::shared_ptr<CaldavLayer> caldav;
  std::function<std::chrono::system_clock::time_point()> wallClock = [] { return std::chrono::system_clock::now(); };

 private:
  struct Run {
    std::string user;
    std::string pass;
    std::size_t requests = 1;  // page requests it answers, each with its own call
  };
  void start(Run run);
  void runDidEnd();

  AppDelegate& app_;
  // Main thread only.
  std::optional<Run> running_;
  std::deque<Run> waiting_;
};

}  // namespace moku
