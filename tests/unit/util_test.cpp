/*
 * Checks the text and file helpers against fixed inputs. The text tests hand in byte strings and
 * compare what comes back, with a refusal showing as nullopt or false. The file tests make real
 * system calls, mostly inside a TempFolder, and then look at the result from outside through
 * contents, folder listing and permission bits, so a leftover temporary file or a wrong mode
 * becomes visible. No test relies on another having run before it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_folder.h"
#include "util/ascii_text.h"
#include "util/file_write.h"
#include "util/percent_encoding.h"
#include "util/trim.h"
#include "util/utf8.h"

namespace moku {
namespace {

using testing::fileContents;
using testing::folderListing;
using testing::TempFolder;
using ::testing::ElementsAre;

// The prefix is the second argument and must lie at the very start: "fil" is shorter than "file:"
// and "xfile:" has it one byte too late.
TEST(AsciiText, CaseRulesAreAsciiOnly) {
  EXPECT_TRUE(text::startsWithIgnoringCase("FILE:///a", "file:"));
  EXPECT_TRUE(text::startsWithIgnoringCase("about:srcdoc", "About:"));
  EXPECT_FALSE(text::startsWithIgnoringCase("fil", "file:"));
  EXPECT_FALSE(text::startsWithIgnoringCase("xfile:", "file:"));
  EXPECT_TRUE(text::equalsIgnoringCase("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(text::equalsIgnoringCase("Host", "Hosts"));
  // Bytes above ASCII are compared as they are.
  EXPECT_FALSE(text::equalsIgnoringCase("\xC3\x84", "\xC3\xA4"));
  // The two bytes of "Ä" stay untouched, because lowering works byte by byte on A to Z.
  EXPECT_EQ(text::asciiLower("HTTPS://Ä"), "https://Ä");
}

TEST(PercentEncoding, KeepsLettersDigitsAndTheGivenMarks) {
  EXPECT_EQ(text::percentEncode("/home/u/a b.txt", "-._~/"), "/home/u/a%20b.txt");
  // Escaping works on bytes, so one character of three UTF-8 bytes becomes three upper-case
  // escapes.
  EXPECT_EQ(text::percentEncode("文", ""), "%E6%96%87");
  // A NUL and a "%" are escaped even when the caller lists them.
  EXPECT_EQ(text::percentEncode(std::string("a\0%b", 4), std::string("%\0", 2)), "a%00%25b");
  EXPECT_EQ(text::percentEncode("", "/"), "");
}

TEST(PercentEncoding, DecodesAndRefusesBrokenOrHiddenBytes) {
  EXPECT_EQ(text::percentDecoded("/a%20b/%E6%96%87"), "/a b/文");
  // The second argument lists characters that must not come out of an escape. With an empty list
  // "%2f" becomes "/", while with "/" listed the whole input is refused.
  EXPECT_EQ(text::percentDecoded("%2f", ""), "/");
  EXPECT_EQ(text::percentDecoded("a%2Fb", "/"), std::nullopt);
  EXPECT_EQ(text::percentDecoded("a%00b"), std::nullopt);
  EXPECT_EQ(text::percentDecoded("a%2"), std::nullopt);
  EXPECT_EQ(text::percentDecoded("a%zz"), std::nullopt);
  // Round trip of every byte.
  std::string all;
  // Starts at 1 because an escaped NUL is refused by the decoder. The "/" is among the kept marks,
  // so it travels unescaped.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(text::percentDecoded(text::percentEncode(all, "-._~/")), all);
}

// The rejected inputs include overlong forms, a surrogate, a value past U+10FFFF (F4 90 80 80
// would be U+110000), a character cut short and a continuation byte with no lead.
TEST(Utf8, AcceptsTextAndRejectsWhatIsNot) {
  EXPECT_TRUE(text::isUtf8(""));
  EXPECT_TRUE(text::isUtf8("BEGIN:VEVENT 会议 🗓"));
  EXPECT_TRUE(text::isUtf8(std::string("a\0b", 3)));
  EXPECT_TRUE(text::isUtf8("\xf4\x8f\xbf\xbf"));  // U+10FFFF
  for (const std::string bad : {"\xff", "caf\xe9", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                                "\xe4\xbd", "\x80", "\xf5\x80\x80\x80"}) {
    EXPECT_FALSE(text::isUtf8(bad)) << bad.size();
  }
}

// One U+FFFD stands for each bad byte, not for each broken sequence, so a three-byte surrogate
// gives three of them. Valid text comes back unchanged.
TEST(Utf8, ValidTextReplacesEachBadByte) {
  EXPECT_EQ(text::validUtf8("Bob's 文件.txt"), "Bob's 文件.txt");
  EXPECT_EQ(text::validUtf8("a\xff.txt"), "a\uFFFD.txt");
  EXPECT_EQ(text::validUtf8("a\xe6\x96"), "a\uFFFD\uFFFD");       // cut short
  EXPECT_EQ(text::validUtf8("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
  EXPECT_EQ(text::validUtf8("\xc0\xaf"), "\uFFFD\uFFFD");           // an overlong slash
  EXPECT_EQ(text::validUtf8("\xf0\x9f\x90\xb1"), "\xf0\x9f\x90\xb1");
}

TEST(Trim, AsciiSets) {
  EXPECT_EQ(text::trimAscii(" \t\v\f\r\nab c\n "), "ab c");
  // A given set replaces the default one: trimming stops at the first "\r", since only space and
  // tab are listed.
  EXPECT_EQ(text::trimAscii(" \r\n x \r", " \t"), "\r\n x \r");
  EXPECT_EQ(text::trimAscii("   "), "");
  EXPECT_EQ(text::trimAscii(""), "");
}

TEST(Trim, UnicodeSpaceAtBothEndsOnly) {
  EXPECT_EQ(text::trimUnicodeSpace(" \t\r\n/a b/\n "), "/a b/");
  EXPECT_EQ(text::trimUnicodeSpace("\u00A0\u3000/日历/\u2028\u0085"), "/日历/");
  EXPECT_EQ(text::trimUnicodeSpace("\xE3\x80\x80\xC2\xA0 x\xE3\x80\x80y \r\n\xE2\x80\xA9"), "x\xE3\x80\x80y");
  EXPECT_EQ(text::trimUnicodeSpace("\u3000"), "");
  EXPECT_EQ(text::trimUnicodeSpace(""), "");
  EXPECT_EQ(text::trimUnicodeSpace("日"), "日");
  // A zero-width space is no white space; neither is a stray byte that would read as one.
  EXPECT_EQ(text::trimUnicodeSpace("\xE2\x80\x8Bz"), "\xE2\x80\x8Bz");
  // U+0085 and U+00A0 are the byte pairs C2 85 and C2 A0 in UTF-8, so their second bytes alone
  // must not be trimmed.
  EXPECT_EQ(text::trimUnicodeSpace("\x85z\xA0"), "\x85z\xA0");
  // The final space goes, but the run before it stays, although U+3000 also ends in 80 80.
  EXPECT_EQ(text::trimUnicodeSpace("z\x80\x80\x80\x80 "), "z\x80\x80\x80\x80");
}

TEST(FileWrite, WriteAllTakesEverything) {
  TempFolder temp;
  const auto file = temp.path() / "big";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // 3 MiB, because a single write call may accept fewer bytes than it was given and the rest must
  // still follow.
  const std::string content(3 << 20, 'x');
  EXPECT_TRUE(writeAll(fd, content));
  ::close(fd);
  EXPECT_EQ(fileContents(file), content);
}

// On Linux each write to /dev/full fails with "no space left", which gives a real write error
// without filling a disk.
TEST(FileWrite, WriteAllReportsAFullDevice) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_FALSE(writeAll(fd, "x"));
  ::close(fd);
}

TEST(FileWrite, ReplacesWholeWithTheModeAndLeavesNothingBehind) {
  TempFolder temp;
  const auto file = temp.path() / "agent";
  ASSERT_TRUE(writeFileAtomically(file, "first"));
  ASSERT_TRUE(writeFileAtomically(file, "second, longer"));
  EXPECT_EQ(fileContents(file), "second, longer");
  EXPECT_THAT(folderListing(temp.path()), ElementsAre("agent"));
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  // The mode belongs to each write: the replaced file's 0644 is not carried over.
  ASSERT_TRUE(writeFileAtomically(file, "third", 0600));
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(FileWrite, ReplacingFailsCleanly) {
  TempFolder temp;
  // A missing parent folder is not created, as the empty listing below shows.
  EXPECT_FALSE(writeFileAtomically(temp.path() / "missing" / "agent", "x"));
  EXPECT_TRUE(folderListing(temp.path()).empty());

  // A folder in the way of the rename: the temporary file is cleaned up.
  std::filesystem::create_directories(temp.path() / "agent" / "inside");
  EXPECT_FALSE(writeFileAtomically(temp.path() / "agent", "x"));
  EXPECT_THAT(folderListing(temp.path()), ElementsAre("agent"));
}

// The name itself is replaced, relative to an open folder descriptor. Writing through the link
// would have changed "target" instead.
TEST(FileWrite, ReplacingALinkReplacesTheLinkNotItsTarget) {
  TempFolder temp;
  const auto target = temp.path() / "target";
  writeFileAtomically(target, "kept");
  std::filesystem::create_symlink(target, temp.path() / "link");
  const int folder = ::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  EXPECT_TRUE(replaceFileAt(folder, "link", "new", 0600));
  ::close(folder);
  EXPECT_EQ(fileContents(target), "kept");
  EXPECT_FALSE(std::filesystem::is_symlink(temp.path() / "link"));
  EXPECT_EQ(fileContents(temp.path() / "link"), "new");
}

// The cap is inclusive: five bytes fit a cap of 5, and a cap of 4 gives nullopt, not the first
// four bytes. An empty file gives "", which keeps it apart from a missing one.
TEST(FileRead, ASmallFileIsReadWholeUpToItsCap) {
  TempFolder temp;
  const auto file = temp.path() / "marker";
  ASSERT_TRUE(writeFileAtomically(file, "12345"));
  EXPECT_EQ(readFileUpTo(file, 5), "12345");
  EXPECT_EQ(readFileUpTo(file, 100), "12345");
  EXPECT_EQ(readFileUpTo(file, 4), std::nullopt);
  ASSERT_TRUE(writeFileAtomically(file, ""));
  EXPECT_EQ(readFileUpTo(file, 4), "");
  EXPECT_EQ(readFileUpTo(temp.path() / "missing", 4), std::nullopt);
}

}  // namespace
}  // namespace moku
