#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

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

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every path under `folder`, relative, links not followed.
std::set<std::string> tree(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.insert(entry.path().lexically_relative(folder).generic_string());
  }
  return names;
}

class Unpacking : public ::testing::Test {
 protected:
  // The archive and the staging folder sit two levels down, so that "../" and "../../"
  // would land in folders the test watches.
  void SetUp() override {
    fs::create_directories(work);
    fs::create_directories(temp.path() / "outside");
  }

  UnpackResult unpack(const std::string& bytes) {
    std::ofstream(archive, std::ios::binary) << bytes;
    return unpackArchive(archive, staging);
  }

  TempFolder temp;
  fs::path work = temp.path() / "private" / "work";
  fs::path archive = work / "moku-update.zip";
  fs::path staging = work / "moku-update-stage";
};

TEST_F(Unpacking, FilesFoldersLinksAndExecutableBitsArrive) {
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
  EXPECT_EQ(fs::read_symlink(staging / "Moku.app/lib/info"), "../Info.json");
  EXPECT_EQ(contents(staging / "Moku.app/Resources/web/index.html"), "<html></html>");
  EXPECT_EQ(fs::status(staging).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(Unpacking, HostileEntriesWriteNothingOutsideTheStagingFolder) {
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
    EXPECT_TRUE(name == "outside" || name == "private" || name == "private/work" ||
                name.rfind("private/work/moku-update", 0) == 0);
  }
  for (const auto& entry : fs::recursive_directory_iterator(staging)) {
    SCOPED_TRACE(entry.path());
    const auto type = fs::symlink_status(entry.path()).type();
    EXPECT_TRUE(type == fs::file_type::regular || type == fs::file_type::directory);
  }
  EXPECT_FALSE(fs::exists(staging / "Moku.app/device"));
  EXPECT_EQ(contents(staging / "Moku.app/kept"), "kept");
  EXPECT_FALSE(fs::exists("/tmp/moku-test-absolute-escape"));
  EXPECT_FALSE(fs::exists("/tmp/moku-test-through-absolute-link"));
  struct stat info {};
  ASSERT_EQ(lstat((staging / "Moku.app/setuid").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
}

TEST_F(Unpacking, LinksThatStayInsideAreKept) {
  ASSERT_EQ(unpack(zipArchive({
                {"Moku.app/lib/", 040755, ""},
                {"Moku.app/lib/deeper/", 040755, ""},
                {"Moku.app/lib/deeper/to-top", 0120777, "../../Info.json"},
                {"Moku.app/lib/here", 0120777, "./deeper"},
                {"Moku.app/Info.json", 0100644, "{}"},
            })),
            UnpackResult::Unpacked);
  EXPECT_EQ(contents(staging / "Moku.app/lib/deeper/to-top"), "{}");
  EXPECT_TRUE(fs::is_symlink(staging / "Moku.app/lib/here"));
}

TEST_F(Unpacking, WhatIsNoZipArchiveCannotBeOpened) {
  EXPECT_EQ(unpack("this is not a zip archive"), UnpackResult::CannotOpen);
  fs::remove_all(staging);
  EXPECT_EQ(unpack(""), UnpackResult::CannotOpen);
  fs::remove_all(staging);
  fs::remove(archive);
  EXPECT_EQ(unpackArchive(archive, staging), UnpackResult::CannotOpen);
}

TEST_F(Unpacking, AnExistingStagingFolderIsNotReused) {
  fs::create_directory(staging);
  EXPECT_EQ(unpack(zipArchive({{"Moku.app/Info.json", 0100644, "{}"}})), UnpackResult::CannotOpen);
  EXPECT_FALSE(fs::exists(staging / "Moku.app"));
}

TEST_F(Unpacking, ATruncatedArchiveStopsWithoutHarm) {
  const auto whole = zipArchive({{"Moku.app/a", 0100644, std::string(5000, 'a')}, {"Moku.app/b", 0100644, "b"}});
  for (std::size_t keep : {whole.size() - 10, whole.size() / 2, std::size_t{40}}) {
    SCOPED_TRACE(keep);
    fs::remove_all(staging);
    unpack(whole.substr(0, keep));
    EXPECT_EQ(tree(temp.path() / "outside"), std::set<std::string>{});
  }
}

}  // namespace
}  // namespace moku::update
