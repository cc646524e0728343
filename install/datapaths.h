#pragma once

#include <QString>

// "<generic data location>/Kova Engine". Computing a path never creates anything.
QString dataRootPath();

// "<data root>/clients/<productId>".
QString clientProductDirFor(const QString &productId);

// "<data root>/clients/<productId>/<trimmed version>", or empty for a blank version.
QString clientInstallDirFor(const QString &productId, const QString &version);
