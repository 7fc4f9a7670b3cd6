#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

// A broken property ends the run the way a crash does, so libFuzzer keeps the input that
// broke it and prints where it lies.
#define FUZZ_CHECK(condition, what)                                                   \
  do {                                                                                \
    if (!(condition)) {                                                               \
      std::fprintf(stderr, "property broken at %s:%d: %s\n", __FILE__, __LINE__, what); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

namespace moku::fuzz {

// Hands out pieces of the input: a few leading bytes steer the harness, the rest is text.
class Input {
 public:
  Input(const unsigned char* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  unsigned char byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<unsigned char>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }

  // The text up to the next `separator` (or all of it), taken out of the input.
  std::string_view upTo(char separator) {
    const auto at = rest_.find(separator);
    const auto piece = rest_.substr(0, at);
    rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + 1);
    return piece;
  }

  std::string_view rest() const { return rest_; }
  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

}  // namespace moku::fuzz
