#include "fuzzcheck.h"
#include "release/releasemanifest.h"

// Any body: a refusal leaves the default record; an accepted manifest has every required field
// set and trimmed and a size that is not negative.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ClientReleaseResult result = parseClientRelease(fuzzInput(data, size));
    const ClientRelease &release = result.release;
    if (!result.error.isEmpty()) {
        fuzzCheck(release.product.isEmpty() && release.channel.isEmpty() && release.latestVersion.isEmpty()
                      && release.minimumVersion.isEmpty() && release.artifactUrl.isEmpty()
                      && release.artifactSha256.isEmpty() && release.artifactSizeBytes == 0
                      && release.launchExePath.isEmpty() && release.launchArgs.isEmpty(),
                  "a refused manifest leaves nothing filled");
        return 0;
    }
    fuzzCheck(isFilled(release.product) && isFilled(release.channel) && isFilled(release.latestVersion)
                  && isFilled(release.minimumVersion) && isFilled(release.artifactUrl)
                  && isFilled(release.artifactSha256) && isFilled(release.launchExePath),
              "an accepted manifest has every required field, trimmed");
    fuzzCheck(release.artifactSizeBytes >= 0, "the artifact size is not negative");
    return 0;
}
