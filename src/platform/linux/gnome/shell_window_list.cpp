/*
 * Feeds the link's window reports to reports_, until the destructor detaches the receiver, which
 * holds a pointer to this object.
 */
#include "platform/linux/gnome/shell_window_list.h"

#include "platform/linux/gnome/gnome_shell_link.h"

namespace moku::linux_desktop {

ShellWindowList::ShellWindowList(GnomeShellLink& link) : link_(link) {
  link.windows = [this](const std::string& report) { reports_.take(report); };
}

ShellWindowList::~ShellWindowList() { link_.windows = nullptr; }

}  // namespace moku::linux_desktop
