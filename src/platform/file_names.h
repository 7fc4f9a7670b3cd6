#pragma once

#include <string>
#include <string_view>

namespace moku {

// `name` made safe to use as one file name inside a folder of ours: anything but letters,
// digits, '.', '-' and '_' becomes '_', and it never starts with '.' (no "..", no hidden
// file, no separator can slip through).
inline std::string safeFileName(std::string_view name) {
  std::string out;
  for (char c : name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == '_';
    out += keep ? c : '_';
  }
  if (out.empty() || out.front() == '.') out.insert(out.begin(), '_');
  return out;
}

}  // namespace moku
