/*
 * Writes an archive to disk, has unpackArchive unpack it, and judges the outcome by the returned
 * UnpackResult and by what then lies in the temporary tree. The fixture gives each test fresh
 * paths for the archive and the staging folder, and the staging folder has to be absent before a
 * call that should succeed. Tests that unpack repeatedly therefore remove it in between or rely on
 * a TooLarge result having removed it. Two local builders make the archives for the byte cap: one
 * inflates to far more than its own size, the other only declares sizes.
 */
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include "temp_folder.h"
#include "update/archive_unpack.h"
#include "zip_writer.h"

namespace moku::update {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::zipArchive;
using testing::ZipMember;

// A file that cannot be opened gives an empty string, so comparing with non-empty text also proves
// that the file exists.
std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every path under `folder`, relative, links not followed.
std::set<std::string> tree(const fs::path& folder) {
  std::set<std::string> names;
  // The iterator throws when the folder is missing, so an empty result means a folder that exists
  // and holds nothing.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // The relative path is worked out from the text alone, so a link is listed under its own name
    // and not under that of its target.
    names.insert(entry.path().lexically_relative(folder).generic_string());
  }
  return names;
}

class Unpacking : public ::testing::Test {
 protected:
  // The archive and the staging folder sit two levels down, so that "../" and "../../"
  // would land in folders the test watches.
  void SetUp() override {
    // Only the parent is made here. The staging folder is left to unpackArchive, which refuses one
    // that already exists.
    fs::create_directories(work);
    fs::create_directories(temp.path() / "outside");
  }

  // Passes no limits, so the defaults of unpackArchive apply. Tests of the caps call it directly
  // with their own.
  UnpackResult unpack(const std::string& bytes) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before unpackArchive opens it. An earlier archive is overwritten.
    std::ofstream(archive, std::ios::binary) << bytes;
    return unpackArchive(archive, staging);
  }

  TempFolder temp;
  // Members are initialised in the order they are declared, so temp must stay above work, and work
  // above the two paths built from it.
  fs::path work = temp.path() / "private" / "work";
  fs::path archive = work / "moku-update.zip";
  fs::path staging = work / "moku-update-stage";
};

TEST_F(Unpacking, FilesFoldersLinksAndExecutableBitsArrive) {
  // The octal modes carry the file type as well as the permissions: 040755 is a folder, 0100755 an
  // executable file and 0120777 a symbolic link, whose content is its target.
  ASSERT_EQ(unpack(zipArchive({
                {"Moku.app/", 040755, ""},
                {"Moku.app/bin/", 040755, ""},
                {"Moku.app/bin/moku", 0100755, "#!/bin/sh\n"},
                {"Moku.app/Info.json", 0100644, "{}"},
                {"Moku.app/lib/", 040755, ""},
                {"Moku.app/lib/info", 0120777, "../Info.json"},
                {"Moku.app/Resources/web/index.html", 0100644, "<html></html>"},
            })),
            UnpackResult::Unpacked);
  EXPECT_EQ(contents(staging / "Moku.app/bin/moku"), "#!/bin/sh\n");
  EXPECT_TRUE((fs::status(staging / "Moku.app/bin/moku").permissions() & fs::perms::owner_exec) != fs::perms::none);
  EXPECT_TRUE((fs::status(staging / "Moku.app/Info.json").permissions() & fs::perms::owner_exec) == fs::perms::none);
  // Compares the stored target text, which must arrive unchanged and relative. Seen from lib, it
  // leads to Moku.app/Info.json.
  EXPECT_EQ(fs::read_symlink(staging / "Moku.app/lib/info"), "../Info.json");
  // The archive has no entries for Resources or Resources/web, so the missing parent folders must
  // be made on the way.
  EXPECT_EQ(contents(staging / "Moku.app/Resources/web/index.html"), "<html></html>");
  // The staging folder itself is open to its owner alone, mode 0700, whatever modes the entries
  // carry.
  EXPECT_EQ(fs::status(staging).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(Unpacking, HostileEntriesWriteNothingOutsideTheStagingFolder) {
  // Refused entries are left out without failing the whole archive, so the result is still
  // Unpacked. Moku.app/sideways shows why the whole target must be followed: lib/.. cancels out,
  // and the remaining ../.. climbs from Moku.app to above the staging folder.
  ASSERT_EQ(unpack(zipArchive({
                {"../escaped-one", 0100644, "x"},
                {"../../escaped-two", 0100644, "x"},
                {"Moku.app/../../escaped-three", 0100644, "x"},
                {"/tmp/moku-test-absolute-escape", 0100644, "x"},
                {"out", 0120777, "../../outside"},
                {"out/through-link", 0100644, "x"},
                {"abs", 0120777, "/tmp"},
                {"abs/moku-test-through-absolute-link", 0100644, "x"},
                {"Moku.app/", 040755, ""},
                {"Moku.app/up", 0120777, "../.."},
                {"Moku.app/up/escaped-four", 0100644, "x"},
                {"Moku.app/sideways", 0120777, "lib/../../.."},
                {"Moku.app/device", 0020644, ""},
                {"Moku.app/fifo", 0010644, ""},
                {"Moku.app/kept", 0100644, "kept"},
                {"Moku.app/setuid", 0104755, "x"},
            })),
            UnpackResult::Unpacked);
  // Refused links leave their names free: later entries under them become plain folders
  // inside the staging folder.
  for (const auto& name : tree(temp.path())) {
    SCOPED_TRACE(name);
    // The last prefix covers both the archive and the staging folder. A file that escaped by one
    // level would be private/work/escaped-one and match none of these.
    EXPECT_TRUE(name == "outside" || name == "private" || name == "private/work" ||
                name.rfind("private/work/moku-update", 0) == 0);
  }
  for (const auto& entry : fs::recursive_directory_iterator(staging)) {
    SCOPED_TRACE(entry.path());
    // symlink_status looks at the entry itself. With plain status, a surviving link to a folder
    // would pass as a folder.
    const auto type = fs::symlink_status(entry.path()).type();
    EXPECT_TRUE(type == fs::file_type::regular || type == fs::file_type::directory);
  }
  EXPECT_FALSE(fs::exists(staging / "Moku.app/device"));
  // This entry comes after many refused ones, so it shows that unpacking goes on past them.
  EXPECT_EQ(contents(staging / "Moku.app/kept"), "kept");
  // The absolute targets lie outside the temporary tree, where the walk above cannot see them, so
  // they are checked by name.
  EXPECT_FALSE(fs::exists("/tmp/moku-test-absolute-escape"));
  EXPECT_FALSE(fs::exists("/tmp/moku-test-through-absolute-link"));
  struct stat info {};
  ASSERT_EQ(lstat((staging / "Moku.app/setuid").c_str(), &info), 0);
  // The mask 07777 keeps the set-user-ID, set-group-ID and sticky bits in view, so 04755 must have
  // come down to exactly 0755.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
}

TEST_F(Unpacking, LinksThatStayInsideAreKept) {
  // The link to-top precedes Info.json in the archive, so a link must be accepted while its target
  // does not exist yet. From Moku.app/lib/deeper, ../../Info.json climbs two levels to Moku.app
  // and stays inside.
  ASSERT_EQ(unpack(zipArchive({
                {"Moku.app/lib/", 040755, ""},
                {"Moku.app/lib/deeper/", 040755, ""},
                {"Moku.app/lib/deeper/to-top", 0120777, "../../Info.json"},
                {"Moku.app/lib/here", 0120777, "./deeper"},
                {"Moku.app/Info.json", 0100644, "{}"},
                // Links that name the staging folder itself lead nowhere outside it.
                {"top", 0120777, "."},
                {"Moku.app/up", 0120777, ".."},
            })),
            UnpackResult::Unpacked);
  EXPECT_EQ(contents(staging / "Moku.app/lib/deeper/to-top"), "{}");
  EXPECT_TRUE(fs::is_symlink(staging / "Moku.app/lib/here"));
  EXPECT_EQ(fs::canonical(staging / "top"), fs::canonical(staging));
  // Moku.app/up leads back to the staging folder, so the longer path comes round to the same file.
  EXPECT_EQ(fs::canonical(staging / "Moku.app/up/Moku.app/Info.json"), fs::canonical(staging / "Moku.app/Info.json"));
}

TEST_F(Unpacking, WhatIsNoZipArchiveCannotBeOpened) {
  EXPECT_EQ(unpack("this is not a zip archive"), UnpackResult::CannotOpen);
  // A folder left by the first call would by itself make the next one answer CannotOpen and hide
  // the reason under test. remove_all accepts a folder that is not there.
  fs::remove_all(staging);
  EXPECT_EQ(unpack(""), UnpackResult::CannotOpen);
  fs::remove_all(staging);
  fs::remove(archive);
  EXPECT_EQ(unpackArchive(archive, staging), UnpackResult::CannotOpen);
}

TEST_F(Unpacking, AnExistingStagingFolderIsNotReused) {
  // Even an empty folder is refused, with the same result as an archive that cannot be read.
  fs::create_directory(staging);
  EXPECT_EQ(unpack(zipArchive({{"Moku.app/Info.json", 0100644, "{}"}})), UnpackResult::CannotOpen);
  EXPECT_FALSE(fs::exists(staging / "Moku.app"));
}

TEST_F(Unpacking, ATruncatedArchiveStopsWithoutHarm) {
  const auto whole = zipArchive({{"Moku.app/a", 0100644, std::string(5000, 'a')}, {"Moku.app/b", 0100644, "b"}});
  // The cuts fall near the end, in the middle and close to the start. The braces around 40 give
  // all three values the one type that the list needs.
  for (std::size_t keep : {whole.size() - 10, whole.size() / 2, std::size_t{40}}) {
    SCOPED_TRACE(keep);
    fs::remove_all(staging);
    // The result is ignored on purpose: where the cut falls may decide it, and the test only asks
    // that nothing lands outside.
    unpack(whole.substr(0, keep));
    EXPECT_EQ(tree(temp.path() / "outside"), std::set<std::string>{});
  }
}

// A zip archive whose members are deflated, as a real zip bomb is.
std::string deflatedZip(const std::vector<std::pair<std::string, std::size_t>>& zeroFiles) {
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
  archive_write_set_format_zip(writer.get());
  archive_write_set_options(writer.get(), "zip:compression=deflate");
  // The finished archive must fit in these 16 MiB. Zeros deflate so well that even 64 MiB of them
  // stay far below that.
  std::vector<char> buffer(16 << 20);
  std::size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used), ARCHIVE_OK);
  const std::string block(1 << 20, '\0');
  for (const auto& [name, size] : zeroFiles) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
    archive_write_header(writer.get(), entry.get());
    // Writes at most one 1 MiB block at a time: 64 MiB takes 64 rounds, and a 3000-byte file takes
    // a single short one.
    for (std::size_t left = size; left > 0;) {
      const std::size_t n = std::min(left, block.size());
      archive_write_data(writer.get(), block.data(), n);
      left -= n;
    }
  }
  // Closing writes the zip's central directory and brings used up to its final value, so it must
  // come before the buffer is copied.
  archive_write_close(writer.get());
  return std::string(buffer.data(), used);
}

TEST_F(Unpacking, AZipBombStopsAtTheByteCapAndLeavesNothing) {
  const auto bomb = deflatedZip({{"Moku.app/zeros", 64u << 20}});
  // The archive is smaller than the 8 MiB cap used below, so only the inflated bytes can go over
  // it.
  ASSERT_LT(bomb.size(), 1u << 20);
  std::ofstream(archive, std::ios::binary) << bomb;
  EXPECT_EQ(unpackArchive(archive, staging, {.bytes = 8u << 20, .entries = 10}), UnpackResult::TooLarge);
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_EQ(tree(temp.path() / "outside"), std::set<std::string>{});

  // The cap counts all files together, and exactly the cap still fits.
  std::ofstream(archive, std::ios::binary) << deflatedZip({{"a", 3000}, {"b", 3000}, {"c", 3000}});
  // Three files of 3000 bytes make 9000, one more than the cap, although each of them alone would
  // fit.
  EXPECT_EQ(unpackArchive(archive, staging, {.bytes = 8999, .entries = 10}), UnpackResult::TooLarge);
  EXPECT_FALSE(fs::exists(staging));
  // Reads the same archive again. This works only because the refused call before it removed the
  // staging folder.
  EXPECT_EQ(unpackArchive(archive, staging, {.bytes = 9000, .entries = 10}), UnpackResult::Unpacked);
  EXPECT_EQ(fs::file_size(staging / "c"), 3000u);
}

// Local headers only, as a streamed zip is read: stored members that declare `declared`
// bytes and hold none. The files are made as long as they declare, holes and all.
std::string declaredButEmptyZip(const std::vector<std::pair<std::string, std::uint32_t>>& members) {
  std::string out;
  // Appends the lowest byte first, as zip fields are stored: 6000 is 0x1770, so in four bytes it
  // becomes 70 17 00 00.
  const auto le = [&out](std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  };
  for (const auto& [name, declared] : members) {
    out += "PK\x03\x04";
    le(20, 2), le(0, 2), le(0, 2), le(0, 2), le(0, 2);  // version, flags, stored, time, date
    le(0, 4), le(0, 4), le(declared, 4);                 // CRC of nothing, no data, the size it claims
    le(name.size(), 2), le(0, 2);
    out += name;
  }
  return out;
}

TEST_F(Unpacking, SizesMembersDeclareCountTowardTheByteCap) {
  std::ofstream(archive, std::ios::binary) << declaredButEmptyZip({{"a", 6000}, {"b", 6000}});
  // The archive carries no file data at all, yet the declared 6000 + 6000 = 12000 bytes exceed the
  // cap of 11999.
  EXPECT_EQ(unpackArchive(archive, staging, {.bytes = 11999, .entries = 10}), UnpackResult::TooLarge);
  EXPECT_FALSE(fs::exists(staging));
  ASSERT_EQ(unpackArchive(archive, staging, {.bytes = 12000, .entries = 10}), UnpackResult::Unpacked);
  EXPECT_EQ(fs::file_size(staging / "a") + fs::file_size(staging / "b"), 12000u);
}

TEST_F(Unpacking, TooManyEntriesStopAndLeaveNothing) {
  std::vector<ZipMember> members;
  // The files are empty, so the byte cap of 1000 plays no part and only the number of entries
  // decides.
  for (int i = 0; i < 11; ++i) members.push_back({"Moku.app/f" + std::to_string(i), 0100644, ""});
  // Entries left out count too.
  members.push_back({"/etc/evil", 0100644, ""});
  EXPECT_EQ(unpack(zipArchive(members)), UnpackResult::Unpacked);
  fs::remove_all(staging);
  std::ofstream(archive, std::ios::binary) << zipArchive(members);
  // Eleven files and the refused /etc/evil make twelve entries: a cap of 11 stops them, and a cap
  // of 12 just lets them through.
  EXPECT_EQ(unpackArchive(archive, staging, {.bytes = 1000, .entries = 11}), UnpackResult::TooLarge);
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_EQ(unpackArchive(archive, staging, {.bytes = 1000, .entries = 12}), UnpackResult::Unpacked);
}

}  // namespace
}  // namespace moku::update
