#pragma once

#include <QString>

// An x.y.z version. Versions travel as text and become this only where a decision compares them.
struct ReleaseVersion
{
    int major = 0;
    int minor = 0;
    int patch = 0;
    QString error;

    bool isValid() const { return error.isEmpty(); }
};

ReleaseVersion parseReleaseVersion(const QString &text);

// Callers pass only valid versions.
bool versionAtLeast(const ReleaseVersion &a, const ReleaseVersion &b);
