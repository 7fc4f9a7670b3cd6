#pragma once

#include <filesystem>
#include <string_view>

namespace moku {

// Whether the document at `documentUri` is the application's own page: a file: address
// inside `pageFolder`. Anything else the web view may have been navigated to is a stranger
// that gets no bridge and is not heard.
bool isPageDocument(std::string_view documentUri, const std::filesystem::path& pageFolder);

}  // namespace moku
