#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The signature of a bundle folder: a manifest inside it that lists every directory, file
// (SHA-256, owner-executable bit) and symbolic link (target), and an Ed25519 signature of
// the manifest's bytes. The signing tool and the update's check share this one format.
namespace moku::update {

// Both live in the bundle and are the only things the manifest leaves out.
inline constexpr std::string_view kSignatureFolder = "CodeSignature";
inline constexpr std::string_view kManifestName = "Manifest.json";
inline constexpr std::string_view kSignatureName = "Manifest.sig";

struct KeyPair {
  std::string publicKey;  // 64 hex digits
  std::string secretKey;  // 128 hex digits: the seed, then the public key
};

KeyPair generateKeyPair();

// A bundle's manifest as the folder stands now, or the reason there is none (a file type
// that cannot be listed, a name that is not UTF-8, an unreadable file).
struct Manifest {
  std::optional<std::string> text;
  std::string error;
};
Manifest describeBundle(const std::filesystem::path& bundle);

// Writes the manifest and its signature into `bundle`. Answers an error text, empty when
// done. `secretKey` is the text of a secret key file (surrounding white space allowed).
std::string signBundle(const std::filesystem::path& bundle, std::string_view secretKey);

// True only when the manifest is signed by `publicKey` (64 hex digits) and the folder
// holds exactly what it lists. An empty or malformed key validates nothing.
bool hasValidSignature(const std::filesystem::path& bundle, std::string_view publicKey);

// 64 hex digits that make a public key (surrounding white space allowed).
bool isPublicKey(std::string_view text);

}  // namespace moku::update
