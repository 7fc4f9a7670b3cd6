#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace moku {

// `parent`/`name`, a folder only this user can enter: made with mode 0700 when missing,
// and refused (none) when it is a link, is not a folder, belongs to someone else or lets
// others in. Shared places like /tmp can then hold fixed names safely.
std::optional<std::filesystem::path> privateFolder(const std::filesystem::path& parent, std::string_view name);

// Replaces file `name` in `folder` as a whole with `content` (a reader sees the old or the
// new file, never a mix). `folder` is made private to the user (mode 0700) when missing and
// closed to others when it was open; one that is a link, no folder, or not the user's is
// refused, so nobody else can plant a link or read along. false when nothing was written.
bool writePrivateFile(const std::filesystem::path& folder, std::string_view name, std::string_view content);

}  // namespace moku
