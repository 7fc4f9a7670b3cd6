#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace moku {

inline constexpr const char* kFallbackIdentifier = "com.brindlewood.mokupet";

// The file a system package puts into the bundle it installs: the bundle then belongs to
// the package manager. It names the command the package puts on the PATH.
inline constexpr const char* kPackageMarkerName = "Package.json";
// Larger than any marker the package writes; a bigger file is not read.
inline constexpr std::size_t kPackageMarkerCap = 4096;

// The running bundle, found from the executable's own place: <bundle>/bin/moku.
struct Bundle {
  std::optional<std::filesystem::path> path;             // none when not run from a bundle
  std::optional<std::string> identifier;                 // from Info.json
  std::string version;                                   // from Info.json
  std::optional<std::filesystem::path> resourcesFolder;  // <bundle>/Resources when present
  bool managedByPackage = false;                         // a package marker is there, readable or not
  std::optional<std::filesystem::path> packageCommand;   // the marker's absolute "command"

  std::string identifierOrFallback() const { return identifier.value_or(kFallbackIdentifier); }
};

Bundle locateBundle(const std::filesystem::path& executable);

}  // namespace moku
