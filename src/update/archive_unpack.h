#pragma once

#include <filesystem>

namespace moku::update {

enum class UnpackResult {
  Unpacked,    // every safe entry that could be read is in the staging folder
  CannotOpen,  // not a zip archive that can be read, or no staging folder could be made
};

// Unpacks the zip archive into `staging`, a new folder (mode 0700) it creates. Only plain
// files, folders and symbolic links whose targets stay inside are written, never outside
// `staging`: entries with absolute names or ".." are left out, and so are hard links,
// devices, fifos and links that lead out. Set-id bits and write access for others are
// dropped. An entry that cannot be read ends the unpacking; what follows decides whether
// the result is usable.
UnpackResult unpackArchive(const std::filesystem::path& archive, const std::filesystem::path& staging);

}  // namespace moku::update
