#pragma once

#include <optional>
#include <string>
#include <vector>

#include <glib.h>

namespace moku::testing {

// An Exec value as a desktop session starts it: field codes expanded (%% is a literal %,
// nothing is passed for files or URLs), then split as the shell would. None when the
// shell cannot split it.
inline std::optional<std::vector<std::string>> execArguments(const char* exec) {
  std::string expanded;
  for (const char* p = exec; *p; ++p) {
    if (*p != '%') {
      expanded += *p;
    } else if (p[1] == '%') {
      expanded += '%';
      ++p;
    } else if (p[1]) {
      ++p;  // a field code with nothing to put in its place
    }
  }
  int argc = 0;
  char** argv = nullptr;
  if (!g_shell_parse_argv(expanded.c_str(), &argc, &argv, nullptr)) return std::nullopt;
  std::vector<std::string> arguments(argv, argv + argc);
  g_strfreev(argv);
  return arguments;
}

}  // namespace moku::testing
