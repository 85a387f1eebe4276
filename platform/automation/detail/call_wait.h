// SPDX-License-Identifier: MIT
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

/// Sends the call and waits for its reply however long the callee takes: no
/// timeout of ours or of the bus applies. The wait ends with the reply, with
/// an error reply as soon as the callee's connection leaves the bus, or with
/// an error reply that errorFromReply() makes E_ABORT when
/// abandonWaitsOn() names the callee meanwhile.
QDBusMessage callAndWaitForAnswer(const QDBusMessage &call);

/// Ends every callAndWaitForAnswer() wait on this service and path at once;
/// a reply that comes later is dropped.
void abandonWaitsOn(const QString &service, const QString &path);

/// What a failed call is for, to choose between the numbers of similar errors.
enum class CallKind { Create, Call };

/// The layer's Error for the error reply to a call. what() names the action.
Error errorFromReply(const QDBusMessage &call, const QDBusMessage &reply, CallKind kind,
                     const QString &action);

} // namespace automation
