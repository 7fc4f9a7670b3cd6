#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace moku::testing {

// One member of a zip archive, with Unix file attributes: `mode` carries the type bits
// (S_IFREG, S_IFDIR, S_IFLNK, S_IFCHR…); a link's data is its target.
struct ZipMember {
  std::string name;
  unsigned mode = 0100644;
  std::string data;
};

// A stored (uncompressed) zip archive written byte by byte, so that tests can put into it
// whatever a hostile archive holds: absolute names, "..", links out, devices.
std::string zipArchive(const std::vector<ZipMember>& members);

// The members for everything under `folder`, named "<prefix>/<relative path>", folders
// first, in a stable order; modes and link targets as they are on disk.
std::vector<ZipMember> zipMembersOf(const std::filesystem::path& folder, const std::string& prefix);

}  // namespace moku::testing
