// SPDX-License-Identifier: MIT
// A kernel32_helper process that a test drives line by line, to hold objects
// in another process and to kill it at a chosen moment.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace kernel32_test {

class HelperProcess {
public:
  // Starts the helper with the given arguments (none: the command loop).
  explicit HelperProcess(const std::vector<std::string> &args = {});
  HelperProcess(const HelperProcess &) = delete;
  HelperProcess &operator=(const HelperProcess &) = delete;
  // Ends the helper (closing its input, then killing it if it lingers).
  ~HelperProcess();

  // Sends one command and returns the reply line; "" if none came in time.
  std::string Call(const std::string &command);
  // The id in an "ok <id> ..." reply; -1 for a failure.
  int CallForId(const std::string &command);

  // Kills the helper with SIGKILL and reaps it.
  void KillHard();
  // Waits for the helper to end and returns its wait status.
  int Wait();

  pid_t Pid() const { return pid_; }

private:
  pid_t pid_ = -1;
#ifdef _WIN32
  void *process_ = nullptr;
#endif
  int toHelper_ = -1;
  int fromHelper_ = -1;
  std::string buffered_;
};

// The path of the helper executable.
std::string HelperPath();

} // namespace kernel32_test
