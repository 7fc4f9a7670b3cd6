#include "app/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "util/file_write.h"

namespace moku {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// `folder`, made with mode 0700 when missing, opened when it is a folder of this user's
// (not a link); its mode goes to `mode`. Opened without following a link, then checked
// through the descriptor: what is checked is what is used.
Descriptor openOwnFolder(const std::filesystem::path& folder, mode_t& mode) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Descriptor(-1);
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) return dir;
  struct stat info {};
  if (::fstat(dir.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return Descriptor(-1);
  mode = info.st_mode;
  return dir;
}

}  // namespace

std::optional<std::filesystem::path> privateFolder(const std::filesystem::path& parent, std::string_view name) {
  auto folder = parent / std::string(name);
  mode_t mode = 0;
  const Descriptor dir = openOwnFolder(folder, mode);
  if (dir.get() < 0 || (mode & 077) != 0) return std::nullopt;
  return folder;
}

bool writePrivateFile(const std::filesystem::path& folder, std::string_view name, std::string_view content) {
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  mode_t mode = 0;
  const Descriptor dir = openOwnFolder(folder, mode);
  if (dir.get() < 0) return false;
  if ((mode & 077) != 0 && ::fchmod(dir.get(), 0700) != 0) return false;
  return replaceFileAt(dir.get(), name, content, 0600);
}

}  // namespace moku
