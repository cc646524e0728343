// kova-release: writes the release manifests that the launcher reads, from the files they describe.
// Sizes, digests, archive contents, versions and the written documents are all checked with the
// launcher's own code, so a manifest this tool accepts is one the launcher accepts.

#include "clientcommand.h"
#include "gatewaycommand.h"
#include "releasecommand.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

const char generalHelp[] =
    "Usage: kova-release client|gateway [options]\n"
    "\n"
    "Writes a release manifest for the KOVA launcher, computing size and SHA-256 from the file\n"
    "it describes and refusing anything the launcher would refuse.\n"
    "\n"
    "  kova-release client --artifact FILE --version X --minimum-version Y --url URL --exe PATH\n"
    "                      [--arg A]... [--product kova-demo] [--channel stable] --output FILE\n"
    "  kova-release gateway --installer FILE --version X --minimum-version Y --url URL\n"
    "                      [--edition demo] [--upgrade-url URL --full-version V]\n"
    "                      [--product kova-gateway] [--channel stable] --output FILE\n"
    "\n"
    "Run 'kova-release client --help' or 'kova-release gateway --help' for every option.\n"
    "Exit codes: 0 written, 1 input refused, 2 wrong usage.\n";

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kova-release"));

    QStringList arguments = QCoreApplication::arguments();
    const QString command = arguments.value(1);
    if (command == QLatin1String("client") || command == QLatin1String("gateway")) {
        arguments.removeAt(1);
        arguments[0] = QStringLiteral("kova-release %1").arg(command);
        return command == QLatin1String("client") ? runClient(arguments) : runGateway(arguments);
    }
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        std::fputs(generalHelp, stdout);
        return 0;
    }
    std::fputs(generalHelp, stderr);
    return fail(exitUsage, command.isEmpty() ? QStringLiteral("a command is needed: client or gateway")
                                             : QStringLiteral("unknown command '%1'").arg(command));
}
