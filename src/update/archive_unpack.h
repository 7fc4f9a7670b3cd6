#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace moku::update {

// The archive is unpacked before the bundle's signature can be checked, so what it may
// write is bounded: many times our own bundle (some tens of MiB in a few dozen files), far
// below a zip bomb's gigabytes of zeros or its hundreds of thousands of empty entries.
inline constexpr std::uint64_t kMaxUnpackedBytes = 512ull * 1024 * 1024;
inline constexpr std::size_t kMaxEntries = 10'000;

enum class UnpackResult {
  Unpacked,    // every safe entry that could be read is in the staging folder
  CannotOpen,  // not a zip archive that can be read, or no staging folder could be made
  TooLarge,    // more entries or bytes than the caps allow; the staging folder is removed
};

// Unpacks the zip archive into `staging`, a new folder (mode 0700) it creates. Only plain
// files, folders and symbolic links whose targets stay inside are written, never outside
// `staging`: entries with absolute names or ".." are left out, and so are hard links,
// devices, fifos and links that lead out. Set-id bits and write access for others are
// dropped. An entry that cannot be read ends the unpacking; what follows decides whether
// the result is usable. Entries that are left out count toward kMaxEntries too.
struct UnpackLimits {
  std::uint64_t bytes = kMaxUnpackedBytes;  // of all files together, as unpacked
  std::size_t entries = kMaxEntries;
};
UnpackResult unpackArchive(const std::filesystem::path& archive, const std::filesystem::path& staging,
                           const UnpackLimits& limits = {});

}  // namespace moku::update
