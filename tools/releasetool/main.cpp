// kova-release: writes the release manifests that the launcher reads, from the files they describe,
// and checks a published release. Sizes, digests, archive contents, versions, signatures and the
// documents are all judged with the launcher's own code, so what this tool accepts the launcher accepts.

#include "checkcommand.h"
#include "clientcommand.h"
#include "gatewaycommand.h"
#include "releasecommand.h"

#include <QCoreApplication>
#include <QHash>

#include <cstdio>

namespace {

// Printed on stdout for --help, -h or help with exit 0, and on stderr ahead of a usage failure
// with exit 2.
const char generalHelp[] =
    "Usage: kova-release client|gateway|check [options]\n"
    "\n"
    "Writes a release manifest for the KOVA launcher, computing size and SHA-256 from the file\n"
    "it describes and refusing anything the launcher would refuse; or checks a published release\n"
    "the way the launcher takes it.\n"
    "\n"
    "  kova-release client --artifact FILE --version X --minimum-version Y --url URL --exe PATH\n"
    "                      [--arg A]... [--delta-index-url URL] [--product kova-demo] [--channel stable]\n"
    "                      --output FILE\n"
    "  kova-release gateway --installer FILE --version X --minimum-version Y --url URL\n"
    "                      [--edition demo] [--upgrade-url URL --full-version V]\n"
    "                      [--product kova-gateway] [--channel stable] --output FILE\n"
    "  kova-release check BASE-URL [--edition demo] [--product kova-demo] [--public-key KEY]\n"
    "                      [--ca-file PEM]\n"
    "\n"
    "Run 'kova-release COMMAND --help' for every option of a command.\n"
    "Exit codes: 0 written or every check passed, 1 input refused or a check failed, 2 wrong usage.\n";

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kova-release"));

    QStringList arguments = QCoreApplication::arguments();
    // value(1) is empty when no command is given, and commands.value returns a null pointer for
    // any name not in the table, so both cases fall through to the help checks.
    const QString command = arguments.value(1);
    const QHash<QString, int (*)(const QStringList &)> commands{
        {QStringLiteral("client"), runClient},
        {QStringLiteral("gateway"), runGateway},
        {QStringLiteral("check"), runCheck},
    };
    if (const auto run = commands.value(command)) {
        // The command word is dropped so the command's parser sees only its own options; the
        // program name becomes "kova-release client", which parseCommand prints as the usage line
        // of that command's help.
        arguments.removeAt(1);
        arguments[0] = QStringLiteral("kova-release %1").arg(command);
        return run(arguments);
    }
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        std::fputs(generalHelp, stdout);
        return 0;
    }
    // Anything else, including no command at all, shows the general help on stderr and ends with
    // exitUsage, the message naming the unknown command.
    std::fputs(generalHelp, stderr);
    return fail(exitUsage, command.isEmpty() ? QStringLiteral("a command is needed: client, gateway or check")
                                             : QStringLiteral("unknown command '%1'").arg(command));
}
