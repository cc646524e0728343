#include "fuzzcheck.h"
#include "release/releaseversion.h"

#include <QRegularExpression>

namespace {

// The one promise a caller relies on without reading the parser: only plain ASCII x.y.z
// (around blanks) is valid, and its components are never negative.
void checkParsed(const QString &text, const ReleaseVersion &version)
{
    if (!version.isValid())
        return;
    static const QRegularExpression ascii(QStringLiteral("^[0-9]+\\.[0-9]+\\.[0-9]+$"));
    fuzzCheck(ascii.match(text.trimmed()).hasMatch(), "a valid version is ASCII digits x.y.z");
    fuzzCheck(version.major >= 0 && version.minor >= 0 && version.patch >= 0, "components are not negative");
    const ReleaseVersion again = parseReleaseVersion(
        QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.patch));
    fuzzCheck(again.isValid() && again.major == version.major && again.minor == version.minor
                  && again.patch == version.patch,
              "a valid version's components, written out, parse to the same version");
}

} // namespace

// Two versions, one per line (a single line is compared with itself). The update decisions
// need versionAtLeast to be a total order on valid versions.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzzInput(data, size));
    const qsizetype newline = text.indexOf(QLatin1Char('\n'));
    const QString firstText = newline < 0 ? text : text.left(newline);
    const QString secondText = newline < 0 ? text : text.mid(newline + 1);
    const ReleaseVersion first = parseReleaseVersion(firstText);
    const ReleaseVersion second = parseReleaseVersion(secondText);
    checkParsed(firstText, first);
    checkParsed(secondText, second);
    if (!first.isValid() || !second.isValid())
        return 0;
    const bool firstAtLeast = versionAtLeast(first, second);
    const bool secondAtLeast = versionAtLeast(second, first);
    fuzzCheck(versionAtLeast(first, first), "every version is at least itself");
    fuzzCheck(firstAtLeast || secondAtLeast, "any two versions are ordered");
    fuzzCheck(!(firstAtLeast && secondAtLeast)
                  || (first.major == second.major && first.minor == second.minor && first.patch == second.patch),
              "versions at least each other are equal");
    return 0;
}
