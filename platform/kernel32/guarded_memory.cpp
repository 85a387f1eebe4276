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
#include "platform/kernel32/detail/internal.h"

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
  std::uintptr_t firstBegin, firstEnd;
  std::uintptr_t secondBegin, secondEnd;
  sigset_t interruptedMask;
  sigjmp_buf resume;
};

// Trivially constructed, so the handler can touch it without running a
// thread-local initialiser.
thread_local Guard guard;

struct sigaction previousBus;
struct sigaction previousSegv;
std::once_flag installed;

void HandOn(int signal, siginfo_t *info, void *context) {
  const struct sigaction &previous = signal == SIGBUS ? previousBus : previousSegv;
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) {
      previous.sa_sigaction(signal, info, context);
    }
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
  if (info->si_code <= 0) {
    ::raise(signal);
  }
}

void OnFault(int signal, siginfo_t *info, void *context) {
  Guard &g = guard;
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (g.active && info->si_code > 0 &&
      ((address >= g.firstBegin && address < g.firstEnd) ||
       (address >= g.secondBegin && address < g.secondEnd))) {
    g.active = false;
    // The mask to return to once the copy has given up: the one the kernel
    // would restore if this handler returned.
    g.interruptedMask = static_cast<ucontext_t *>(context)->uc_sigmask;
    siglongjmp(g.resume, 1);
  }
  HandOn(signal, info, context);
}

void Install() {
  struct sigaction action = {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &previousBus);
  ::sigaction(SIGSEGV, &action, &previousSegv);
}

void Arm(const void *first, SIZE_T firstLength, const void *second, SIZE_T secondLength) {
  Guard &g = guard;
  g.firstBegin = reinterpret_cast<std::uintptr_t>(first);
  g.firstEnd = first ? g.firstBegin + firstLength : g.firstBegin;
  g.secondBegin = reinterpret_cast<std::uintptr_t>(second);
  g.secondEnd = second ? g.secondBegin + secondLength : g.secondBegin;
}

// Runs work with faults inside the two ranges turned into ERROR_NOACCESS.
// False if it faulted (its effects up to the fault stay).
template <typename Work>
bool RunGuarded(const void *first, SIZE_T firstLength, const void *second, SIZE_T secondLength,
                Work &&work) {
  std::call_once(installed, Install);
  Arm(first, firstLength, second, secondLength);
  if (sigsetjmp(guard.resume, 0) != 0) {
    // The handler left by a jump, so the kernel never restored the mask it
    // had blocked the fault's signal in.
    ::pthread_sigmask(SIG_SETMASK, &guard.interruptedMask, nullptr);
    detail::SetError(ERROR_NOACCESS);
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
  if (Length == 0) {
    return;
  }
  RunGuarded(Destination, Length, Source, Length,
             [=] { std::memmove(Destination, Source, Length); });
}

void RtlZeroMemory(void *Destination, SIZE_T Length) {
  if (Length == 0) {
    return;
  }
  RunGuarded(Destination, Length, nullptr, 0, [=] { std::memset(Destination, 0, Length); });
}

int GuardedWideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar) {
  if (cchWideChar < 0 || cbMultiByte < 0) {
    detail::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int result = 0;
  const bool finished = RunGuarded(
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
    detail::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int result = 0;
  const bool finished =
      RunGuarded(lpWideCharStr, static_cast<SIZE_T>(cchWideChar) * sizeof(WCHAR), lpMultiByteStr,
                 static_cast<SIZE_T>(cbMultiByte), [&] {
                   result = MultiByteToWideChar(CodePage, dwFlags, lpMultiByteStr, cbMultiByte,
                                                lpWideCharStr, cchWideChar);
                 });
  return finished ? result : 0;
}

} // namespace kernel32
