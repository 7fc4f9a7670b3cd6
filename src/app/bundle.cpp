#include "app/bundle.h"

#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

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

}  // namespace

Bundle locateBundle(const std::filesystem::path& executable) {
  Bundle bundle;
  const auto bin = executable.parent_path();
  if (executable.empty() || bin.filename() != "bin") return bundle;
  const auto root = bin.parent_path();
  bundle.path = root;
  readInfo(root / "Info.json", bundle);
  std::error_code ec;
  if (std::filesystem::is_directory(root / "Resources", ec)) bundle.resourcesFolder = root / "Resources";
  return bundle;
}

}  // namespace moku
