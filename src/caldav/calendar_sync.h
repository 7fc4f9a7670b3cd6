#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "caldav/caldav_layer.h"
#include "caldav/feishu_sync.h"

namespace moku {

class AppDelegate;

// The calendar: each page request starts a sync run on a worker, which hands what it read
// to the page. Runs share only the request layer's session.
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
  AppDelegate& app_;
};

}  // namespace moku
