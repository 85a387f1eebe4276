// SPDX-License-Identifier: MIT
// GetVersionExA and Sleep.
#include "platform/kernel32/kernel32.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/time.h>
#include <sys/utsname.h>
#endif

using namespace kernel32;

namespace {

TEST(Version, NeedsTheFullRecordAndReportsTheNtFamily) {
  OSVERSIONINFOA info = {};
  // One byte short of the 148-byte record (five 4-byte fields and a 128-character text), so the
  // call must refuse it and leave the zeroed platform id as it is.
  info.dwOSVersionInfoSize = 147;
  SetLastError(0);
  EXPECT_FALSE(GetVersionExA(&info));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(info.dwPlatformId, 0u);

  info.dwOSVersionInfoSize = sizeof info;
  // A nonzero marker: success must not reset the last error, so 66 has to survive the call.
  SetLastError(66);
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(GetLastError(), 66u);
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
#ifndef _WIN32 // the kernel's release as the version
  struct utsname name;
  ASSERT_EQ(::uname(&name), 0);
  unsigned major = 0, minor = 0;
  // Only the two leading numbers count: a release of "6.8.0-generic" gives 6 and 8.
  std::sscanf(name.release, "%u.%u", &major, &minor);
  EXPECT_EQ(info.dwMajorVersion, major);
  EXPECT_EQ(info.dwMinorVersion, minor);
  EXPECT_EQ(info.szCSDVersion[0], 0) << "no service pack";
#endif
}

#ifndef _WIN32
volatile sig_atomic_t alarms = 0;
void OnAlarm(int) {
  alarms = alarms + 1;
}
#endif

TEST(Sleep, SleepsAtLeastThatLongThroughSignals) {
#ifdef _WIN32
  GTEST_SKIP() << "interrupts the sleep with signals";
#else
  struct sigaction action = {}, previous;
  action.sa_handler = OnAlarm; // no SA_RESTART: the sleep is interrupted
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
  // The alarm fires every 20 ms, so a sleep that ended at its first signal would last about 20 ms
  // instead of 200.
  struct itimerval timer = {{0, 20'000}, {0, 20'000}};
  ::setitimer(ITIMER_REAL, &timer, nullptr);
  auto start = std::chrono::steady_clock::now();
  Sleep(200);
  auto slept = std::chrono::steady_clock::now() - start;
  // The timer stops before the old handler returns, because an alarm under the default action
  // would end the process.
  struct itimerval off = {};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &previous, nullptr);
  EXPECT_GT(alarms, 0) << "signals arrived during the sleep";
  EXPECT_GE(slept, std::chrono::milliseconds(200));
#endif
}

} // namespace
