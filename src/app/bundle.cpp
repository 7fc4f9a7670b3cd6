#include "app/bundle.h"

#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "util/file_write.h"

namespace moku {

namespace {

void readInfo(const std::filesystem::path& file, Bundle& bundle) {
  std::ifstream in(file);
  if (!in) return;
  const auto info = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!info.is_object()) return;
  if (auto it = info.find("identifier"); it != info.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
    bundle.identifier = it->get<std::string>();
  }
  if (auto it = info.find("version"); it != info.end() && it->is_string()) bundle.version = it->get<std::string>();
}

// Any marker, even one that cannot be read, means the package manager owns the bundle:
// taking it for a per-user copy would have the program try to replace files it may not.
void readPackageMarker(const std::filesystem::path& file, Bundle& bundle) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return;
  bundle.managedByPackage = true;
  const auto text = readFileUpTo(file, kPackageMarkerCap);
  if (!text) return;
  const auto marker = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!marker.is_object()) return;
  if (auto it = marker.find("command"); it != marker.end() && it->is_string()) {
    const std::filesystem::path command = it->get<std::string>();
    if (command.is_absolute() && command.has_filename()) bundle.packageCommand = command;
  }
}

}  // namespace

Bundle locateBundle(const std::filesystem::path& executable) {
  Bundle bundle;
  const auto bin = executable.parent_path();
  if (executable.empty() || bin.filename() != "bin") return bundle;
  const auto root = bin.parent_path();
  bundle.path = root;
  readInfo(root / "Info.json", bundle);
  readPackageMarker(root / kPackageMarkerName, bundle);
  std::error_code ec;
  if (std::filesystem::is_directory(root / "Resources", ec)) bundle.resourcesFolder = root / "Resources";
  return bundle;
}

}  // namespace moku
