#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace moku::update {

// `parent`/`name`, a folder only this user can enter: made with mode 0700 when missing,
// and refused (none) when it is a link, is not a folder, belongs to someone else or lets
// others in. Shared places like /tmp can then hold fixed names safely.
std::optional<std::filesystem::path> privateFolder(const std::filesystem::path& parent, std::string_view name);

}  // namespace moku::update
