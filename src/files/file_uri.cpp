/*
 * Translates between "file:" URIs and local paths, and takes the name off the end of a path.
 * pathFromFileUri strips the scheme and host and decodes the rest once, then has hasDotSegment
 * look at the decoded text; fileUriFromPath goes the other way.
 */
#include "files/file_uri.h"

#include "util/ascii_text.h"
#include "util/percent_encoding.h"

namespace moku {

std::optional<std::filesystem::path> pathFromFileUri(std::string_view uri) {
  if (!text::startsWithIgnoringCase(uri, "file:")) return std::nullopt;
  std::string_view rest = uri.substr(5);
  if (rest.find('#') != std::string_view::npos) return std::nullopt;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !text::equalsIgnoringCase(host, "localhost")) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with("/")) return std::nullopt;
  auto path = text::percentDecoded(rest, "/");
  // Checked after decoding, so "/a/%2e%2e/b" is refused as "/a/../b".
  if (!path || hasDotSegment(*path)) return std::nullopt;
  return std::filesystem::path(*path);
}

bool hasDotSegment(std::string_view path) {
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    if (segment == "." || segment == "..") return true;
    // Needed to end the loop: npos + 1 wraps to 0, so the prefix removal below would take nothing
    // away.
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return false;
}

std::string fileUriFromPath(const std::filesystem::path& path) {
  return "file://" + text::percentEncode(path.string(), std::string(text::kUnreservedMarks) + "/");
}

std::string lastPathComponent(const std::filesystem::path& path) {
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // The loop above keeps one character, so "//" also ends up here as "/".
  if (text == "/") return {};
  const auto slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace moku
