// SPDX-License-Identifier: MIT
// RtlMoveMemory and RtlZeroMemory with a guard: a fault inside the range being
// copied (a view whose file another process truncated, a read-only view)
// ends the copy with ERROR_NOACCESS instead of ending the process. The guarded
// conversions convert straight into or out of a view under the same guard. The
// signal handlers are installed once; what they guard is per thread, and every
// fault outside a guarded range goes to the handler that was there before.
//
// Arming the guard costs no system call: the jump buffer keeps no signal mask,
// and only the rare fault path restores the mask that the fault interrupted.
#include "platform/kernel32/internal.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>

namespace kernel32 {
namespace {

struct Guard {
  volatile bool active;
  std::uintptr_t first_begin, first_end;
  std::uintptr_t second_begin, second_end;
  sigset_t interrupted_mask;
  sigjmp_buf resume;
};

// Trivially constructed, so the handler can touch it without running a
// thread-local initialiser.
thread_local Guard guard;

struct sigaction previous_bus;
struct sigaction previous_segv;
std::once_flag installed;

void hand_on(int signal, siginfo_t *info, void *context) {
  const struct sigaction &previous = signal == SIGBUS ? previous_bus : previous_segv;
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction)
      previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  // The default action: a fault recurs when the handler returns and now ends
  // the process as it would have; a sent signal is raised again.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  if (info->si_code <= 0)
    ::raise(signal);
}

void on_fault(int signal, siginfo_t *info, void *context) {
  Guard &g = guard;
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (g.active && info->si_code > 0 &&
      ((address >= g.first_begin && address < g.first_end) ||
       (address >= g.second_begin && address < g.second_end))) {
    g.active = false;
    // The mask to return to once the copy has given up: the one the kernel
    // would restore if this handler returned.
    g.interrupted_mask = static_cast<ucontext_t *>(context)->uc_sigmask;
    siglongjmp(g.resume, 1);
  }
  hand_on(signal, info, context);
}

void install() {
  struct sigaction action = {};
  action.sa_sigaction = on_fault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &previous_bus);
  ::sigaction(SIGSEGV, &action, &previous_segv);
}

void arm(const void *first, SIZE_T first_length, const void *second, SIZE_T second_length) {
  Guard &g = guard;
  g.first_begin = reinterpret_cast<std::uintptr_t>(first);
  g.first_end = first ? g.first_begin + first_length : g.first_begin;
  g.second_begin = reinterpret_cast<std::uintptr_t>(second);
  g.second_end = second ? g.second_begin + second_length : g.second_begin;
}

// Runs work with faults inside the two ranges turned into ERROR_NOACCESS.
// False if it faulted (its effects up to the fault stay).
template <typename Work>
bool run_guarded(const void *first, SIZE_T first_length, const void *second, SIZE_T second_length,
                 Work &&work) {
  std::call_once(installed, install);
  arm(first, first_length, second, second_length);
  if (sigsetjmp(guard.resume, 0) != 0) {
    // The handler left by a jump, so the kernel never restored the mask it
    // had blocked the fault's signal in.
    ::pthread_sigmask(SIG_SETMASK, &guard.interrupted_mask, nullptr);
    detail::set_error(ERROR_NOACCESS);
    return false;
  }
  guard.active = true;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  work();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  guard.active = false;
  return true;
}

} // namespace

void RtlMoveMemory(void *Destination, const void *Source, SIZE_T Length) {
  if (Length == 0)
    return;
  run_guarded(Destination, Length, Source, Length,
              [=] { std::memmove(Destination, Source, Length); });
}

void RtlZeroMemory(void *Destination, SIZE_T Length) {
  if (Length == 0)
    return;
  run_guarded(Destination, Length, nullptr, 0, [=] { std::memset(Destination, 0, Length); });
}

int GuardedWideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar) {
  if (cchWideChar < 0 || cbMultiByte < 0) {
    detail::set_error(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int result = 0;
  const bool finished = run_guarded(
      lpMultiByteStr, static_cast<SIZE_T>(cbMultiByte), lpWideCharStr,
      static_cast<SIZE_T>(cchWideChar) * sizeof(WCHAR), [&] {
        result = WideCharToMultiByte(CodePage, dwFlags, lpWideCharStr, cchWideChar, lpMultiByteStr,
                                     cbMultiByte, lpDefaultChar, lpUsedDefaultChar);
      });
  return finished ? result : 0;
}

int GuardedMultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
  if (cbMultiByte < 0 || cchWideChar < 0) {
    detail::set_error(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int result = 0;
  const bool finished =
      run_guarded(lpWideCharStr, static_cast<SIZE_T>(cchWideChar) * sizeof(WCHAR), lpMultiByteStr,
                  static_cast<SIZE_T>(cbMultiByte), [&] {
                    result = MultiByteToWideChar(CodePage, dwFlags, lpMultiByteStr, cbMultiByte,
                                                 lpWideCharStr, cchWideChar);
                  });
  return finished ? result : 0;
}

} // namespace kernel32
