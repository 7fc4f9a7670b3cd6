// What another program drops on the pet: a text/uri-list, or the legacy list of file names.
// Every file handed on is an absolute local path with no "." or ".." segment, from a file:
// URI whose host is empty or localhost, and text that is no list of files is not read as
// one: a path of the legacy list is a whole line of it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/drop_target.h"
#include "files/file_uri.h"
#include "fuzz_check.h"

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The host of a "file:" URI as written: empty when it has no authority.
std::string hostOf(std::string_view uri) {
  std::string_view rest = uri.substr(5);
  if (!rest.starts_with("//")) return {};
  rest.remove_prefix(2);
  return lower(rest.substr(0, rest.find('/')));
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  moku::fuzz::Input input(data, size);
  const unsigned char which = input.byte();
  moku::DragOffer offer;
  const std::string_view uriList = input.upTo('\0');
  if (which & 1) offer.uriList = std::string(uriList);
  if (which & 2) offer.fileNameList = std::string(input.rest());

  const auto uris = moku::droppedFileUris(offer);
  FUZZ_CHECK(moku::hasDraggedFiles(offer) == !uris.empty(), "the drag test and the drop disagree");
  for (const auto& uri : uris) {
    FUZZ_CHECK(lower(uri.substr(0, 5)) == "file:", "a dropped item that is no file: URI");
    const auto host = hostOf(uri);
    FUZZ_CHECK(host.empty() || host == "localhost", "a file on another host was dropped");
    const auto path = moku::pathFromFileUri(uri);
    FUZZ_CHECK(path.has_value(), "a dropped URI names no local path");
    const std::string text = path->string();
    FUZZ_CHECK(text.starts_with("/"), "a dropped path is not absolute");
    FUZZ_CHECK(text.find('\0') == std::string::npos, "a dropped path holds a NUL");
    for (const auto& segment : *path) {
      FUZZ_CHECK(segment != "." && segment != "..", "a dropped path has a . or .. segment");
    }
  }

  // A path from the plain list is one whole line of it, never a piece of a sentence.
  if (!uris.empty() && offer.fileNameList) {
    bool fromUriList = false;
    if (offer.uriList) {
      for (auto line : lines(*offer.uriList)) fromUriList = fromUriList || line.find(uris.front()) != std::string_view::npos;
    }
    if (!fromUriList) {
      const auto all = lines(*offer.fileNameList);
      for (const auto& uri : uris) {
        const auto path = moku::pathFromFileUri(uri)->string();
        FUZZ_CHECK(std::find(all.begin(), all.end(), path) != all.end(), "a dropped path is no whole line of the list");
      }
    }
  }
  return 0;
}
