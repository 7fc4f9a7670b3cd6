/*
 * Returns the swap script as one raw string literal, whose storage is static, so the view stays
 * valid for the whole run.
 */
#include "update/swap_script.h"

namespace moku::update {

// With `-T`, `mv` takes the target as the final name and does not move a bundle into an existing
// folder.
std::string_view swapScript() {
  return R"SH(#!/bin/sh
sleep 1
mkdir -p "$(dirname -- "$1")"
rm -rf "$1.previous"
aside=no
if [ -e "$1" ] || [ -L "$1" ]; then
  mv -T -- "$1" "$1.previous" && aside=yes
fi
if [ "$aside" = yes ] || ! { [ -e "$1" ] || [ -L "$1" ]; }; then
  if mv -T -- "$2" "$1"; then
    rm -rf "$1.previous"
  else
    rm -rf "$1"
    if [ "$aside" = yes ]; then mv -T -- "$1.previous" "$1"; fi
  fi
fi
setsid "$1/bin/moku" </dev/null >/dev/null 2>&1 &
rm -rf "$3" "$4" "$5"
rmdir -- "$(dirname -- "$5")" 2>/dev/null
exit 0
)SH";
}

}  // namespace moku::update
