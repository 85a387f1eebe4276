// SPDX-License-Identifier: MIT
// Starting, driving and ending kernel32_helper processes for the tests.
#include "tests/kernel32/helper_process.h"

#include <cerrno>
#include <chrono>
#include <stdexcept>
#ifdef _WIN32
#include "platform/kernel32/kernel32.h"

#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Runs the helper executable as a child whose standard input and output are joined to two pipes,
// with one implementation for Windows and one for POSIX systems. The constructor starts the child
// and keeps the parent's pipe ends. Call writes a command line, then reads until buffered_ holds a
// whole line; bytes after the newline stay there for the next Call, so commands and replies go
// strictly in turn. KillHard and Wait collect the process and clear what identifies it, which
// keeps the destructor from waiting for it again.
extern char **environ;
#endif

namespace kernel32_test {

#ifdef _WIN32
// The helper lies beside the test binary; the build's path is a Linux path,
// which means nothing under Wine.
std::string HelperPath() {
  // The directory is kept with its last separator, so C:\t\tests.exe gives
  // C:\t\kernel32_helper.exe. Without a separator, npos + 1 wraps to 0 and the bare file name
  // remains.
  char self[kernel32::MAX_PATH];
  const DWORD length = ::GetModuleFileNameA(nullptr, self, sizeof self);
  std::string path(self, length);
  return path.substr(0, path.find_last_of("\\/") + 1) + "kernel32_helper.exe";
}

HelperProcess::HelperProcess(const std::vector<std::string> &args) {
  // Both pipes start out inheritable, then the parent's ends are taken out again: a child holding
  // a copy of to_child would never see its input end.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE child_in = nullptr, to_child = nullptr, from_child = nullptr, child_out = nullptr;
  if (!::CreatePipe(&child_in, &to_child, &inherit, 0) ||
      !::CreatePipe(&from_child, &child_out, &inherit, 0))
    throw std::runtime_error("pipe failed");
  ::SetHandleInformation(to_child, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0);
  std::string command = "\"" + HelperPath() + "\"";
  for (const std::string &arg : args)
    command += " \"" + arg + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_in;
  startup.hStdOutput = child_out;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started = {};
  // The parent's copies of the child's ends are closed after this whether or not the start worked;
  // an open child_out here would keep a read from noticing that the helper has ended.
  const BOOL ok = ::CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &startup, &started);
  ::CloseHandle(child_in);
  ::CloseHandle(child_out);
  // The descriptor takes over the handle, so _close also closes the pipe. Binary mode passes bytes
  // unchanged, which is why Call strips a carriage return itself.
  toHelper_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(to_child), _O_WRONLY | _O_BINARY);
  fromHelper_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(from_child), _O_RDONLY | _O_BINARY);
  if (!ok)
    throw std::runtime_error("cannot start " + HelperPath());
  ::CloseHandle(started.hThread);
  process_ = started.hProcess;
  pid_ = static_cast<pid_t>(started.dwProcessId);
}

// Input is closed first so that the command loop can end by itself within ten seconds; output is
// closed last, so a final reply can still be written.
HelperProcess::~HelperProcess() {
  if (toHelper_ >= 0)
    ::_close(toHelper_);
  if (process_) {
    if (::WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0) {
      ::TerminateProcess(process_, 9);
      ::WaitForSingleObject(process_, kernel32::INFINITE);
    }
    ::CloseHandle(process_);
  }
  if (fromHelper_ >= 0)
    ::_close(fromHelper_);
}

std::string HelperProcess::Call(const std::string &command) {
  // The pipe is read a byte at a time: replies are short, and a blocking read
  // ends when the helper answers or ends.
  std::string line = command + "\n";
  if (::_write(toHelper_, line.data(), static_cast<unsigned>(line.size())) !=
      static_cast<int>(line.size()))
    return "";
  for (;;) {
    auto newline = buffered_.find('\n');
    if (newline != std::string::npos) {
      std::string reply = buffered_.substr(0, newline);
      buffered_.erase(0, newline + 1);
      if (!reply.empty() && reply.back() == '\r')
        reply.pop_back();
      return reply;
    }
    char chunk[4096];
    // A read may bring only part of a line, in which case the loop looks for the newline again; 0
    // means that the helper closed its end.
    int n = ::_read(fromHelper_, chunk, sizeof chunk);
    if (n <= 0)
      return "";
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

void HelperProcess::KillHard() {
  if (!process_)
    return;
  ::TerminateProcess(process_, 9);
  ::WaitForSingleObject(process_, kernel32::INFINITE);
  ::CloseHandle(process_);
  process_ = nullptr;
  pid_ = -1;
}

int HelperProcess::Wait() {
  DWORD status = 0;
  if (process_ && ::WaitForSingleObject(process_, kernel32::INFINITE) == WAIT_OBJECT_0) {
    ::GetExitCodeProcess(process_, &status);
    ::CloseHandle(process_);
    process_ = nullptr;
    pid_ = -1;
  }
  return static_cast<int>(status);
}

int HelperProcess::CallForId(const std::string &command) {
  std::string reply = Call(command);
  if (reply.rfind("ok ", 0) != 0)
    return -1;
  // stoi stops at the space, so "ok 12 183" gives 12.
  return std::stoi(reply.substr(3));
}
#else
std::string HelperPath() {
  return KERNEL32_HELPER_PATH;
}

HelperProcess::HelperProcess(const std::vector<std::string> &args) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates on 0 and 1 lose the close-on-exec flag and stay open in the helper, while the
  // original pipe descriptors vanish at exec.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> argvStorage = {HelperPath()};
  argvStorage.insert(argvStorage.end(), args.begin(), args.end());
  // Pointers are taken only once argvStorage is complete, because growing it could move the
  // strings.
  std::vector<char *> argv;
  for (auto &arg : argvStorage) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  // The error comes back as the result, so the cleanup calls below cannot overwrite it.
  int err = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  toHelper_ = in[1];
  fromHelper_ = out[0];
  if (err != 0) {
    throw std::runtime_error("cannot start " + HelperPath());
  }
}

HelperProcess::~HelperProcess() {
  if (toHelper_ >= 0) {
    ::close(toHelper_);
  }
  if (pid_ > 0) {
    // Closing its input ends the command loop; a helper that does not end
    // within the deadline is killed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status;
    // 0 means still running; a reaped child or an error ends the loop.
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
  if (fromHelper_ >= 0) {
    ::close(fromHelper_);
  }
}

std::string HelperProcess::Call(const std::string &command) {
  std::string line = command + "\n";
  if (::write(toHelper_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    return "";
  }
  // One deadline covers the whole reply: the time left is worked out anew on each round, so
  // neither partial lines nor interrupted polls extend it.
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
    if (left.count() <= 0) {
      return "";
    }
    struct pollfd p = {fromHelper_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      return "";
    }
    char chunk[4096];
    ssize_t n = ::read(fromHelper_, chunk, sizeof chunk);
    if (n <= 0) {
      return "";
    }
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

int HelperProcess::CallForId(const std::string &command) {
  std::string reply = Call(command);
  if (reply.rfind("ok ", 0) != 0) {
    return -1;
  }
  return std::stoi(reply.substr(3));
}

void HelperProcess::KillHard() {
  if (pid_ <= 0) {
    return;
  }
  ::kill(pid_, SIGKILL);
  int status;
  ::waitpid(pid_, &status, 0);
  // Once reaped, the number may belong to another process, so the destructor must not signal it.
  pid_ = -1;
}

// The result is the raw wait status, not the exit code: on Linux an exit with 42 arrives as 42 *
// 256 = 10752. It is 0 if the helper was already reaped.
int HelperProcess::Wait() {
  int status = 0;
  if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) {
    pid_ = -1;
  }
  return status;
}

#endif

} // namespace kernel32_test
