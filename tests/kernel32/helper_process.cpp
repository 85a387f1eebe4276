// SPDX-License-Identifier: MIT
// Starting, driving and ending kernel32_helper processes for the tests.
#include "tests/kernel32/helper_process.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace kernel32_test {

std::string helper_path() {
  return KERNEL32_HELPER_PATH;
}

HelperProcess::HelperProcess(const std::vector<std::string> &args) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> argv_storage = {helper_path()};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &arg : argv_storage)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  int err = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  to_helper_ = in[1];
  from_helper_ = out[0];
  if (err != 0)
    throw std::runtime_error("cannot start " + helper_path());
}

HelperProcess::~HelperProcess() {
  if (to_helper_ >= 0)
    ::close(to_helper_);
  if (pid_ > 0) {
    // Closing its input ends the command loop; a helper that does not end
    // within the deadline is killed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      struct timespec pause = {0, 2'000'000};
      ::nanosleep(&pause, nullptr);
    }
  }
  if (from_helper_ >= 0)
    ::close(from_helper_);
}

std::string HelperProcess::call(const std::string &command) {
  std::string line = command + "\n";
  if (::write(to_helper_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    return "";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    auto newline = buffered_.find('\n');
    if (newline != std::string::npos) {
      std::string reply = buffered_.substr(0, newline);
      buffered_.erase(0, newline + 1);
      return reply;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return "";
    struct pollfd p = {from_helper_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      return "";
    char chunk[4096];
    ssize_t n = ::read(from_helper_, chunk, sizeof chunk);
    if (n <= 0)
      return "";
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

int HelperProcess::call_for_id(const std::string &command) {
  std::string reply = call(command);
  if (reply.rfind("ok ", 0) != 0)
    return -1;
  return std::stoi(reply.substr(3));
}

void HelperProcess::kill_hard() {
  if (pid_ <= 0)
    return;
  ::kill(pid_, SIGKILL);
  int status;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

int HelperProcess::wait() {
  int status = 0;
  if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_)
    pid_ = -1;
  return status;
}

} // namespace kernel32_test
