#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace moku {

// Writes all of `content` to `fd`, going on after short writes and interruptions. false
// when the file takes no more (a full disk, say).
bool writeAll(int fd, std::string_view content);

// Replaces file `name` in the open folder `folderFd` as a whole with `content`: written
// under a fresh hidden name that nothing else can hold, then renamed over it, so a reader
// sees the old or the new file, never a mix. The file gets exactly `mode`. false when
// nothing was replaced; no temporary file is left behind.
bool replaceFileAt(int folderFd, std::string_view name, std::string_view content, mode_t mode);

// The same for a path: its folder must exist.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view content, mode_t mode = 0644);

// The whole of a small file: none when it cannot be read or holds more than `cap` bytes.
std::optional<std::string> readFileUpTo(const std::filesystem::path& path, std::size_t cap);

}  // namespace moku
