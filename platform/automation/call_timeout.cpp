// SPDX-License-Identifier: MIT
#include "platform/automation/call_timeout.h"

namespace automation {
namespace {
// Both start at the defaults, so calls work without any set-up.
std::chrono::milliseconds currentCall = kDefaultCallTimeout;
std::chrono::milliseconds currentCreate = kDefaultCreateTimeout;
} // namespace

std::chrono::milliseconds callTimeout() {
  return currentCall;
}
std::chrono::milliseconds createTimeout() {
  return currentCreate;
}

// A wait already running keeps the timeout it was started with; only later reads see the new
// values.
void setCallTimeouts(std::chrono::milliseconds call, std::chrono::milliseconds create) {
  currentCall = call;
  currentCreate = create;
}

} // namespace automation
