// Sending a call and waiting for its reply without blocking the program
// (inside the layer only).
//
// A blocking QtDBus call deadlocks two programs that call each other, so every
// call is sent asynchronously and waited for in a local event loop that goes
// on serving incoming calls, timers and window events.
#pragma once

#include "platform/automation/error.h"

#include <QDBusMessage>
#include <QString>
#include <chrono>

namespace automation {

/// Sends the call on the session bus and waits for its reply or error reply.
/// A reply that cannot come (no bus, the program is ending) is returned as an
/// error reply as well.
QDBusMessage callAndWait(const QDBusMessage &call, std::chrono::milliseconds timeout);

/// What a failed call is for, to choose between the numbers of similar errors.
enum class CallKind { Create, Call };

/// The layer's Error for the error reply to a call. what() names the action.
Error errorFromReply(const QDBusMessage &call, const QDBusMessage &reply, CallKind kind,
                     const QString &action);

} // namespace automation
