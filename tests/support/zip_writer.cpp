/*
 * Builds a zip archive in memory and can gather its members from a folder on disk. Each member's
 * local header and data go straight to the output, while its central directory entry collects in a
 * second string that is appended at the end, followed by the closing record. Names and modes are
 * written as given, without checks. As nothing is compressed, both size fields hold the same
 * number.
 */
#include "zip_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace moku::testing {

namespace {

// The CRC-32 that zip uses, one table lookup per byte; the table is built on the first call. The
// register starts with all bits set and is inverted at the end, so empty data gives 0.
std::uint32_t crc32(const std::string& data) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Low byte first, as zip wants its numbers: 0x0800 becomes 00 08. Bits above the sixteenth are
// dropped.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// The high byte, 3, says Unix, which tells readers to look for a file mode in the external
// attributes; the low byte means version 2.0 of the format.
constexpr std::uint32_t kMadeOnUnix = (3u << 8) | 20u;
constexpr std::uint32_t kUtf8Names = 0x0800;
// A DOS date keeps the day in the low 5 bits, the month in the next 4 and the years since 1980
// above: 0x21 is month 1, day 1, year 0. A fixed date keeps archives of the same members
// identical.
constexpr std::uint32_t kFirstDay1980 = 0x21;

}  // namespace

std::string zipArchive(const std::vector<ZipMember>& members) {
  std::string out;
  std::string directory;
  for (const auto& m : members) {
    // Taken before the header is written, since the directory entry points at it. A first member
    // "a" with 3 bytes fills 30 + 1 + 3, so the second starts at 34.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = crc32(m.data);
    const auto size = static_cast<std::uint32_t>(m.data.size());
    const auto nameSize = static_cast<std::uint32_t>(m.name.size());

    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, kUtf8Names);
    put16(out, 0);  // stored
    put16(out, 0);
    put16(out, kFirstDay1980);
    put32(out, crc);
    put32(out, size);
    put32(out, size);
    put16(out, nameSize);
    put16(out, 0);
    out += m.name;
    out += m.data;

    put32(directory, 0x02014b50);
    put16(directory, kMadeOnUnix);
    put16(directory, 20);
    put16(directory, kUtf8Names);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, kFirstDay1980);
    put32(directory, crc);
    put32(directory, size);
    put32(directory, size);
    put16(directory, nameSize);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    // The Unix mode sits in the upper half: 0100644 becomes 0x81A40000. This is how links and
    // devices keep their type.
    put32(directory, m.mode << 16);
    put32(directory, offset);
    directory += m.name;
  }
  const auto directoryOffset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // Written twice: the entries on this disk and the entries in total.
  put16(out, static_cast<std::uint32_t>(members.size()));
  put16(out, static_cast<std::uint32_t>(members.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directoryOffset);
  put16(out, 0);
  return out;
}

std::vector<ZipMember> zipMembersOf(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) paths.push_back(entry.path());
  // The iterator promises no order. Sorted paths are the same each time and put a folder before
  // what it holds.
  std::sort(paths.begin(), paths.end());
  std::vector<ZipMember> members{{prefix + "/", 040755, {}}};
  for (const auto& path : paths) {
    struct stat info {};
    // lstat describes a link itself, so it is stored with its target as data instead of being
    // followed.
    lstat(path.c_str(), &info);
    const auto name = prefix + "/" + path.lexically_relative(folder).generic_string();
    if (S_ISDIR(info.st_mode)) {
      // The slash at the end marks a folder in a zip.
      members.push_back({name + "/", info.st_mode, {}});
    } else if (S_ISLNK(info.st_mode)) {
      members.push_back({name, info.st_mode, std::filesystem::read_symlink(path).string()});
    } else {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream data;
      data << in.rdbuf();
      members.push_back({name, info.st_mode, data.str()});
    }
  }
  return members;
}

}  // namespace moku::testing
