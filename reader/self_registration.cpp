// SPDX-License-Identifier: MIT
#include "reader/self_registration.h"

#include "platform/automation/class_server.h"
#include "platform/automation/error.h"
#include "platform/automation/registration.h"
#include "platform/automation/text.h"
#include "reader/served_mapped_file.h"

#include <QTextStream>

namespace reader {
namespace {

QString BusName() {
  return automation::ToQString(kTesselClientClass.busName);
}

} // namespace

// The flag is cleared before anything can fail, so after a null return false means some other
// automation error, such as no bus.
std::unique_ptr<automation::ClassServer> ServeTesselClient(bool *servedElsewhere) {
  if (servedElsewhere) {
    *servedElsewhere = false;
  }
  // Each call of this factory makes a new ServedMappedFile with its own link and mapping state, so
  // two served objects share neither.
  auto server = std::make_unique<automation::ClassServer>(
      kTesselClientClass, [] { return std::make_unique<ServedMappedFile>(); });
  try {
    server->Start();
  } catch (const automation::Error &error) {
    // The layer refuses a name that another program owns with this number.
    if (servedElsewhere) {
      *servedElsewhere = error.Number() == automation::hresult::CO_E_SERVER_EXEC_FAILURE;
    }
    // Returning here also destroys the server that failed to start; exceptions other than
    // automation::Error pass through to the caller.
    return nullptr;
  }
  return server;
}

int RunRegistrationCommand(const QStringList &args) {
  QTextStream err(stderr);
  // The size is tested first because front() needs a non-empty list; args must exclude the program
  // name, and both options together give 2.
  if (args.size() != 1 || (args.front() != "--register" && args.front() != "--unregister")) {
    err << "usage: tessel_reader [--register | --unregister]\n";
    return 2;
  }
  try {
    if (args.front() == "--register") {
      // A throw here skips the success line below and ends in status 1.
      automation::RegisterServer(BusName(), automation::RunningExecutablePath());
      err << "tessel_reader: registered " << BusName() << " at "
          << automation::ActivationFilePath(BusName()) << "\n";
    } else {
      automation::UnregisterServer(BusName());
      err << "tessel_reader: unregistered " << BusName() << "\n";
    }
  } catch (const automation::Error &error) {
    err << "tessel_reader: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

} // namespace reader
