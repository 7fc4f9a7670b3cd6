#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/url_session.h"

namespace moku {

class AppDelegate;

// The page's update texts, shown as they are.
namespace update_text {
inline constexpr std::string_view Downloading = "正在下载Moku最新版本…";
inline constexpr std::string_view Installing = "正在解压并替换应用，马上重启…";
inline constexpr std::string_view InvalidUrl = "更新地址无效，请稍后重试～";
inline constexpr std::string_view SaveFailed = "保存更新包失败，请重试～";
inline constexpr std::string_view NotFound = "更新包内未找到Moku应用，请稍后重试～";
inline constexpr std::string_view LaunchFailed = "启动更新程序失败，请手动打开官网下载～";
inline constexpr std::string_view PackageManaged = "这份Moku由系统的软件包管理器安装，请用它来更新～";
std::string downloadFailed(std::string_view websiteHost);
std::string unpackFailed(std::string_view websiteHost);
}  // namespace update_text

namespace update_stage {
inline constexpr std::string_view Downloading = "downloading";
inline constexpr std::string_view Installing = "installing";
inline constexpr std::string_view Error = "error";
}  // namespace update_stage

namespace update {
// Names inside the update's private folder.
inline constexpr std::string_view kArchiveName = "moku-update.zip";
inline constexpr std::string_view kStagingName = "moku-update-stage";
inline constexpr std::string_view kScriptName = "moku-apply-update.sh";

// The largest archive downloaded. Everything arrives before the signature can be checked,
// so the bytes anyone can make us write are bounded: many times our own bundle, far below
// what a temporary folder in memory holds. A larger (or endless) download ends at once and
// counts as a bad archive.
inline constexpr std::size_t kMaxDownloadBytes = 256 * 1024 * 1024;

// The new bundle in the staging folder: "Moku.app", else the first top-level name ending
// in ".app"; none when there is neither.
std::optional<std::filesystem::path> findNewBundle(const std::filesystem::path& staging);

// Whether the bundle holds a program the swap script can start (bin/moku, executable).
bool hasProgram(const std::filesystem::path& bundle);

// The running bundle's place, unless there is none or it lies on removable or mounted
// media: then the per-user default of the platform.
std::filesystem::path chooseInstallTarget(const std::optional<std::filesystem::path>& runningBundle,
                                          const std::filesystem::path& home, std::string_view platformName);
}  // namespace update

// The self-update: downloads a zip archive, unpacks it, checks the bundle inside, starts
// the swap script and ends the program. The page follows it through progress calls.
class SelfUpdate {
 public:
  explicit SelfUpdate(AppDelegate& app) : app_(app) {}

  // Main thread. While an update runs, further requests are ignored.
  void performSelfUpdate(const std::string& url);
  // Any thread: the page call is made on the main queue, so calls keep their order.
  void emitUpdateProgress(std::string_view stage, std::optional<std::string_view> message);

  // From the request until it fails; after the handover it stays set.
  bool updateInFlight = false;

 private:
  struct Job;
  static void emit(const Job& job, std::string_view stage, std::string_view message);
  static void fail(const Job& job, std::string_view message);
  static void downloadDidFinish(const Job& job, const net::Response& response);
  static void install(const Job& job);

  AppDelegate& app_;
};

}  // namespace moku
