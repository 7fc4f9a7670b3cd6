/*
 * Starts a program in its own session with its standard streams on /dev/null, by preparing file
 * actions and signal attributes and then making one posix_spawn call that reports whether the
 * start succeeded.
 */
#include "platform/linux/system/posix_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace moku::linux_desktop {

bool PosixProcesses::startDetached(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  // posix_spawn wants mutable pointers but leaves the strings alone; they borrow from the
  // parameters, so both must outlive the call.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  // The child performs these in the order added: stderr copies stdout only once that is /dev/null.
  bool ready = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
               posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
               posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO) == 0 &&
               posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
  // Signals this process blocks or ignores stay with it.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Without the SETSIGMASK and SETSIGDEF flags the two signal sets would be ignored.
  ready = ready && posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
          posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
          posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  pid_t pid = 0;
  // posix_spawn does not search PATH, so `program` has to be a path.
  const bool started = ready && posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ) == 0;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

}  // namespace moku::linux_desktop
