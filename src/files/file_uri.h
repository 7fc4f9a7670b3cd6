#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace moku {

// The local path a "file:" URI names: percent-decoded, absolute. None for any other scheme,
// a host other than this machine's ("" or "localhost"), a fragment, an escape that would
// hide a separator or a NUL in one file name, or a "." or ".." segment (escaped or not): such
// a path shows one name and stands for another item.
std::optional<std::filesystem::path> pathFromFileUri(std::string_view uri);

// Whether one of the "/"-separated segments of `path` is "." or "..".
bool hasDotSegment(std::string_view path);

// A "file://" URI for an absolute path, every byte outside the unreserved set and "/"
// percent-encoded.
std::string fileUriFromPath(const std::filesystem::path& path);

// The last component of `path` ("folder" for "/a/folder/"); empty for "/".
std::string lastPathComponent(const std::filesystem::path& path);

}  // namespace moku
