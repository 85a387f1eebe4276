// SPDX-License-Identifier: MIT
// A second process for the kernel32 tests: reads one command per line on
// standard input, makes the kernel32 call it names and answers one line, so
// a test can hold objects in another process, in any order, and kill it.
//
//   file <access> <share> <disposition> <flags> <path>   -> ok <id> <error> | fail <error>
//   mapping <file id|-> <protect> <size> <name|->       -> ok <id> <error> | fail <error>
//   open <access> <name>                                 -> ok <id> | fail <error>
//   view <mapping id> <access> <offset> <bytes>          -> ok <view id> | fail <error>
//   write <view id> <offset> <text>                      -> ok | fail <error>
//   read <view id> <offset> <count>                      -> ok <text> | fail <error>
//   unmap <view id> / close <id>                         -> ok | fail <error>
//   truncate <size> <path>                               -> ok | fail <errno>
//   acp                                                  -> ok <GetACP()>
//   temppath                                             -> ok <path> | fail <error>
//   tempname <prefix|-> <directory>                      -> ok <name> | fail <error>
//
// Numbers may be decimal or 0x-hex. With --fault-chain or --fault-default it
// instead checks that faults outside a guarded copy reach the handler that
// was installed before the guard.
#include "platform/kernel32/kernel32.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>
#ifndef _WIN32
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace kernel32;

namespace {

std::vector<HANDLE> handles;
std::vector<char *> views;

unsigned long long Number(const std::string &text) {
  return std::stoull(text, nullptr, 0);
}

std::string RestOf(std::istringstream &in) {
  std::string rest;
  std::getline(in, rest);
  if (!rest.empty() && rest.front() == ' ') {
    rest.erase(0, 1);
  }
  return rest;
}

std::string Fail() {
  return "fail " + std::to_string(GetLastError());
}

std::string Run(const std::string &line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  if (command == "file") {
    std::string access, share, disposition, flags;
    in >> access >> share >> disposition >> flags;
    std::string path = RestOf(in);
    HANDLE h = CreateFileA(path.c_str(), Number(access), Number(share), nullptr,
                           Number(disposition), Number(flags), nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      return Fail();
    }
    DWORD error = GetLastError();
    handles.push_back(h);
    return "ok " + std::to_string(handles.size() - 1) + " " + std::to_string(error);
  }
  if (command == "mapping") {
    std::string file, protect, size;
    in >> file >> protect >> size;
    std::string name = RestOf(in);
    HANDLE source = file == "-" ? INVALID_HANDLE_VALUE : handles.at(Number(file));
    unsigned long long bytes = Number(size);
    HANDLE h = CreateFileMappingA(source, nullptr, Number(protect), bytes >> 32, bytes & 0xFFFFFFFF,
                                  name == "-" ? nullptr : name.c_str());
    if (!h) {
      return Fail();
    }
    DWORD error = GetLastError();
    handles.push_back(h);
    return "ok " + std::to_string(handles.size() - 1) + " " + std::to_string(error);
  }
  if (command == "open") {
    std::string access;
    in >> access;
    std::string name = RestOf(in);
    HANDLE h = OpenFileMappingA(Number(access), 0, name.c_str());
    if (!h) {
      return Fail();
    }
    handles.push_back(h);
    return "ok " + std::to_string(handles.size() - 1);
  }
  if (command == "view") {
    std::string id, access, offset, bytes;
    in >> id >> access >> offset >> bytes;
    unsigned long long at = Number(offset);
    void *view = MapViewOfFile(handles.at(Number(id)), Number(access), at >> 32, at & 0xFFFFFFFF,
                               Number(bytes));
    if (!view) {
      return Fail();
    }
    views.push_back(static_cast<char *>(view));
    return "ok " + std::to_string(views.size() - 1);
  }
  if (command == "write") {
    std::string id, offset;
    in >> id >> offset;
    std::string text = RestOf(in);
    SetLastError(0);
    RtlMoveMemory(views.at(Number(id)) + Number(offset), text.data(), text.size());
    return GetLastError() ? Fail() : "ok";
  }
  if (command == "read") {
    std::string id, offset, count;
    in >> id >> offset >> count;
    std::string text(Number(count), '\0');
    SetLastError(0);
    RtlMoveMemory(text.data(), views.at(Number(id)) + Number(offset), text.size());
    return GetLastError() ? Fail() : "ok " + text;
  }
  if (command == "unmap") {
    std::string id;
    in >> id;
    return UnmapViewOfFile(views.at(Number(id))) ? "ok" : Fail();
  }
  if (command == "close") {
    std::string id;
    in >> id;
    return CloseHandle(handles.at(Number(id))) ? "ok" : Fail();
  }
  if (command == "acp") {
    return "ok " + std::to_string(GetACP());
  }
  if (command == "temppath") {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(MAX_PATH, path);
    return length == 0 || length > MAX_PATH ? Fail() : "ok " + std::string(path, length);
  }
  if (command == "tempname") {
    std::string prefix;
    in >> prefix;
    const std::string directory = RestOf(in);
    char name[MAX_PATH + 1] = {};
    return GetTempFileNameA(directory.c_str(), prefix == "-" ? "" : prefix.c_str(), 0, name) == 0
               ? Fail()
               : "ok " + std::string(name);
  }
#ifndef _WIN32 // cutting a file under a live view is refused there
  if (command == "truncate") {
    std::string size;
    in >> size;
    std::string path = RestOf(in);
    return ::truncate(path.c_str(), static_cast<off_t>(Number(size))) == 0
               ? "ok"
               : "fail " + std::to_string(errno);
  }
#endif
  return "fail unknown-command";
}

#ifndef _WIN32
sigjmp_buf chained;
void OwnHandler(int) {
  siglongjmp(chained, 1);
}

// A page of a file that is cut away under the mapping: touching it raises
// SIGBUS outside any guarded copy.
volatile char *TruncatedPage() {
  const char *tmpdir = std::getenv("TMPDIR");
  std::string path = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/kernel32-fault-XXXXXX";
  int fd = ::mkstemp(path.data());
  ::unlink(path.c_str());
  if (fd < 0 || ::ftruncate(fd, 4096) != 0) {
    std::exit(3);
  }
  void *page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  if (page == MAP_FAILED || ::ftruncate(fd, 0) != 0) {
    std::exit(3);
  }
  return static_cast<volatile char *>(page);
}

int FaultOutsideCopy(bool own) {
  if (own) {
    struct sigaction action = {};
    action.sa_handler = OwnHandler;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
  }
  char from[8] = "guarded", to[8];
  RtlMoveMemory(to, from, sizeof from); // installs the guard over the handler above
  volatile char *page = TruncatedPage();
  if (own && sigsetjmp(chained, 1) != 0) {
    return 42; // the earlier handler saw the fault
  }
  char value = page[0];
  (void)value;
  return 0; // the fault went unnoticed
}
#endif

} // namespace

int main(int argc, char **argv) {
#ifndef _WIN32
  if (argc == 2 && std::strcmp(argv[1], "--fault-chain") == 0) {
    return FaultOutsideCopy(true);
  }
  if (argc == 2 && std::strcmp(argv[1], "--fault-default") == 0) {
    return FaultOutsideCopy(false);
  }
#else
  (void)argc;
  (void)argv;
#endif
  std::string line;
  while (std::getline(std::cin, line)) {
    std::string reply;
    try {
      reply = Run(line);
    } catch (const std::exception &e) {
      reply = std::string("fail bad-command ") + e.what();
    }
    std::cout << reply << std::endl;
  }
  return 0;
}
