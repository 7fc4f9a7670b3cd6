/*
 * Turns a bundle folder into one canonical JSON text, and signs or checks that text with Ed25519.
 * Signing parses the key, describes the folder, then stores the text and its signature inside it.
 * Checking verifies the stored text against its signature first, then describes the folder afresh
 * and demands identical bytes. Both directions go through describeBundle, so a change to the text
 * it produces for a folder invalidates bundles signed before. Each public function initialises
 * libsodium before using it.
 */
#include "update/bundle_signature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <vector>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "util/file_write.h"
#include "util/trim.h"

namespace moku::update {

namespace fs = std::filesystem;

namespace {

// Part of the signed text: raising it makes bundles signed under the old number fail the byte
// comparison in hasValidSignature.
constexpr int kFormat = 1;
// Far above any real manifest; a larger file is not read.
constexpr off_t kLargestManifest = 64 << 20;

void initSodium() {
  // Safe to call from any thread, any number of times.
  if (sodium_init() < 0) std::abort();
}

std::string toHex(const unsigned char* bytes, std::size_t size) {
  // sodium_bin2hex also writes a terminating zero: 32 bytes need room for 65 characters, and
  // pop_back leaves the 64 digits.
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, size);
  out.pop_back();
  return out;
}

// Exactly size*2 hex digits, nothing else.
template <std::size_t N>
std::optional<std::array<unsigned char, N>> fromHex(std::string_view text) {
  // Trimming lets through the newline that signBundle writes after the signature.
  text = text::trimAscii(text);
  if (text.size() != N * 2) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
    return std::nullopt;
  }
  std::array<unsigned char, N> out{};
  std::size_t length = 0;
  if (sodium_hex2bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr) != 0 ||
      length != N) {
    return std::nullopt;
  }
  return out;
}

// The whole file, without following a link; none when it is not a regular file or too big.
std::optional<std::string> readRegularFile(const fs::path& path, off_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> out;
  // Checked on the open descriptor, so the answer is about the very file that is read below.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= limit) {
    std::string bytes;
    std::array<char, 65536> buffer{};
    while (true) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      // The limit is checked again because the file can grow after fstat. Leaving here keeps `out`
      // empty; only reaching the end of the file fills it.
      if (n < 0 || static_cast<off_t>(bytes.size()) + n > limit) break;
      if (n == 0) {
        out = std::move(bytes);
        break;
      }
      bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

std::optional<std::string> sha256OfFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::array<unsigned char, 65536> buffer{};
  bool ok = true;
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    // End of file and failure both stop the loop. `ok` tells them apart, so a partly read file
    // yields no digest.
    if (n <= 0) break;
    crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(n));
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return toHex(digest.data(), digest.size());
}

// Matches the two files but not their folder, which is listed like any other directory.
bool isSignatureFile(const std::string& relative) {
  const std::string folder(kSignatureFolder);
  return relative == folder + "/" + std::string(kManifestName) || relative == folder + "/" + std::string(kSignatureName);
}

// The secret key file's 64 bytes, when they are a seed followed by that seed's own public key.
std::optional<std::array<unsigned char, crypto_sign_SECRETKEYBYTES>> parseSecretKey(std::string_view text) {
  auto secret = fromHex<crypto_sign_SECRETKEYBYTES>(text);
  if (!secret) return std::nullopt;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> derived{};
  // The seed is the first 32 of the 64 bytes. Deriving the pair again and comparing all 64 rejects
  // a key whose public half does not belong to its seed.
  crypto_sign_seed_keypair(publicKey.data(), derived.data(), secret->data());
  const bool matches = sodium_memcmp(derived.data(), secret->data(), derived.size()) == 0;
  sodium_memzero(derived.data(), derived.size());
  if (!matches) {
    sodium_memzero(secret->data(), secret->size());
    return std::nullopt;
  }
  return secret;
}

bool writeWhole(const fs::path& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = writeAll(fd, content);
  // close runs first, so the descriptor is released even after a failed write, and its result
  // counts because a write error may surface only there.
  return (::close(fd) == 0) && ok;
}

}  // namespace

KeyPair generateKeyPair() {
  initSodium();
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey{};
  crypto_sign_keypair(publicKey.data(), secretKey.data());
  KeyPair pair{toHex(publicKey.data(), publicKey.size()), toHex(secretKey.data(), secretKey.size())};
  sodium_memzero(secretKey.data(), secretKey.size());
  return pair;
}

bool isPublicKey(std::string_view text) {
  initSodium();
  return fromHex<crypto_sign_PUBLICKEYBYTES>(text).has_value();
}

Manifest describeBundle(const fs::path& bundle) {
  initSodium();
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(bundle, ec))) return {std::nullopt, "not a folder: " + bundle.string()};

  std::vector<std::pair<std::string, nlohmann::json>> entries;
  // By default the iterator does not enter linked folders, so a link is recorded by its target
  // alone and the walk stays inside the bundle.
  fs::recursive_directory_iterator it(bundle, ec), end;
  // An error in `ec` ends the loop and is reported after it, so a partial listing never becomes a
  // manifest.
  for (; !ec && it != end; it.increment(ec)) {
    const auto& path = it->path();
    const auto relative = path.lexically_relative(bundle).generic_string();
    if (isSignatureFile(relative)) continue;
    const auto status = it->symlink_status(ec);
    if (ec) break;
    nlohmann::json entry{{"path", relative}};
    if (fs::is_symlink(status)) {
      const auto target = fs::read_symlink(path, ec);
      if (ec) break;
      entry["type"] = "link";
      entry["target"] = target.string();
    } else if (fs::is_directory(status)) {
      entry["type"] = "directory";
    } else if (fs::is_regular_file(status)) {
      const auto digest = sha256OfFile(path);
      if (!digest) return {std::nullopt, "cannot read " + path.string()};
      entry["type"] = "file";
      entry["sha256"] = *digest;
      // Only the owner's bit counts: 0755 and 0700 both give true, 0644 gives false.
      entry["executable"] = (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
    } else {
      return {std::nullopt, "not a file, folder or link: " + path.string()};
    }
    entries.emplace_back(relative, std::move(entry));
  }
  if (ec) return {std::nullopt, "cannot list " + bundle.string() + ": " + ec.message()};

  // Directory order is unspecified, so the entries are sorted by the bytes of their paths: "a-b"
  // comes before "a/b". With object keys kept sorted by the JSON library, equal folders give equal
  // text.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  nlohmann::json list = nlohmann::json::array();
  for (auto& [relative, entry] : entries) list.push_back(std::move(entry));
  const nlohmann::json manifest{{"format", kFormat}, {"entries", std::move(list)}};
  try {
    return {manifest.dump(1) + "\n", {}};
  } catch (const nlohmann::json::exception&) {
    return {std::nullopt, "a name in " + bundle.string() + " is not UTF-8"};
  }
}

std::string signBundle(const fs::path& bundle, std::string_view secretKey) {
  initSodium();
  // Parsed before anything is touched, so a bad key leaves the bundle as it was.
  auto secret = parseSecretKey(secretKey);
  if (!secret) return "the key file does not hold a secret key (128 hex digits, as keygen writes it)";
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(bundle, ec))) {
    sodium_memzero(secret->data(), secret->size());
    return "no bundle folder at " + bundle.string();
  }

  const auto folder = bundle / kSignatureFolder;
  // Must exist before describeBundle runs: the manifest then lists the folder, as it will when the
  // bundle is checked. An existing folder is no error here.
  fs::create_directory(folder, ec);
  std::string error;
  Manifest manifest;
  if (ec || !fs::is_directory(fs::symlink_status(folder, ec))) {
    error = "cannot make the folder " + folder.string();
  } else {
    // A signature from an earlier run is no part of what is signed now.
    fs::remove(folder / kManifestName, ec);
    fs::remove(folder / kSignatureName, ec);
    manifest = describeBundle(bundle);
    if (!manifest.text) error = manifest.error;
  }
  // From the folder step on, failures are gathered in `error` instead of returned, so that every
  // path reaches the wiping of the key below.
  if (error.empty()) {
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(manifest.text->data()),
                         manifest.text->size(), secret->data());
    // The bytes written are the ones just signed. If the second write cannot create its file, the
    // manifest stands alone and hasValidSignature refuses the bundle.
    if (!writeWhole(folder / kManifestName, *manifest.text) ||
        !writeWhole(folder / kSignatureName, toHex(signature.data(), signature.size()) + "\n")) {
      error = "cannot write the signature into " + folder.string();
    }
  }
  sodium_memzero(secret->data(), secret->size());
  return error;
}

bool hasValidSignature(const fs::path& bundle, std::string_view publicKey) {
  initSodium();
  const auto key = fromHex<crypto_sign_PUBLICKEYBYTES>(publicKey);
  if (!key) return false;
  const auto folder = bundle / kSignatureFolder;
  const auto manifest = readRegularFile(folder / kManifestName, kLargestManifest);
  // The expected content is 128 digits and a newline, 129 bytes, well under this limit.
  const auto signatureText = readRegularFile(folder / kSignatureName, 1024);
  if (!manifest || !signatureText) return false;
  const auto signature = fromHex<crypto_sign_BYTES>(*signatureText);
  if (!signature) return false;
  // Verified over the raw bytes before the folder is walked, so a wrong signature costs no hashing
  // of the bundle.
  if (crypto_sign_verify_detached(signature->data(), reinterpret_cast<const unsigned char*>(manifest->data()),
                                  manifest->size(), key->data()) != 0) {
    return false;
  }
  // The manifest is in its one canonical form, so the folder matches it exactly when it
  // describes to the same bytes.
  const auto now = describeBundle(bundle);
  // An added, missing or altered entry changes the text. A folder that cannot be described has no
  // text and fails too.
  return now.text && *now.text == *manifest;
}

}  // namespace moku::update
