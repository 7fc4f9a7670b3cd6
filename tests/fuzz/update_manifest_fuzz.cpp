// A signed bundle folder stops verifying after any one-byte change: of a file, a name, a
// link's target, an executable bit, or the manifest and its signature themselves.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "update/bundle_signature.h"

namespace fs = std::filesystem;
using namespace moku::update;

namespace {

const fs::path& scratch() {
  static const fs::path folder = [] {
    std::string name = (fs::temp_directory_path() / "moku-fuzz-manifest-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(name.data()) != nullptr, "no scratch folder");
    return fs::canonical(name);
  }();
  return folder;
}

const KeyPair& keys() {
  static const KeyPair pair = generateKeyPair();
  return pair;
}

enum class Kind { File, Folder, Link };
struct Entry {
  Kind kind;
  fs::path path;
};

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary | std::ios::trunc) << text; }

// A name with one byte changed that still names a new entry of the same folder.
fs::path renamed(const fs::path& path, unsigned char at, unsigned char to) {
  std::string name = path.filename().string();
  const std::size_t i = at % name.size();
  char c = static_cast<char>(name[i] ^ (to | 1));
  if (c == '/' || c == '\0') c = static_cast<char>(name[i] == 'x' ? 'y' : 'x');
  name[i] = c;
  return path.parent_path() / name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  moku::fuzz::Input input(data, size);
  const fs::path bundle = scratch() / "Moku.app";
  fs::remove_all(bundle);
  fs::create_directories(bundle);

  // The tree the input describes: up to eight entries, each a file, folder or link in the
  // bundle or in a folder made before it.
  std::vector<Entry> entries;
  std::vector<fs::path> folders{bundle};
  for (int n = 0; n < 8 && !input.empty(); ++n) {
    const unsigned char how = input.byte();
    const fs::path parent = folders[input.byte() % folders.size()];
    std::string name(input.upTo('\n'));
    for (auto& c : name) {
      if (c == '/' || c == '\0') c = '_';
    }
    const std::string body(input.upTo('\n'));
    if (name.empty() || name == "." || name == ".." || name.size() > 200) continue;
    const fs::path path = parent / name;
    if (parent == bundle && name == kSignatureFolder) continue;
    if (fs::exists(fs::symlink_status(path))) continue;
    switch (how % 3) {
      case 0:
        write(path, body);
        ::chmod(path.c_str(), (how & 8) ? 0755 : 0644);
        entries.push_back({Kind::File, path});
        break;
      case 1:
        fs::create_directory(path);
        folders.push_back(path);
        entries.push_back({Kind::Folder, path});
        break;
      default:
        if (body.empty() || body.find('\0') != std::string::npos) continue;
        fs::create_symlink(body, path);
        entries.push_back({Kind::Link, path});
    }
  }

  if (!signBundle(bundle, keys().secretKey).empty()) return 0;  // a tree the format cannot list
  FUZZ_CHECK(hasValidSignature(bundle, keys().publicKey), "a freshly signed bundle does not verify");

  const unsigned char which = input.byte();
  const unsigned char at = input.byte();
  const unsigned char to = input.byte();
  const fs::path signatureFolder = bundle / kSignatureFolder;
  const std::size_t choices = entries.size() + 2;
  const std::size_t choice = which % choices;
  if (choice >= entries.size()) {
    // The manifest's bytes are what is signed: any other byte breaks it. The signature is
    // hex read ignoring case and surrounding blanks, so there a digit gets another value.
    const bool manifest = choice == entries.size();
    const fs::path file = signatureFolder / (manifest ? kManifestName : kSignatureName);
    std::string text = contents(file);
    FUZZ_CHECK(!text.empty(), "the manifest or its signature is empty");
    char& c = text[at % text.size()];
    if (manifest) {
      if (c == static_cast<char>(to)) return 0;
      c = static_cast<char>(to);
    } else {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return 0;
      const int value = std::stoi(std::string(1, c), nullptr, 16);
      c = "0123456789abcdef"[(value + 1 + to % 15) % 16];
    }
    write(file, text);
  } else {
    const Entry& entry = entries[choice];
    if (to & 0x80) {
      const fs::path other = renamed(entry.path, at, to);
      if (fs::exists(fs::symlink_status(other))) return 0;
      fs::rename(entry.path, other);
    } else if (entry.kind == Kind::File && (to & 0x40)) {
      struct stat info{};
      FUZZ_CHECK(::stat(entry.path.c_str(), &info) == 0, "a file of the tree vanished");
      ::chmod(entry.path.c_str(), (info.st_mode ^ S_IXUSR) & 07777);
    } else if (entry.kind == Kind::File) {
      std::string text = contents(entry.path);
      const char other = static_cast<char>(input.byte());
      if (text.empty()) {
        text = std::string(1, other);
      } else {
        char& c = text[at % text.size()];
        if (c == other) return 0;
        c = other;
      }
      write(entry.path, text);
    } else if (entry.kind == Kind::Link) {
      std::string target = fs::read_symlink(entry.path).string();
      char& c = target[at % target.size()];
      const char was = c;
      c = static_cast<char>(c ^ (to | 1));
      if (c == '\0') c = was == '_' ? 'x' : '_';  // a target holds no NUL; "_" may be what was there
      fs::remove(entry.path);
      fs::create_symlink(target, entry.path);
    } else {
      // A folder's only bytes are its name; a new file in it changes the tree as well.
      const fs::path added = entry.path / "added";
      if (fs::exists(fs::symlink_status(added))) return 0;  // the tree has one: nothing would change
      write(added, "");
    }
  }
  FUZZ_CHECK(!hasValidSignature(bundle, keys().publicKey), "a changed bundle still verifies");
  return 0;
}
