#include "bridge/page_origin.h"

#include <optional>
#include <string>

#include "util/ascii_text.h"
#include "util/percent_encoding.h"

namespace moku {

namespace {

// The local path of a file: URI, without query or fragment.
std::optional<std::filesystem::path> filePath(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (!text::startsWithIgnoringCase(uri, scheme)) return std::nullopt;
  uri.remove_prefix(scheme.size());
  if (uri.starts_with("localhost/")) uri.remove_prefix(std::string_view("localhost").size());
  if (!uri.starts_with('/')) return std::nullopt;  // a file on another host
  uri = uri.substr(0, uri.find_first_of("?#"));
  auto decoded = text::percentDecoded(uri);
  if (!decoded) return std::nullopt;
  return std::filesystem::path(*decoded).lexically_normal();
}

}  // namespace

bool isPageDocument(std::string_view documentUri, const std::filesystem::path& pageFolder) {
  if (pageFolder.empty() || !pageFolder.is_absolute()) return false;
  const auto document = filePath(documentUri);
  if (!document) return false;
  const auto folder = pageFolder.lexically_normal();
  auto d = document->begin();
  for (auto f = folder.begin(); f != folder.end(); ++f) {
    if (f->empty()) continue;  // the trailing separator of "/a/web/"
    if (d == document->end() || *d != *f) return false;
    ++d;
  }
  // Something must follow the folder: the folder itself is no document.
  for (; d != document->end(); ++d) {
    if (!d->empty()) return true;
  }
  return false;
}

}  // namespace moku
