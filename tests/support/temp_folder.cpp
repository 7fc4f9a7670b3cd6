/*
 * Gives a test a directory of its own, with helpers to fill it and to read files and listings
 * back. The constructor makes the directory and the destructor removes it, so paths handed out by
 * write() hold only while the object lives.
 */
#include "temp_folder.h"

#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <string>

namespace moku::testing {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "moku-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so afterwards `pattern` is the real name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // With an error code a failed removal is ignored; an exception leaving the destructor would end
  // the process.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempFolder::write(const std::filesystem::path& relative, const std::string& content) const {
  const auto file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
  return file;
}

std::string fileContents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> folderListing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

}  // namespace moku::testing
