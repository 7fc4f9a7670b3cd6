#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace moku {

inline constexpr const char* kFallbackIdentifier = "com.brindlewood.mokupet";

// The running bundle, found from the executable's own place: <bundle>/bin/moku.
struct Bundle {
  std::optional<std::filesystem::path> path;             // none when not run from a bundle
  std::optional<std::string> identifier;                 // from Info.json
  std::string version;                                   // from Info.json
  std::optional<std::filesystem::path> resourcesFolder;  // <bundle>/Resources when present

  std::string identifierOrFallback() const { return identifier.value_or(kFallbackIdentifier); }
};

Bundle locateBundle(const std::filesystem::path& executable);

}  // namespace moku
