// SPDX-License-Identifier: MIT
#include "desktop/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace desktop {
namespace {

// Options that QGuiApplication and QApplication take from the command line
// themselves; the parser accepts them, hidden from --help, so that they reach
// the toolkit unchanged.
struct ToolkitOption {
  const char *name;
  // Whether the next word belongs to the option. If this were false for platform, "offscreen" in
  // "-platform offscreen" would count as a positional argument and end the program with 2.
  bool takesValue;
};
constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"reverse", false},
    {"session", true},         {"display", true},
    {"geometry", true},        {"name", true},
    {"style", true},           {"stylesheet", true},
    {"widgetcount", false},    {"qmljsdebugger", true},
    {"nograb", false},         {"dograb", false},
    {"sync", false},           {"visual", true},
};

void AddToolkitOptions(QCommandLineParser &parser) {
  for (const ToolkitOption &toolkit : kToolkitOptions) {
    QCommandLineOption option(QString::fromLatin1(toolkit.name));
    if (toolkit.takesValue) {
      // A non-empty value name is what makes the parser expect a value; without one the option is
      // a plain switch.
      option.setValueName(QStringLiteral("value"));
    }
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
}

} // namespace

std::optional<int> ReadCommandLine(int &argc, char **argv, const QString &applicationName,
                                   const QString &description,
                                   const std::vector<CommandOption> &options) {
  QCoreApplication::setApplicationName(applicationName);
  QCoreApplication::setApplicationVersion(QStringLiteral(TESSEL_VERSION));
  const QCoreApplication commandLine(argc, argv);

  QCommandLineParser parser;
  // Qt's own options are single-dash words (-platform offscreen), as X
  // programs have always taken them.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(description);
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  for (const CommandOption &command : options) {
    parser.addOption(command.option);
  }
  // Added last because the parser refuses a name that is already defined: on a clash the help,
  // version or program option stays.
  AddToolkitOptions(parser);

  // parse() only reports a failure, where process() would end the program itself, so the exit
  // status can go back to the caller.
  if (!parser.parse(QCoreApplication::arguments())) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", qPrintable(applicationName),
                 qPrintable(parser.errorText()), qPrintable(applicationName));
    return 2;
  }
  if (!parser.positionalArguments().isEmpty()) {
    std::fprintf(stderr, "%s: unexpected argument '%s'\nTry '%s --help'.\n",
                 qPrintable(applicationName), qPrintable(parser.positionalArguments().front()),
                 qPrintable(applicationName));
    return 2;
  }
  // addHelpOption returns the --help option alone, so --help-all has to be asked for by name. Help
  // is tested before version, so giving both prints only the help.
  if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
    std::fputs(qPrintable(parser.helpText()), stdout);
    return 0;
  }
  if (parser.isSet(version)) {
    std::printf("%s %s\n", qPrintable(applicationName), TESSEL_VERSION);
    return 0;
  }
  // Counts distinct options, not occurrences: one request given twice counts as 1 and runs once,
  // while two different ones make 2 and neither runs.
  int requests = 0;
  const CommandOption *request = nullptr;
  for (const CommandOption &command : options) {
    if (parser.isSet(command.option)) {
      ++requests;
      request = &command;
    }
  }
  if (requests > 1) {
    std::fprintf(stderr, "%s: give only one of its requests at a time\nTry '%s --help'.\n",
                 qPrintable(applicationName), qPrintable(applicationName));
    return 2;
  }
  if (request) {
    // commandLine still exists while run works, so run must not create an application object of
    // its own.
    return request->run();
  }
  // Reached with no arguments or with toolkit options alone, as in "-platform offscreen".
  return std::nullopt;
}

} // namespace desktop
