#pragma once

#include <filesystem>
#include <string_view>

namespace moku {

// Replaces file `name` in `folder` as a whole with `content` (a reader sees the old or the
// new file, never a mix). `folder` is made private to the user (mode 0700) when missing;
// an existing one that is a link, no folder, or not the user's is refused, so nobody else
// can plant a link or read along. false when nothing was written.
bool writePrivateFile(const std::filesystem::path& folder, std::string_view name, std::string_view content);

}  // namespace moku
