// SPDX-License-Identifier: MIT
#include "bench/opener_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Keeps one helper process behind two pipes: Open writes a line with kind and name to its standard
// input, then blocks for a one-byte answer, so each request finishes before the next. The
// destructor ends the helper by closing its input.
extern char **environ;

namespace bench {

OpenerProcess::OpenerProcess(const char *executable) {
  int request[2];
  int answer[2];
  if (::pipe2(request, O_CLOEXEC) != 0) {
    return;
  }
  if (::pipe2(answer, O_CLOEXEC) != 0) {
    ::close(request[0]);
    ::close(request[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, request[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, answer[1], STDOUT_FILENO);
  char *const argv[] = {const_cast<char *>(executable), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, executable, &actions, nullptr, argv, environ) == 0) {
    pid_ = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(request[0]);
  ::close(answer[1]);
  toHelper_ = request[1];
  fromHelper_ = answer[0];
}

OpenerProcess::~OpenerProcess() {
  if (toHelper_ >= 0) {
    ::close(toHelper_);
  }
  if (fromHelper_ >= 0) {
    ::close(fromHelper_);
  }
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

bool OpenerProcess::Open(MappingKind kind, const std::string &name) {
  const std::string line = std::string(KindName(kind)) + " " + name + "\n";
  if (::write(toHelper_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    return false;
  }
  char reply = 0;
  return ::read(fromHelper_, &reply, 1) == 1 && reply == '+';
}

} // namespace bench
