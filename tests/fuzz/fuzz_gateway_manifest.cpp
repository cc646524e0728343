/*
 * Fuzz target for parseGatewayRelease: any bytes are parsed and the result is held to the record's
 * promises, and fuzzCheck aborts on the first broken one.
 */
#include "fuzzcheck.h"
#include "release/releasemanifest.h"

// Any body: a refusal leaves the default record; an accepted manifest has every required field
// set and trimmed, and the upgrade fields exactly when it offers an upgrade.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const GatewayReleaseResult result = parseGatewayRelease(fuzzInput(data, size));
    const GatewayRelease &release = result.release;
    // A non-empty error marks a refusal, and every field, including hasUpgrade, must still hold
    // its default then.
    if (!result.error.isEmpty()) {
        fuzzCheck(release.product.isEmpty() && release.edition.isEmpty() && release.channel.isEmpty()
                      && release.latestVersion.isEmpty() && release.minimumVersion.isEmpty()
                      && release.installerUrl.isEmpty() && release.installerSha256.isEmpty() && !release.hasUpgrade
                      && release.upgradeUrl.isEmpty() && release.upgradeFullLatestVersion.isEmpty(),
                  "a refused manifest leaves nothing filled");
        return 0;
    }
    fuzzCheck(isFilled(release.product) && isFilled(release.edition) && isFilled(release.channel)
                  && isFilled(release.latestVersion) && isFilled(release.minimumVersion)
                  && isFilled(release.installerUrl) && isFilled(release.installerSha256),
              "an accepted manifest has every required field, trimmed");
    // The upgrade fields must follow hasUpgrade both ways: filled and trimmed when it is set,
    // empty when it is not. A parser that fills one field without the flag, or the flag without
    // the fields, fails here.
    if (release.hasUpgrade)
        fuzzCheck(isFilled(release.upgradeUrl) && isFilled(release.upgradeFullLatestVersion),
                  "an upgrade offer has its address and version");
    else
        fuzzCheck(release.upgradeUrl.isEmpty() && release.upgradeFullLatestVersion.isEmpty(),
                  "no upgrade fields without an offer");
    return 0;
}
