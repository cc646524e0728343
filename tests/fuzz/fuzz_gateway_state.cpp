/*
 * Fuzz target for loadGatewayState: each input is written as the state file and loaded. A refusal
 * must give an empty state, and a loaded one must retain at most two distinct, non-blank versions
 * per client. A dismissed upgrade must then not be offered again.
 */
#include "fuzzcheck.h"
#include "state/gatewaystate.h"

#include <QFile>
#include <QTemporaryDir>

// Any file content: a refusal gives an empty state; a loaded state keeps at most two distinct,
// non-blank versions per client, and the upgrade-offer rules can be asked about it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Static, so one temporary folder serves every run; the file is truncated and rewritten each
    // time.
    static const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("gateway-state.json"));
    QFile file(path);
    fuzzCheck(file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                  && file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size),
              "the harness writes the state file");
    file.close();

    const GatewayStateLoadResult result = loadGatewayState(path);
    const GatewayState &state = result.state;
    if (!result.error.isEmpty()) {
        fuzzCheck(state.clients.isEmpty() && state.dismissedUpgradeMajorByEdition.isEmpty(),
                  "a refused state file gives an empty state");
        return 0;
    }
    for (auto it = state.clients.begin(); it != state.clients.end(); ++it) {
        const QStringList versions = retainedClientVersions(state, it.key());
        QStringList distinct = versions;
        // removeDuplicates returns how many entries it dropped, so ["1.0.0", "1.0.0"] returns 1
        // and fails the check.
        fuzzCheck(versions.size() <= 2 && distinct.removeDuplicates() == 0, "at most two distinct versions are kept");
        for (const QString &version : versions)
            fuzzCheck(!version.trimmed().isEmpty(), "a kept version is not blank");
    }
    GatewayRelease release;
    release.hasUpgrade = true;
    release.upgradeUrl = QStringLiteral("https://www.example.test/kova/full");
    release.upgradeFullLatestVersion = QStringLiteral("2026.8.0");
    // A copy keeps the loaded state as read; the dismissal check runs even when no clients were
    // loaded.
    GatewayState dismissed = state;
    rememberDismissedUpgrade(dismissed, QStringLiteral("demo"), release);
    fuzzCheck(!shouldOfferUpgrade(QStringLiteral("demo"), release, dismissed), "a dismissed offer stays hidden");
    return 0;
}
