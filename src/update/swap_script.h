#pragma once

#include <string_view>

namespace moku::update {

// The script that swaps the installed bundle for the new one once this process has gone.
// Its text is fixed and names no path: it is run as
//   /bin/sh SCRIPT TARGET NEW_BUNDLE ARCHIVE STAGING SCRIPT
// and uses each only as a quoted parameter. It waits a second, moves the installed bundle
// aside, moves the new one in, then removes the old one, or puts it back when the move
// failed, starts whichever bundle is in place in a session of its own, and removes the archive, the
// staging folder, itself and their folder when that is empty.
std::string_view swapScript();

}  // namespace moku::update
