// RtlMoveMemory and RtlZeroMemory with a guard: a fault inside the range being
// copied (a view whose file another process truncated, a read-only view)
// ends the copy with ERROR_NOACCESS instead of ending the process. The signal
// handlers are installed once; what they guard is per thread, and every fault
// outside a guarded range goes to the handler that was there before.
#include "platform/kernel32/internal.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <setjmp.h>
#include <signal.h>

namespace kernel32 {
namespace {

struct Guard {
  volatile bool active;
  std::uintptr_t first_begin, first_end;
  std::uintptr_t second_begin, second_end;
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

void arm(const void *first, const void *second, SIZE_T length) {
  Guard &g = guard;
  g.first_begin = reinterpret_cast<std::uintptr_t>(first);
  g.first_end = g.first_begin + length;
  g.second_begin = reinterpret_cast<std::uintptr_t>(second);
  g.second_end = second ? g.second_begin + length : g.second_begin;
}

} // namespace

void RtlMoveMemory(void *Destination, const void *Source, SIZE_T Length) {
  if (Length == 0)
    return;
  std::call_once(installed, install);
  arm(Destination, Source, Length);
  if (sigsetjmp(guard.resume, 1) != 0) {
    detail::set_error(ERROR_NOACCESS);
    return;
  }
  guard.active = true;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memmove(Destination, Source, Length);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  guard.active = false;
}

void RtlZeroMemory(void *Destination, SIZE_T Length) {
  if (Length == 0)
    return;
  std::call_once(installed, install);
  arm(Destination, nullptr, Length);
  if (sigsetjmp(guard.resume, 1) != 0) {
    detail::set_error(ERROR_NOACCESS);
    return;
  }
  guard.active = true;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memset(Destination, 0, Length);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  guard.active = false;
}

} // namespace kernel32
