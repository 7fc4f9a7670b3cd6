// An update archive is whatever the download gave. Unpacked into a scratch folder, any
// bytes leave nothing outside the staging folder, no link that leads out, no set-id bit,
// no device, fifo or hard link, nothing others may write, and no more bytes or entries than
// the caps allow (small ones here, so a few kilobytes of input can reach them).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "fuzz_check.h"
#include "update/archive_unpack.h"

namespace fs = std::filesystem;

namespace {

// One scratch folder per process: "outside" must stay empty, "work" holds the archive and
// the staging folder beside it, as the update lays them out.
const fs::path& scratch() {
  static const fs::path folder = [] {
    std::string name = (fs::temp_directory_path() / "moku-fuzz-archive-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(name.data()) != nullptr, "no scratch folder");
    fs::create_directories(fs::path(name) / "outside");
    return fs::canonical(name);
  }();
  return folder;
}

std::set<std::string> names(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename().string());
  return out;
}

constexpr moku::update::UnpackLimits kLimits{.bytes = 64 * 1024, .entries = 64};

void checkStaged(const fs::path& staging) {
  struct stat info{};
  FUZZ_CHECK(lstat(staging.c_str(), &info) == 0 && S_ISDIR(info.st_mode), "the staging folder is no folder");
  FUZZ_CHECK((info.st_mode & 077) == 0, "the staging folder is open to others");
  const std::string inside = staging.string() + "/";
  std::uint64_t bytes = 0;
  std::size_t entries = 0;
  for (auto it = fs::recursive_directory_iterator(staging); it != fs::recursive_directory_iterator(); ++it) {
    const auto& path = it->path();
    FUZZ_CHECK(lstat(path.c_str(), &info) == 0, "an unpacked entry vanished");
    const auto type = info.st_mode & S_IFMT;
    FUZZ_CHECK(type == S_IFREG || type == S_IFDIR || type == S_IFLNK, "a device, fifo or socket was unpacked");
    FUZZ_CHECK((info.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) == 0, "a set-id or sticky bit was unpacked");
    FUZZ_CHECK((info.st_mode & S_IWOTH) == 0 || type == S_IFLNK, "an entry others may write was unpacked");
    ++entries;
    if (type == S_IFREG) {
      FUZZ_CHECK(info.st_nlink == 1, "a hard link was unpacked");
      bytes += static_cast<std::uint64_t>(info.st_size);
    }
    if (type == S_IFLNK) {
      std::error_code ec;
      const auto target = fs::weakly_canonical(path, ec);
      // A loop of links leads nowhere at all; a link may name the staging folder itself.
      const bool within = !ec && (target == staging || target.string().starts_with(inside));
      FUZZ_CHECK(ec == std::errc::too_many_symbolic_link_levels || within, "a link leads out of the staging folder");
    }
  }
  FUZZ_CHECK(bytes <= kLimits.bytes, "more bytes were unpacked than the cap allows");
  FUZZ_CHECK(entries <= kLimits.entries, "more entries were unpacked than the cap allows");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path work = scratch() / "work";
  const fs::path archive = work / "moku-update.zip";
  const fs::path staging = work / "moku-update-stage";
  fs::remove_all(work);
  fs::create_directories(work);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(archive, std::ios::binary) << bytes;

  const auto result = moku::update::unpackArchive(archive, staging, kLimits);

  FUZZ_CHECK((names(scratch()) == std::set<std::string>{"outside", "work"}), "something was written beside the work folder");
  FUZZ_CHECK(names(scratch() / "outside").empty(), "something was written outside the staging folder");
  const auto inWork = names(work);
  const std::set<std::string> allowed{"moku-update.zip", "moku-update-stage"};
  const bool nothingBeside = inWork.count("moku-update.zip") &&
                             std::includes(allowed.begin(), allowed.end(), inWork.begin(), inWork.end());
  FUZZ_CHECK(nothingBeside, "something was written beside the staging folder");
  const bool staged = inWork.count("moku-update-stage") > 0;
  FUZZ_CHECK(result != moku::update::UnpackResult::Unpacked || staged, "an unpacked archive has no staging folder");
  FUZZ_CHECK(result != moku::update::UnpackResult::TooLarge || !staged, "an archive over the caps left its staging folder");
  std::ifstream in(archive, std::ios::binary);
  FUZZ_CHECK(std::string(std::istreambuf_iterator<char>(in), {}) == bytes, "the archive itself was changed");
  if (fs::exists(fs::symlink_status(staging))) checkStaged(staging);
  return 0;
}
