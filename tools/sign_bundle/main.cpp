// The release signing tool: makes update key pairs and signs bundles with them. The shell
// script tools/sign-bundle builds and runs it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "update/bundle_signature.h"

namespace {

constexpr const char* kUsage =
    "usage: sign-bundle keygen SECRET_KEY_FILE PUBLIC_KEY_FILE\n"
    "       sign-bundle sign SECRET_KEY_FILE BUNDLE_DIR\n"
    "       sign-bundle verify PUBLIC_KEY_FILE BUNDLE_DIR\n";

// Returns the exit status, so callers can end with it. Wrong usage exits with 2 instead.
int fail(const std::string& message) {
  std::fprintf(stderr, "sign-bundle: %s\n", message.c_str());
  return 1;
}

// A new file only: an existing key is never overwritten.
bool writeNewFile(const char* path, std::string_view content, mode_t mode, std::string& error) {
  // O_EXCL checks and creates in one step. Past this point the file is one made here, so removing
  // it after a failed write cannot destroy an older key.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    error = std::string(path) + (errno == EEXIST ? ": exists already, not overwritten" : ": " + std::string(std::strerror(errno)));
    return false;
  }
  bool ok = ::fchmod(fd, mode) == 0;  // whatever the umask says
  // write may take only part of the data, so each round goes on from what was written. An
  // interrupted call is repeated; a result of zero counts as failure, or the loop might never end.
  for (std::size_t written = 0; ok && written < content.size();) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else written += static_cast<std::size_t>(n);
  }
  // close comes first in the expression so that it runs after a failed write too. It can also be
  // the first to report a write error.
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    error = std::string(path) + ": cannot be written";
    ::unlink(path);
  }
  return ok;
}

// Nothing is trimmed: the newline keygen puts after a key is still in the content.
bool readFile(const char* path, std::string& content, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::string(path) + ": cannot be read";
    return false;
  }
  std::ostringstream out;
  out << in.rdbuf();
  content = out.str();
  return true;
}

int keygen(const char* secretFile, const char* publicFile) {
  const auto pair = moku::update::generateKeyPair();
  std::string error;
  if (!writeNewFile(secretFile, pair.secretKey + "\n", 0600, error)) return fail(error);
  // If the public half fails, the secret file goes too. Left behind, it would be half a pair and
  // would block the next run with the same names.
  if (!writeNewFile(publicFile, pair.publicKey + "\n", 0644, error)) {
    ::unlink(secretFile);
    return fail(error);
  }
  std::printf("%s\n", pair.publicKey.c_str());
  return 0;
}

int sign(const char* secretFile, const char* bundle) {
  std::string key, error;
  if (!readFile(secretFile, key, error)) return fail(error);
  // An empty string means success, anything else is the message.
  error = moku::update::signBundle(bundle, key);
  if (!error.empty()) return fail(error);
  return 0;
}

int verify(const char* publicFile, const char* bundle) {
  std::string key, error;
  if (!readFile(publicFile, key, error)) return fail(error);
  // Checked first, so that a wrong key file is not reported as a bad signature.
  if (!moku::update::isPublicKey(key)) return fail(std::string(publicFile) + ": not a public key (expected 64 hex digits)");
  if (!moku::update::hasValidSignature(bundle, key)) return fail(std::string(bundle) + ": signature not valid for this key");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The program name, the command and two paths. An unknown command falls through to the usage
  // text.
  if (argc == 4) {
    const std::string_view command = argv[1];
    if (command == "keygen") return keygen(argv[2], argv[3]);
    if (command == "sign") return sign(argv[2], argv[3]);
    if (command == "verify") return verify(argv[2], argv[3]);
  }
  std::fputs(kUsage, stderr);
  return 2;
}
