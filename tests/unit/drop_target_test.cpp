/*
 * Covers the way from a drag's data to the files handed to the controller. File URIs are turned
 * into paths and back, a drag's URI list or plain text is reduced to the URIs of local files, and
 * DropTarget uses that to accept or refuse a drag. Its hover and drop callbacks are recorded in
 * order, since the controller depends on hearing that the hover ended before it gets the files.
 */
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "files/drop_target.h"
#include "files/file_uri.h"

namespace moku {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(FileUri, PathsOfLocalFileUrisOnly) {
  struct Case {
    std::string uri;
    std::optional<std::string> path;
  };
  // The scheme and localhost match in any case, and a host other than localhost or none is
  // refused. Escapes are decoded before dot segments are looked for, so %2E%2E is refused like a
  // plain "..", while names that merely contain dots, such as "..." or "a..b", pass.
  const Case cases[] = {
      {"file:///tmp/a%20b.txt", "/tmp/a b.txt"},
      {"FILE:///tmp/x", "/tmp/x"},
      {"file://localhost/tmp/x", "/tmp/x"},
      {"file://LocalHost/tmp/x", "/tmp/x"},
      {"file:/tmp/x", "/tmp/x"},
      {"file:///home/u/%E6%96%87%E4%BB%B6/", "/home/u/文件/"},
      {"file:///tmp/Bob's.txt", "/tmp/Bob's.txt"},
      {"file:///", "/"},
      {"file://otherhost/tmp/x", std::nullopt},
      {"file://", std::nullopt},
      {"file:tmp/x", std::nullopt},
      {"https://example.com/a.txt", std::nullopt},
      {"smb://server/share/a.txt", std::nullopt},
      {"/tmp/x", std::nullopt},
      {"file:///tmp/a#b", std::nullopt},
      {"file:///tmp/a%2Fb", std::nullopt},   // would hide a separator in one name
      {"file:///tmp/a%00b", std::nullopt},
      {"file:///tmp/a%zzb", std::nullopt},
      {"file:///tmp/a%2", std::nullopt},
      // Dot segments: the last component would be named while its parent, or the item
      // itself, is what moves.
      {"file:///home/u/x/..", std::nullopt},
      {"file:///home/u/x/../", std::nullopt},
      {"file:///home/u/../u/a.txt", std::nullopt},
      {"file:///home/u/.", std::nullopt},
      {"file:///home/./u/a.txt", std::nullopt},
      {"file:///home/u/x/%2E%2E", std::nullopt},
      {"file:///home/u/x/%2e", std::nullopt},
      {"file:///home/u/.hidden", "/home/u/.hidden"},
      {"file:///home/u/...", "/home/u/..."},
      {"file:///home/u/a..b/", "/home/u/a..b/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    const auto path = pathFromFileUri(c.uri);
    // An assertion, so the test ends here on a mismatch and the expected path below is not read
    // when there is none.
    ASSERT_EQ(path.has_value(), c.path.has_value());
    if (path) {
      EXPECT_EQ(path->string(), *c.path);
    }
  }
}

// A path may hold nearly any byte, so line breaks, bytes that are not valid UTF-8, and the
// characters #, % and ? all have to be escaped. A bare # would make the reader refuse the URI, and
// a bare % would be taken for an escape.
TEST(FileUri, PathsBecomeUrisThatReadBackTheSame) {
  EXPECT_EQ(fileUriFromPath("/home/u/a b.txt"), "file:///home/u/a%20b.txt");
  EXPECT_EQ(fileUriFromPath("/tmp/文"), "file:///tmp/%E6%96%87");
  for (const std::string path : {"/tmp/Bob's #1 100%?.txt", "/tmp/a\nb", "/tmp/\xff\xfe", "/"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(pathFromFileUri(fileUriFromPath(path)), std::filesystem::path(path));
  }
}

// Trailing slashes are ignored however many there are. The root has no last component and gives an
// empty name.
TEST(FileUri, LastPathComponent) {
  EXPECT_EQ(lastPathComponent("/home/u/a.txt"), "a.txt");
  EXPECT_EQ(lastPathComponent("/home/u/folder/"), "folder");
  EXPECT_EQ(lastPathComponent("/home/u/folder//"), "folder");
  EXPECT_EQ(lastPathComponent("/"), "");
  EXPECT_EQ(lastPathComponent("//"), "");
}

TEST(DraggedFiles, WhatADragCarries) {
  struct Case {
    const char* what;
    DragOffer offer;
    std::vector<std::string> dropped;
  };
  // An offer holds the URI list first and the plain text second. The text is used when the URIs
  // yield no local file, and then line by line: a line counts if it is an absolute path, so "see
  // /etc/hosts" does not. Order and duplicates are kept. The string with the NUL is given its
  // length, 21, because a plain literal would end at the NUL.
  const Case cases[] = {
      {"three files, in order", {"file:///a.txt\r\nfile:///b%20c.txt\r\nfile:///d\r\n", std::nullopt},
       {"file:///a.txt", "file:///b%20c.txt", "file:///d"}},
      {"the same file twice", {"file:///a.txt\r\nfile:///a.txt\r\n", std::nullopt}, {"file:///a.txt", "file:///a.txt"}},
      {"a folder", {"file:///home/u/Old/\n", std::nullopt}, {"file:///home/u/Old/"}},
      {"comments and blank lines", {"# from a file manager\r\n\r\n  file:///a.txt  \r\n", std::nullopt},
       {"file:///a.txt"}},
      {"other schemes and hosts are left out", {"https://x.org/a\r\nfile:///b\r\nfile://far/c\r\n", std::nullopt},
       {"file:///b"}},
      {"a file list without a path", {std::nullopt, "hello world"}, {}},
      {"a file list naming a file among words", {std::nullopt, "see /etc/hosts"}, {}},
      {"a link", {"https://example.com/page\r\n", std::nullopt}, {}},
      {"a list of file names with a line that is not one",
       {std::nullopt, "/home/u/a.txt\n42\n/home/u/b c.txt\n"},
       {"file:///home/u/a.txt", "file:///home/u/b%20c.txt"}},
      // Found by fuzzing: a path holds no NUL, and its URI would name no file.
      {"a line of the list of file names with a NUL in it", {std::nullopt, std::string("/home/u/a\0b\n/home/u/c", 21)},
       {"file:///home/u/c"}},
      {"the file names when the URIs name no file", {"https://x.org/a\r\n", "/home/u/a.txt"},
       {"file:///home/u/a.txt"}},
      {"both lists: the URIs only", {"file:///a.txt\r\n", "/home/u/other.txt\n/home/u/more.txt"}, {"file:///a.txt"}},
      {"URIs with dot segments are left out", {"file:///home/u/x/..\r\nfile:///home/u/b.txt\r\n", std::nullopt},
       {"file:///home/u/b.txt"}},
      {"only dot segments: nothing", {"file:///home/u/x/..\r\nfile:///home/u/./y\r\n", std::nullopt}, {}},
      {"file names with dot segments are left out", {std::nullopt, "/home/u/x/..\n/home/u/./y\n/home/u/b.txt\n"},
       {"file:///home/u/b.txt"}},
      {"nothing at all", {std::nullopt, std::nullopt}, {}},
      {"empty forms", {"", ""}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(droppedFileUris(c.offer), c.dropped);
    // The quick check and the full list must agree, or a drag could be accepted on hover and then
    // turn out to hold nothing when dropped.
    EXPECT_EQ(hasDraggedFiles(c.offer), !c.dropped.empty());
  }
}

// Records what the drop target tells the controller, in order.
struct Recorder {
  // The callbacks hold a pointer to this recorder, so it must not be copied or moved, and must
  // exist for as long as the target may call them.
  explicit Recorder(DropTarget& target) {
    target.onFileDragHover = [this](bool hovering) { events.push_back(hovering ? "hover true" : "hover false"); };
    target.onFilesDropped = [this](const std::vector<std::string>& uris) {
      events.push_back("dropped " + std::to_string(uris.size()));
      dropped = uris;
    };
  }
  std::vector<std::string> events;
  std::vector<std::string> dropped;
};

const DragOffer kOneFile{"file:///home/u/a.txt\r\n", std::nullopt};
const DragOffer kNoFiles{"https://example.com/\r\n", std::nullopt};

// Entering reports the hover once. The updates that follow answer Move but add no events.
TEST(DropTarget, AFileDragHoversFromEntryToExit) {
  DropTarget target;
  Recorder recorder(target);
  EXPECT_EQ(target.draggingEntered(kOneFile), DragOperation::Move);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(target.draggingUpdated(kOneFile), DragOperation::Move);
  target.draggingExited();
  EXPECT_THAT(recorder.events, ElementsAre("hover true", "hover false"));
}

// Refusing the drag means no "hover true", yet leaving still sends "hover false". A receiver
// therefore has to accept an end to a hover it never saw begin.
TEST(DropTarget, ADragWithoutFilesIsRefusedButItsExitIsStillReported) {
  DropTarget target;
  Recorder recorder(target);
  EXPECT_EQ(target.draggingEntered(kNoFiles), DragOperation::None);
  EXPECT_EQ(target.draggingUpdated(kNoFiles), DragOperation::None);
  EXPECT_FALSE(target.prepareForDragOperation(kNoFiles));
  target.draggingExited();
  EXPECT_THAT(recorder.events, ElementsAre("hover false"));
}

// Preparing adds no event. The drop itself ends the hover first and then passes on the URIs,
// without waiting for an exit.
TEST(DropTarget, ADropEndsTheHoverThenHandsTheFilesOver) {
  DropTarget target;
  Recorder recorder(target);
  const DragOffer three{"file:///a\r\nfile:///b\r\nfile:///c\r\n", std::nullopt};
  target.draggingEntered(three);
  ASSERT_TRUE(target.prepareForDragOperation(three));
  EXPECT_TRUE(target.performDragOperation(three));
  EXPECT_THAT(recorder.events, ElementsAre("hover true", "hover false", "dropped 3"));
  EXPECT_THAT(recorder.dropped, ElementsAre("file:///a", "file:///b", "file:///c"));
}

TEST(DropTarget, ADropWithoutFilesOrWithoutAReceiverIsNotTaken) {
  DropTarget target;
  Recorder recorder(target);
  // "42" and "not a path" are not absolute paths, so there is nothing to hand over. The hover is
  // ended all the same, before the drop is turned down.
  EXPECT_FALSE(target.performDragOperation(DragOffer{std::nullopt, "42\nnot a path"}));
  EXPECT_THAT(recorder.events, ElementsAre("hover false"));

  // An empty std::function throws when called, so the target has to look for a receiver first.
  // Without one it returns false even for a real file, after ending the hover a second time.
  target.onFilesDropped = nullptr;
  EXPECT_FALSE(target.performDragOperation(kOneFile));
  EXPECT_THAT(recorder.events, ElementsAre("hover false", "hover false"));

  DropTarget bare;  // nothing installed: answers alone
  EXPECT_EQ(bare.draggingEntered(kOneFile), DragOperation::Move);
  bare.draggingExited();
  EXPECT_FALSE(bare.performDragOperation(kOneFile));
}

}  // namespace
}  // namespace moku
