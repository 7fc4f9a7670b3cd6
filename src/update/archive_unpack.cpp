#include "update/archive_unpack.h"

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

namespace moku::update {

namespace fs = std::filesystem;

namespace {

struct ReaderFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

std::vector<std::string_view> components(std::string_view text) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const auto slash = text.find('/');
    const auto part = text.substr(0, slash);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    text.remove_prefix(slash + 1);
  }
  return parts;
}

// The entry's place under the staging folder, or none when its name is absolute, climbs
// with "..", or names nothing.
std::optional<std::vector<std::string_view>> safeName(const char* name) {
  if (!name || name[0] == '/') return std::nullopt;
  auto parts = components(name);
  if (parts.empty()) return std::nullopt;
  for (auto part : parts) {
    if (part == "..") return std::nullopt;
  }
  return parts;
}

// A link stays inside when its target is relative, climbs only at its start and no
// higher than the folder holding the link. Folders the link climbs through are real ones
// (nothing is written through a link), and every link it then descends through obeys the
// same rule, so the target resolves inside the staging folder.
bool linkStaysInside(const std::vector<std::string_view>& name, const char* target) {
  if (!target || target[0] == '\0' || target[0] == '/') return false;
  const std::size_t depth = name.size() - 1;
  std::size_t climbs = 0;
  bool descended = false;
  for (auto part : components(target)) {
    if (part == "..") {
      if (descended || ++climbs > depth) return false;
    } else {
      descended = true;
    }
  }
  return true;
}

enum class Copied { Whole, Unreadable, OverBudget };

// Copies the entry's bytes while `budget` lasts. A file takes as much as it reaches on disk,
// holes included: `charged` starts at the size its header declared (the writer makes the
// file that long at the end) and grows with every block written past it. Each block is
// counted before it is written, so a bomb stops at the budget, not after it.
Copied copyData(archive* reader, archive* writer, std::uint64_t charged, std::uint64_t& budget) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    const int r = archive_read_data_block(reader, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return Copied::Whole;
    if (r < ARCHIVE_WARN) return Copied::Unreadable;
    if (offset < 0) return Copied::Unreadable;
    const std::uint64_t start = static_cast<std::uint64_t>(offset);
    if (start > budget + charged || size > budget + charged - start) return Copied::OverBudget;
    const std::uint64_t end = start + size;
    if (end > charged) {
      budget -= end - charged;
      charged = end;
    }
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) return Copied::Whole;
  }
}

}  // namespace

UnpackResult unpackArchive(const fs::path& archivePath, const fs::path& staging, const UnpackLimits& limits) {
  if (::mkdir(staging.c_str(), 0700) != 0) return UnpackResult::CannotOpen;
  std::error_code ec;
  // The checks against writing through links look at every component of the path, so the
  // staging folder is named without any.
  const auto root = fs::canonical(staging, ec);
  if (ec) return UnpackResult::CannotOpen;

  std::unique_ptr<archive, ReaderFree> reader(archive_read_new());
  std::unique_ptr<archive, WriterFree> writer(archive_write_disk_new());
  if (!reader || !writer) return UnpackResult::CannotOpen;
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_filename(reader.get(), archivePath.c_str(), 65536) != ARCHIVE_OK) {
    return UnpackResult::CannotOpen;
  }
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);

  // Nothing of an archive over the caps is kept.
  const auto tooLarge = [&] {
    writer.reset();
    fs::remove_all(root, ec);
    return UnpackResult::TooLarge;
  };
  std::uint64_t budget = limits.bytes;
  std::size_t entries = 0;
  bool first = true;
  while (true) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      if (first) return UnpackResult::CannotOpen;
      break;
    }
    first = false;
    if (++entries > limits.entries) return tooLarge();

    const auto name = safeName(archive_entry_pathname(entry));
    const auto type = archive_entry_filetype(entry);
    bool wanted = name && !archive_entry_hardlink(entry) && (type == AE_IFREG || type == AE_IFDIR || type == AE_IFLNK);
    if (wanted && type == AE_IFLNK) wanted = linkStaysInside(*name, archive_entry_symlink(entry));
    if (!wanted) continue;  // the reader skips the entry's data by itself

    auto destination = root;
    for (auto part : *name) destination /= part;
    archive_entry_set_pathname(entry, destination.c_str());
    auto perm = archive_entry_perm(entry) & 0755;
    if (type == AE_IFDIR) perm |= 0700;
    archive_entry_set_perm(entry, perm);

    // A size the entry owns up to is taken from the budget before anything is written: the
    // writer makes the file that long even when its data is shorter.
    std::uint64_t declared = 0;
    if (type == AE_IFREG && archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
      declared = static_cast<std::uint64_t>(archive_entry_size(entry));
      if (declared > budget) return tooLarge();
    }
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) continue;
    budget -= declared;
    if (type == AE_IFREG) {
      const Copied copied = copyData(reader.get(), writer.get(), declared, budget);
      if (copied == Copied::OverBudget) return tooLarge();
      if (copied == Copied::Unreadable) {
        archive_write_finish_entry(writer.get());
        break;
      }
    }
    archive_write_finish_entry(writer.get());
  }
  archive_write_close(writer.get());
  return UnpackResult::Unpacked;
}

}  // namespace moku::update
