// SPDX-License-Identifier: MIT
// The automation layer against a real bus: self-registration and activation
// of a test server, late-bound calls and their errors, references and their
// counting, nested calls back into this process, the call gate and the
// accepted peer.
#include "platform/automation/call_timeout.h"
#include "platform/automation/error.h"
#include "platform/automation/object.h"
#include "platform/automation/registration.h"
#include "platform/automation/retry_pause.h"
#include "platform/call_gate/call_gate.h"
#include "tests/automation/echo_server.h"
#include "tests/support/bus_probes.h"
#include "tests/support/receiver.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

using automation::Error;
using automation::Object;
namespace hr = automation::hresult;

namespace {

// Drives the automation layer end to end: the fixture registers an echo server with the session
// bus, and the tests create objects in it, call them and compare the error numbers that come back.
// Calls run against separate processes, so tests stop, kill or withdraw the server with signals
// and messages, and use a peer program where a second client is needed. A server process can serve
// several tests in a row, which is why object counts are compared with a starting value or polled
// until they settle.
QString Str(std::string_view text) {
  return QString::fromLatin1(text.data(), text.size());
}

const QString kEchoBus = Str(echo::kEchoClass.busName);

// Gives S_OK when nothing is thrown, so a call that wrongly succeeds shows up as a mismatch with
// the expected number. Only automation::Error is caught; an exception of another type leaves the
// function and fails the test.
std::int32_t ErrorOf(const std::function<void()> &action) {
  try {
    action();
  } catch (const Error &error) {
    return error.Number();
  }
  return hr::S_OK;
}

uint PidOf(const QString &service) {
  return QDBusConnection::sessionBus().interface()->servicePid(service).value();
}

bool NameHasOwner(const QString &name) {
  return test_support::NameHasOwner(name);
}

class AutomationTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Runs once for the fixture, before its first test: without the activation file the bus could
    // not start the echo server when a test creates an object.
    ASSERT_TRUE(automation::RegisterServer(kEchoBus, QStringLiteral(TEST_SERVER_PATH)));
  }
  // The timeouts are not tied to one Object, so a short value set by a test would carry over into
  // the following ones. TearDown also runs when a failed ASSERT has left the test body early.
  void TearDown() override {
    automation::SetCallTimeouts(automation::kDefaultCallTimeout, automation::kDefaultCreateTimeout);
  }
};

TEST_F(AutomationTest, RegistrationWritesTheActivationFileThatStartsTheServer) {
  QFile file(automation::ActivationFilePath(kEchoBus));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(file.readAll()),
            QStringLiteral("[D-BUS Service]\nName=org.tessel.Test.EchoServer\nExec=") +
                QStringLiteral(TEST_SERVER_PATH) + QLatin1Char('\n'));
  // The user's service directory lies under XDG_DATA_HOME, so the test needs that variable set in
  // its environment; unset, the expected prefix would shrink to /dbus-1/services/.
  EXPECT_TRUE(file.fileName().startsWith(qEnvironmentVariable("XDG_DATA_HOME") +
                                         QStringLiteral("/dbus-1/services/")));

  Object object = Object::Create(echo::kEchoClass);
  // A leading colon marks a unique connection name. The reference is bound to the process that
  // made the object, not to the well-known name that can start a server.
  EXPECT_TRUE(object.Ref().service.startsWith(QLatin1Char(':')));
  EXPECT_TRUE(object.Ref().path.startsWith(Str(echo::kEchoClass.factoryPath) + QLatin1Char('/')));
  EXPECT_EQ(object.Invoke(QStringLiteral("Add"), {2, 3}).toInt(), 5);
}

TEST(Registration, QuotesTheProgramPathAndRefusesUnsafeNames) {
  // Inside single quotes a quote cannot be escaped, so the quoted text is closed, an escaped quote
  // is added and the quoting is opened again: it's becomes 'it'\''s'.
  EXPECT_EQ(automation::ActivationFileText(QStringLiteral("a.b"), QStringLiteral("/opt/it's here")),
            QStringLiteral("[D-BUS Service]\nName=a.b\nExec='/opt/it'\\''s here'\n"));
  // In turn: a path that climbs out of the directory, a name without a dot, one with a slash, an
  // element that starts with a digit, and the empty name. The name becomes part of a file path, so
  // each must be refused before anything is written.
  for (const char *name : {"../../evil.name", "nodots", "a/b.c", "1a.b", ""}) {
    EXPECT_EQ(ErrorOf([&] { automation::RegisterServer(QString::fromLatin1(name), "/bin/true"); }),
              hr::E_FAIL)
        << name;
  }
  EXPECT_EQ(ErrorOf([] { automation::RegisterServer("a.b", "relative/prog"); }), hr::E_FAIL);
  // A line break in the program path would add a second Exec line to the activation file.
  EXPECT_EQ(ErrorOf([] { automation::RegisterServer("a.b", "/bin/x\nExec=/bin/evil"); }),
            hr::E_FAIL);
  EXPECT_FALSE(QFile::exists(automation::ActivationFilePath("a.b")));
}

TEST(Registration, NotRegisteredAndServerThatCannotStart) {
  const automation::ClassId broken{"org.tessel.Test.Broken", "/org/tessel/Test/Broken", "x.y"};
  EXPECT_EQ(ErrorOf([&] { Object::Create(broken); }), hr::REGDB_E_CLASSNOTREG);

  // Registration does not look for the program, so it succeeds here, and the failure appears only
  // when an object is created. The number differs from that of a class with no activation file.
  ASSERT_TRUE(automation::RegisterServer("org.tessel.Test.Broken", "/nonexistent/tessel/program"));
  EXPECT_EQ(ErrorOf([&] { Object::Create(broken); }), hr::CO_E_SERVER_EXEC_FAILURE);

  // A program that fails at once, and one that starts but never serves the class.
  ASSERT_TRUE(automation::RegisterServer("org.tessel.Test.Broken", "/bin/false"));
  EXPECT_EQ(ErrorOf([&] { Object::Create(broken); }), hr::CO_E_SERVER_EXEC_FAILURE);
  ASSERT_TRUE(automation::RegisterServer("org.tessel.Test.Broken", "/bin/true"));
  // /bin/true ends with success but never takes the bus name, so the creation may have to run into
  // its timeout; 500 ms keeps that wait short. This test has no fixture, hence the defaults are
  // put back by hand below.
  automation::SetCallTimeouts(automation::kDefaultCallTimeout, std::chrono::milliseconds(500));
  EXPECT_EQ(ErrorOf([&] { Object::Create(broken); }), hr::CO_E_SERVER_EXEC_FAILURE);
  automation::SetCallTimeouts(automation::kDefaultCallTimeout, automation::kDefaultCreateTimeout);

  ASSERT_TRUE(automation::UnregisterServer("org.tessel.Test.Broken"));
  EXPECT_FALSE(QFile::exists(automation::ActivationFilePath("org.tessel.Test.Broken")));
  EXPECT_EQ(ErrorOf([&] { Object::Create(broken); }), hr::REGDB_E_CLASSNOTREG);
  EXPECT_TRUE(automation::UnregisterServer("org.tessel.Test.Broken")) << "absent file is no error";
}

TEST_F(AutomationTest, LateBoundCallErrors) {
  Object object = Object::Create(echo::kEchoClass);
  EXPECT_EQ(ErrorOf([&] { object.Invoke("NoSuchMethod"); }), hr::DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ErrorOf([&] { object.GetProperty("NoSuchProperty"); }), hr::DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ErrorOf([&] {
              object.Invoke("Add", {QStringLiteral("two"), 3});
            }),
            hr::DISP_E_TYPEMISMATCH);
  EXPECT_EQ(ErrorOf([&] { object.SetProperty("Value", QStringLiteral("seven")); }),
            hr::DISP_E_TYPEMISMATCH);
  Object empty;
  EXPECT_EQ(ErrorOf([&] { empty.Invoke("Add", {1, 2}); }), hr::E_FAIL);
  // Checks only the text of the error. That the call throws at all is already established by the
  // first expectation of this test, since this block would pass silently without an exception.
  try {
    object.Invoke("NoSuchMethod");
  } catch (const Error &error) {
    EXPECT_NE(std::string(error.what()).find("NoSuchMethod"), std::string::npos) << error.what();
  }
}

TEST_F(AutomationTest, PropertiesAndValuesCrossUnchanged) {
  Object object = Object::Create(echo::kEchoClass);
  object.SetProperty("Value", 42);
  EXPECT_EQ(object.GetProperty("Value").toInt(), 42);

  // Eight units chosen to break a text conversion: NULs at the start, in the middle and at the
  // end, which would cut a C string short, a control character, a letter beyond ASCII, and the
  // surrogate pair D83D DE00, which has to stay two units.
  const std::u16string text{u'\0', u'\x7F', u'A', u'\0', u'\xE9', u'\xD83D', u'\xDE00', u'\0'};
  const QVariant back = object.Invoke("EchoText", {QVariant::fromValue(text)});
  // The type is checked first because value() on a variant of an unrelated type quietly yields a
  // default-constructed result.
  ASSERT_EQ(back.userType(), qMetaTypeId<std::u16string>());
  EXPECT_EQ(back.value<std::u16string>(), text);
  EXPECT_EQ(
      object.Invoke("EchoText", {QVariant::fromValue(std::u16string())}).value<std::u16string>(),
      std::u16string());

  for (const automation::ObjectRef &ref :
       {automation::ObjectRef{":1.7", "/some/object"}, automation::ObjectRef{}}) {
    // InvokeByRef writes the server's out value back into args, so args[0] is inspected after the
    // call. The first reference travels purely as data and need not name an existing object; the
    // second shows that an empty one survives the trip.
    QVariantList args{QVariant::fromValue(ref)};
    EXPECT_TRUE(object.InvokeByRef("EchoRef", args).toBool());
    ASSERT_EQ(args[0].userType(), qMetaTypeId<automation::ObjectRef>());
    EXPECT_EQ(args[0].value<automation::ObjectRef>(), ref);
  }
}

TEST_F(AutomationTest, IdentityAndCountingOfReferences) {
  Object first = Object::Create(echo::kEchoClass);
  Object second = Object::Create(echo::kEchoClass);
  EXPECT_FALSE(first.IsSameObject(second));
  EXPECT_TRUE(first.IsSameObject(Object::Bind(first.Ref())));
  EXPECT_TRUE(Object().IsSameObject(Object()));
  // The server may still hold objects from elsewhere, so later counts are relative to this one.
  // With a base of 2, the count goes to 1 after the release, back to 2 with the peer's object, and
  // to 1 again when the peer dies.
  const int base = first.Invoke("ObjectCount").toInt();
  EXPECT_GE(base, 2);

  second.Release();
  EXPECT_TRUE(second.IsEmpty());
  // Polled, because Release does not wait for the server to have handled it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return first.Invoke("ObjectCount").toInt() == base - 1; }));

  // Another process's objects are dropped when its connection goes away.
  QProcess peer;
  peer.start(QStringLiteral(PEER_PATH), {"hold", kEchoBus, Str(echo::kEchoClass.factoryPath),
                                         Str(echo::kEchoClass.interfaceName)});
  // The peer prints its line only once its object exists, so the count below cannot be read too
  // early.
  ASSERT_TRUE(QTest::qWaitFor([&] { return peer.canReadLine(); }, 20000));
  EXPECT_TRUE(peer.readLine().startsWith("ready "));
  EXPECT_EQ(first.Invoke("ObjectCount").toInt(), base);
  // A killed process has no chance to release anything: the count can fall only because the server
  // notices that the connection has ended.
  peer.kill();
  peer.waitForFinished();
  EXPECT_TRUE(QTest::qWaitFor([&] { return first.Invoke("ObjectCount").toInt() == base - 1; }));
}

// Each client within its own cap, the clients together are held to the
// server's: the next creation is refused as the per-client cap refuses it, and
// room comes back when a client leaves.
TEST_F(AutomationTest, AllClientsTogetherHoldAtMostTheServersCap) {
  Object probe = Object::Create(echo::kEchoClass);
  // Earlier tests' releases travel without an answer: let them arrive.
  ASSERT_TRUE(QTest::qWaitFor([&] { return probe.Invoke("ObjectCount").toInt() == 1; }));
  // One extra client process that creates objects until it is refused. Fill returns its report
  // line, or an empty string after 20 seconds without one, which then fails the comparison with
  // made(). The destructor kills the process, so its objects are given up even when an ASSERT ends
  // the test early.
  struct Filler {
    QProcess process;
    std::string Fill() {
      process.start(QStringLiteral(PEER_PATH), {"fill", kEchoBus, Str(echo::kEchoClass.factoryPath),
                                                Str(echo::kEchoClass.interfaceName)});
      if (!QTest::qWaitFor([&] { return process.canReadLine(); }, 20000)) {
        return {};
      }
      return process.readLine().trimmed().toStdString();
    }
    ~Filler() {
      process.kill();
      process.waitForFinished();
    }
  };
  const auto made = [](int count) {
    return "made " + std::to_string(count) + " error " + std::to_string(hr::E_OUTOFMEMORY);
  };
  Filler first;
  EXPECT_EQ(first.Fill(), made(automation::kMaxObjectsPerClient));
  Filler second;
  // What is left under the server's cap after the probe's one object and the first client's full
  // share. With caps of 10 and 6, say, that would be 10 - 1 - 6 = 3, so the second client stops at
  // the server's cap before reaching its own.
  const int room = echo::kEchoMaxObjects - 1 - automation::kMaxObjectsPerClient;
  EXPECT_EQ(second.Fill(), made(room));
  EXPECT_EQ(probe.Invoke("ObjectCount").toInt(), echo::kEchoMaxObjects);
  // This process holds a single object, so the refusal comes from the total and not from its own
  // share.
  EXPECT_EQ(ErrorOf([] { Object::Create(echo::kEchoClass); }), hr::E_OUTOFMEMORY);

  first.process.kill();
  first.process.waitForFinished();
  // The first client's whole share has to be returned before the third starts; the probe and the
  // second client's objects remain. The third then fits exactly up to its own cap.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return probe.Invoke("ObjectCount").toInt() == 1 + room; }, 20000));
  Filler third;
  EXPECT_EQ(third.Fill(), made(automation::kMaxObjectsPerClient));
}

// A server that has given up its name to end refuses every creation that still
// reaches it (one that was on its way when the name went) as gone, and a
// creation through the name starts a fresh server; the objects it made go on.
TEST_F(AutomationTest, AServerThatWithdrewRefusesCreationsAsGoneAndTheNameStartsAFreshOne) {
  Object held = Object::Create(echo::kEchoClass);
  const QString ending = held.Ref().service;
  held.Invoke("Withdraw");
  // Checked without polling: the name has to be gone by the time Withdraw answers.
  EXPECT_FALSE(NameHasOwner(kEchoBus));

  // Addressed to the unique name, since a creation through the well-known name would go to a fresh
  // server and never reach the ending one.
  QDBusMessage late = QDBusMessage::createMethodCall(ending, Str(echo::kEchoClass.factoryPath),
                                                     Str(automation::names::kFactoryInterface),
                                                     Str(automation::names::kCreateInstance));
  const QDBusMessage refused = QDBusConnection::sessionBus().call(late);
  EXPECT_EQ(refused.errorName(), Str(automation::names::kServerEndingError));
  // The same request through the layer, to check that the server's error name is translated into
  // the number for a server that is gone.
  Object factory = Object::Bind({ending, Str(echo::kEchoClass.factoryPath)},
                                Str(automation::names::kFactoryInterface));
  EXPECT_EQ(ErrorOf([&] { factory.Invoke(Str(automation::names::kCreateInstance)); }),
            hr::RPC_S_SERVER_UNAVAILABLE);

  Object fresh = Object::Create(echo::kEchoClass);
  EXPECT_NE(fresh.Ref().service, ending);
  EXPECT_EQ(fresh.Invoke("Add", {1, 2}).toInt(), 3);
  EXPECT_EQ(held.Invoke("Add", {2, 2}).toInt(), 4);
  // Only held lives there: the refused creations left nothing behind, and the fresh object is
  // counted by the other process.
  EXPECT_EQ(held.Invoke("ObjectCount").toInt(), 1);
}

// A creation through the name that the bus routed to a server just before it
// gave the name up is refused there, and Object::Create asks again: the bus
// starts a fresh server, and the object is never bound to the ending one.
TEST_F(AutomationTest, ACreationThatReachesAServerAsItWithdrawsEndsOnAFreshServer) {
  Object held = Object::Create(echo::kEchoClass);
  const QString ending = held.Ref().service;
  const auto pid = static_cast<pid_t>(PidOf(ending));
  // A failed lookup gives 0, and kill() with 0 would signal the test's own process group.
  ASSERT_GT(pid, 0);
  // Stopped, the server reads the withdrawal and then the creation together.
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  QDBusMessage withdraw = QDBusMessage::createMethodCall(
      ending, held.Ref().path, Str(echo::kEchoClass.interfaceName), QStringLiteral("Withdraw"));
  // Sent without waiting, as a stopped server cannot answer. Being first on this connection, it is
  // also read before the creation that follows.
  QDBusConnection::sessionBus().asyncCall(withdraw);
  // The bus answers a later call of this connection only after it has routed
  // the creation (to the stopped server, which owns the name).
  QTimer::singleShot(0, [pid] {
    // Runs from the event loop that Object::Create serves while it waits; nothing else could
    // resume the server during that call. The owner check doubles as the round trip to the bus
    // that makes the SIGCONT late enough.
    EXPECT_TRUE(NameHasOwner(kEchoBus));
    ::kill(pid, SIGCONT);
  });
  Object created = Object::Create(echo::kEchoClass);
  ::kill(pid, SIGCONT);
  EXPECT_NE(created.Ref().service.toStdString(), ending.toStdString());
  EXPECT_EQ(created.Invoke("Add", {1, 2}).toInt(), 3);
  EXPECT_EQ(held.Invoke("Add", {2, 2}).toInt(), 4);
}

TEST_F(AutomationTest, ReleasingAnUnknownObjectIsReported) {
  Object object = Object::Create(echo::kEchoClass);
  const int count = object.Invoke("ObjectCount").toInt();
  // Object::Release does not report the server's answer, so the factory's own Release is called to
  // see the error.
  Object factory = Object::Bind({object.Ref().service, Str(echo::kEchoClass.factoryPath)},
                                Str(automation::names::kFactoryInterface));
  EXPECT_EQ(ErrorOf([&] {
              factory.Invoke("Release", {QVariant::fromValue(QDBusObjectPath("/no/such"))});
            }),
            hr::RPC_E_DISCONNECTED);
  EXPECT_EQ(object.Invoke("ObjectCount").toInt(), count);
}

TEST_F(AutomationTest, DeadServerIsReportedAndNotRestarted) {
  Object object = Object::Create(echo::kEchoClass);
  const uint pid = PidOf(object.Ref().service);
  ASSERT_GT(pid, 0u);
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  // Waits until the bus has dropped the dead connection, so that the calls below meet a missing
  // peer and not one whose end is still being noticed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !NameHasOwner(object.Ref().service); }));
  // The reference names the old connection, which the bus cannot start again; only a creation
  // through the well-known name brings up a new server.
  EXPECT_EQ(ErrorOf([&] { object.Invoke("Add", {1, 2}); }), hr::RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(ErrorOf([&] { object.SetProperty("Value", 1); }), hr::RPC_S_SERVER_UNAVAILABLE);
  EXPECT_FALSE(NameHasOwner(kEchoBus)) << "a call on a dead object must not start a new server";
  object.Release();
  // Creating again starts a new server.
  Object fresh = Object::Create(echo::kEchoClass);
  EXPECT_EQ(fresh.Invoke("Add", {1, 2}).toInt(), 3);
}

TEST_F(AutomationTest, FrozenServerTimesOut) {
  Object object = Object::Create(echo::kEchoClass);
  const uint pid = PidOf(object.Ref().service);
  // A stopped process keeps its bus connection, so the bus reports nothing and only the timeout
  // can end the call. TearDown restores the defaults.
  automation::SetCallTimeouts(std::chrono::milliseconds(300), std::chrono::milliseconds(300));
  ::kill(static_cast<pid_t>(pid), SIGSTOP);
  // The number is kept and compared after SIGCONT, so the server is running again whatever the
  // outcome.
  const std::int32_t number = ErrorOf([&] { object.Invoke("Add", {1, 2}); });
  ::kill(static_cast<pid_t>(pid), SIGCONT);
  EXPECT_EQ(number, hr::RPC_E_TIMEOUT);
  // A timeout does not break the reference: the same object answers once its process runs again.
  EXPECT_EQ(object.Invoke("Add", {1, 2}).toInt(), 3);
}

TEST_F(AutomationTest, CallsBackIntoThisProcessWhileItWaits) {
  Object object = Object::Create(echo::kEchoClass);
  testing_support::Receiver receiver;
  const automation::ObjectRef ref = receiver.ExportAt(QStringLiteral("/test/Receiver"));
  EXPECT_EQ(ref.service, QDBusConnection::sessionBus().baseService());
  const std::u16string text{u'\0', u'\x7F', u'S', u'\0'};

  // The server calls ReceiveData on us while we wait for its answer.
  EXPECT_EQ(
      object.Invoke("CallBack", {QVariant::fromValue(ref), QVariant::fromValue(text)}).toInt(),
      hr::S_OK);
  ASSERT_EQ(receiver.received.size(), 1u);
  EXPECT_EQ(receiver.received[0], text);

  {
    // Refusal lasts as long as the guard's scope. The inner guard ends first and must not lift the
    // refusal of the outer one, which is why the state is checked after it.
    automation::RefuseIncomingCalls modal;
    { automation::RefuseIncomingCalls nested; }
    EXPECT_TRUE(automation::IncomingCallsRefused());
    // The outer call succeeds; what it returns is the number the server got when its call back
    // into this process was refused.
    EXPECT_EQ(
        object.Invoke("CallBack", {QVariant::fromValue(ref), QVariant::fromValue(text)}).toInt(),
        hr::RPC_E_CALL_REJECTED);
  }
  EXPECT_FALSE(automation::IncomingCallsRefused());
  EXPECT_EQ(receiver.received.size(), 1u);

  // A connection name other than the server's, so its callback is denied before it reaches the
  // receiver.
  receiver.AcceptCallsOnlyFrom(QStringLiteral(":1.99999"));
  EXPECT_EQ(
      object.Invoke("CallBack", {QVariant::fromValue(ref), QVariant::fromValue(text)}).toInt(),
      hr::E_ACCESSDENIED);
  receiver.AcceptCallsOnlyFrom(object.Ref().service);
  EXPECT_EQ(
      object.Invoke("CallBack", {QVariant::fromValue(ref), QVariant::fromValue(text)}).toInt(),
      hr::S_OK);
  // Of the four calls so far only the first and the last were delivered; the rejected and the
  // denied one left no trace.
  EXPECT_EQ(receiver.received.size(), 2u);

  // A nested call may release the very reference that is waiting.
  auto doomed = std::make_unique<Object>(Object::Create(echo::kEchoClass));
  receiver.AcceptCallsOnlyFrom(QString());
  // Destroys the Object while its own Invoke is still waiting further up the stack, so Invoke must
  // not touch its members once the answer arrives.
  receiver.onReceive = [&](const std::u16string &) { doomed.reset(); };
  EXPECT_EQ(
      doomed->Invoke("CallBack", {QVariant::fromValue(ref), QVariant::fromValue(text)}).toInt(),
      hr::S_OK);
  EXPECT_EQ(doomed, nullptr);
  receiver.onReceive = nullptr;

  // The connection is alive but nothing is exported at the path any more, which gives a different
  // number from a process that has gone.
  receiver.Unexport();
  EXPECT_EQ(
      object.Invoke("CallBack", {QVariant::fromValue(ref), QVariant::fromValue(text)}).toInt(),
      hr::RPC_E_DISCONNECTED);
}

TEST(RetryPause, RoundsHalvesToEvenWithinRange) {
  struct Case {
    double r;
    int yields;
  };
  // The count is r times 2000, rounded. 0.03125 gives 62.5 and 0.09375 gives 187.5, both exact in
  // binary and so true ties, which go to the even neighbours 62 and 188. 0.00024 gives 0.48 and
  // 0.00026 gives 0.52, on either side of a half.
  for (const Case c : {Case{0.0, 0}, Case{0.03125, 62}, Case{0.09375, 188}, Case{0.5, 1000},
                       Case{0.00024, 0}, Case{0.00026, 1}, Case{0.9999999, 2000}}) {
    EXPECT_EQ(automation::RetryYieldCountFor(c.r), c.yields) << c.r;
  }
  for (int i = 0; i < 1000; ++i) {
    const int n = automation::NextRetryYieldCount();
    EXPECT_GE(n, 0);
    // 2000 itself is allowed: a value of r just below 1 rounds up to it.
    EXPECT_LE(n, 2000);
  }
}

} // namespace
