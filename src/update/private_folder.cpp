/*
 * Creates the folder or accepts an existing one, then judges whatever stands at that path by its
 * own attributes.
 */
#include "update/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace moku::update {

std::optional<std::filesystem::path> privateFolder(const std::filesystem::path& parent, std::string_view name) {
  const auto folder = parent / std::string(name);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return std::nullopt;
  // Any group or other bit refuses the folder: 0700 & 077 is 0, 0750 & 077 is 050.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) return std::nullopt;
  return folder;
}

}  // namespace moku::update
