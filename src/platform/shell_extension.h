#pragma once

namespace moku {

// Moku's GNOME Shell extension as the running shell knows it.
enum class ExtensionState {
  Unknown,  // the shell has not read it: not installed, or installed after the shell started
  Active,   // enabled and running
  Off,      // read, not enabled
  Broken,   // read, and it failed or does not fit this shell's version
};

// What the session says about Moku's extension when Moku starts.
struct ShellSession {
  bool gnomeShell = false;       // GNOME Shell answers on the session bus
  bool waylandSession = false;   // the desktop is a Wayland one (the extension's launch needs it)
  bool launchedByShell = false;  // this process was started by the extension as the shell's own client
  ExtensionState extension = ExtensionState::Unknown;
  bool installed = false;      // its folder is where the shell looks for extensions at login
  bool asked = false;          // the user was once asked about turning it on
  bool toldThisLogin = false;  // the user was told to log in again during this login
};

// The extension and the shell's own interface for extensions. Calls wait for the shell's answer.
class ShellExtension {
 public:
  virtual ~ShellExtension() = default;
  virtual ShellSession session() = 0;
  // Has the shell enable the extension; true once the shell says it runs.
  virtual bool enable() = 0;
  // Asks the extension to start Moku as its own client; true when it did, or when the Moku it
  // started still runs.
  virtual bool launch() = 0;
  // Keeps, across starts, that the user was asked (for good) or told (until the next login).
  virtual void rememberAsked() = 0;
  virtual void rememberTold() = 0;
};

}  // namespace moku
