#include "platform/window_source.h"

namespace moku {

WindowSource chooseWindowSource(const SessionFacts& session) {
  if (session.gnomeShellClient) return WindowSource::GnomeShell;
  if (session.swaySocket) return WindowSource::Sway;
  // KWin on X11 keeps its windows in the X server, which answers without a script.
  if (session.waylandSession && session.kwinOnBus) return WindowSource::KWin;
  return WindowSource::X11;
}

}  // namespace moku
