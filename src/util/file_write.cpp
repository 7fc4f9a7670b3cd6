/*
 * Writes files whole or not at all, and reads small ones under a size limit. The path version
 * opens the parent folder and hands its descriptor on, so creating, renaming and removing all
 * refer to that same folder even if its path changes meanwhile.
 */
#include "util/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <string>

namespace moku {

// A write that takes nothing counts as failure, so the loop cannot spin without progress.
bool writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool replaceFileAt(int folderFd, std::string_view name, std::string_view content, mode_t mode) {
  std::random_device random;
  const std::string target(name);
  std::string temporary;
  int fd = -1;
  // A failed open draws another random name, whatever the error was; after eight tries the call
  // gives up.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temporary = "." + target + "." + std::to_string(random());
    // O_EXCL refuses a name that already exists, links included. The 0600 holds only until the
    // fchmod below, which comes before the first byte.
    fd = ::openat(folderFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd < 0) return false;
  // The mode is set on the descriptor so the process's umask has no say in it.
  bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, content);
  // `close` stands first in the condition so that the descriptor is released even after a failed
  // write; its own error also prevents the rename.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::renameat(folderFd, temporary.c_str(), folderFd, target.c_str()) == 0;
  if (!ok) ::unlinkat(folderFd, temporary.c_str(), 0);
  return ok;
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  auto folder = path.parent_path();
  // A bare name such as "notes.txt" has an empty parent, which `open` would refuse.
  if (folder.empty()) folder = ".";
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return false;
  const bool ok = replaceFileAt(folderFd, path.filename().string(), content, mode);
  ::close(folderFd);
  return ok;
}

std::optional<std::string> readFileUpTo(const std::filesystem::path& path, std::size_t cap) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte more than the cap tells a file of exactly the cap from a longer one.
  std::string text(cap + 1, '\0');
  // A file shorter than the buffer sets eof and fail but not bad, so the byte count decides: with
  // a cap of 4, a count of 3 is returned and a count of 5 is refused.
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad() || static_cast<std::size_t>(in.gcount()) > cap) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

}  // namespace moku
