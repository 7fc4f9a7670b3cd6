#include "update/self_update.h"

#include <unistd.h>

#include <array>
#include <functional>
#include <system_error>
#include <utility>

#include "app/app_delegate.h"
#include "app/private_folder.h"
#include "bridge/page_calls.h"
#include "net/url.h"
#include "statusbar/launch_at_login.h"
#include "update/archive_unpack.h"
#include "update/bundle_signature.h"
#include "update/swap_script.h"
#include "util/file_write.h"

namespace moku {

namespace fs = std::filesystem;

namespace update_text {

std::string downloadFailed(std::string_view websiteHost) {
  return "下载失败，请检查网络或访问 " + std::string(websiteHost) + " 手动下载～";
}

std::string unpackFailed(std::string_view websiteHost) {
  return "解压更新包失败，请访问 " + std::string(websiteHost) + " 下载～";
}

}  // namespace update_text

namespace update {

std::optional<fs::path> findNewBundle(const fs::path& staging) {
  std::error_code ec;
  const auto expected = staging / "Moku.app";
  if (fs::exists(fs::symlink_status(expected, ec))) return expected;
  for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.size() > 4 && name.ends_with(".app")) return it->path();
  }
  return std::nullopt;
}

bool hasProgram(const fs::path& bundle) {
  std::error_code ec;
  const auto program = bundle / "bin" / "moku";
  return fs::is_regular_file(program, ec) && ::access(program.c_str(), X_OK) == 0;
}

fs::path chooseInstallTarget(const std::optional<fs::path>& runningBundle, const fs::path& home,
                             std::string_view platformName) {
  static constexpr std::array<std::string_view, 4> kRemovable = {"/media/", "/run/media/", "/mnt/", "/Volumes/"};
  if (runningBundle) {
    const auto text = runningBundle->string();
    bool removable = false;
    for (auto prefix : kRemovable) removable = removable || text.starts_with(prefix);
    if (!removable) return *runningBundle;
  }
  return launch_agent::defaultApplicationPath(home, platformName);
}

}  // namespace update

// Everything one update needs once it has left the main thread. Work off the main thread
// never touches the controller: it reaches the page and the process through the main
// queue, where the controller is looked up again.
struct SelfUpdate::Job {
  Platform* platform = nullptr;
  std::weak_ptr<AppDelegate> app;
  std::string websiteHost;
  std::string publicKey;
  std::string identifier;
  fs::path installTarget;
  fs::path folder;
  fs::path archive;
  fs::path staging;
  fs::path script;
};

namespace {

void removeUpdateFiles(const fs::path& folder, std::initializer_list<fs::path> items) {
  std::error_code ec;
  for (const auto& item : items) fs::remove_all(item, ec);
  fs::remove(folder, ec);  // only when nothing else is left in it
}

void post(Platform& platform, const std::weak_ptr<AppDelegate>& app, std::function<void(AppDelegate&)> work) {
  platform.mainQueue().post([app, work = std::move(work)] {
    if (auto self = app.lock()) work(*self);
  });
}

}  // namespace

void SelfUpdate::emitUpdateProgress(std::string_view stage, std::optional<std::string_view> message) {
  post(app_.platform, app_.weak_from_this(),
       [call = page_call::updateProgress(stage, message.value_or(""))](AppDelegate& self) { self.pageCall(call); });
}

void SelfUpdate::emit(const Job& job, std::string_view stage, std::string_view message) {
  post(*job.platform, job.app,
       [call = page_call::updateProgress(stage, message)](AppDelegate& self) { self.pageCall(call); });
}

void SelfUpdate::fail(const Job& job, std::string_view message) {
  emit(job, update_stage::Error, message);
  removeUpdateFiles(job.folder, {job.archive, job.staging, job.script});
  // After the page has its answer, a new request is welcome.
  post(*job.platform, job.app, [](AppDelegate& self) { self.selfUpdate.updateInFlight = false; });
}

void SelfUpdate::performSelfUpdate(const std::string& url) {
  if (updateInFlight) return;
  // The package manager owns this bundle and its files: replacing them is its job alone.
  if (app_.bundle.managedByPackage) {
    emitUpdateProgress(update_stage::Error, update_text::PackageManaged);
    return;
  }
  if (!net::parseUrl(url)) {
    emitUpdateProgress(update_stage::Error, update_text::InvalidUrl);
    return;
  }
  updateInFlight = true;
  emitUpdateProgress(update_stage::Downloading, update_text::Downloading);

  auto& application = app_.platform.application();
  Job job;
  job.platform = &app_.platform;
  job.app = app_.weak_from_this();
  job.websiteHost = app_.settings.websiteHost;
  job.publicKey = app_.settings.updatePublicKey;
  job.identifier = app_.bundle.identifierOrFallback();
  // Only a folder that says it is a bundle is ever replaced: a program run from some
  // other bin/ folder installs to the default place.
  const auto runningBundle = app_.bundle.identifier ? app_.bundle.path : std::nullopt;
  job.installTarget =
      update::chooseInstallTarget(runningBundle, application.homeDirectory(), application.platformName());

  // Fixed names are safe only in a folder nobody else can enter.
  const auto folder = privateFolder(application.temporaryDirectory(), "moku-update-" + std::to_string(::geteuid()));
  if (!folder) {
    fail(job, update_text::SaveFailed);
    return;
  }
  job.folder = *folder;
  job.archive = *folder / update::kArchiveName;
  job.staging = *folder / update::kStagingName;
  job.script = *folder / update::kScriptName;
  // Whatever an earlier update left behind goes before anything new is saved.
  std::error_code ec;
  for (const auto& item : {job.archive, job.staging, job.script}) fs::remove_all(item, ec);

  net::Request request;
  request.url = url;
  request.saveTo = job.archive;
  request.bodyLimit = update::kMaxDownloadBytes;
  app_.urlSession().start(std::move(request), [job](net::Response response) { downloadDidFinish(job, response); });
}

// On the network thread. The install that follows may take a while: it goes to a worker.
void SelfUpdate::downloadDidFinish(const Job& job, const net::Response& response) {
  if (job.app.expired()) return;
  std::error_code ec;
  if (response.failure == net::Failure::SaveFailed) {
    fail(job, update_text::SaveFailed);
    return;
  }
  if (response.failure == net::Failure::TooLarge && response.status < 400) {
    fail(job, update_text::unpackFailed(job.websiteHost));
    return;
  }
  if (response.failure != net::Failure::None || response.status >= 400 ||
      !fs::is_regular_file(fs::symlink_status(job.archive, ec))) {
    fail(job, update_text::downloadFailed(job.websiteHost));
    return;
  }
  job.platform->workers().post([job] { install(job); });
}

void SelfUpdate::install(const Job& job) {
  if (job.app.expired()) return;
  emit(job, update_stage::Installing, update_text::Installing);

  if (update::unpackArchive(job.archive, job.staging) != update::UnpackResult::Unpacked) {
    fail(job, update_text::unpackFailed(job.websiteHost));
    return;
  }
  const auto bundle = update::findNewBundle(job.staging);
  if (!bundle) {
    fail(job, update_text::NotFound);
    return;
  }
  // Nothing unsigned runs: the signature comes first, and the identifier is read only
  // from a bundle that passed it. A bundle without its program would replace a working
  // one with nothing that starts.
  if (!update::hasValidSignature(*bundle, job.publicKey) ||
      locateBundle(*bundle / "bin" / "moku").identifier != job.identifier || !update::hasProgram(*bundle)) {
    fail(job, update_text::NotFound);
    return;
  }

  // The script is what runs after this process: without it nothing would start again.
  if (!writeFileAtomically(job.script, update::swapScript()) ||
      !job.platform->processes().startDetached(
          "/bin/sh", {job.script.string(), job.installTarget.string(), bundle->string(), job.archive.string(),
                      job.staging.string(), job.script.string()})) {
    fail(job, update_text::LaunchFailed);
    return;
  }
  post(*job.platform, job.app, [](AppDelegate& self) { self.platform.application().terminate(); });
}

}  // namespace moku
