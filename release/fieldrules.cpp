/*
 * Checks one required field of a JSON object for presence, then type, then value, in that order,
 * so the error names the first thing that is wrong with it.
 */
#include "release/fieldrules.h"

#include <QJsonArray>
#include <QJsonValue>
#include <cmath>

namespace {

QString missing(const QString &name)
{
    return QStringLiteral("Missing required field '%1'.").arg(name);
}

} // namespace

QString requireString(const QJsonObject &object, const QString &name, QString &destination)
{
    if (!object.contains(name))
        return missing(name);
    const QJsonValue value = object.value(name);
    if (!value.isString())
        return QStringLiteral("Required field '%1' must be a string.").arg(name);
    // Whitespace is trimmed both for the empty test and for what is stored: "  " is refused, while
    // " x " is stored as "x".
    const QString trimmed = value.toString().trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Required field '%1' must not be empty.").arg(name);
    destination = trimmed;
    return QString();
}

QString requireObject(const QJsonObject &object, const QString &name, QJsonObject &destination)
{
    if (!object.contains(name))
        return missing(name);
    const QJsonValue value = object.value(name);
    if (!value.isObject())
        return QStringLiteral("Required field '%1' must be an object.").arg(name);
    destination = value.toObject();
    return QString();
}

QString requireStringArray(const QJsonObject &object, const QString &name, QStringList &destination)
{
    if (!object.contains(name))
        return missing(name);
    const QJsonValue value = object.value(name);
    if (!value.isArray())
        return QStringLiteral("Required field '%1' must be an array.").arg(name);
    QStringList strings;
    const QJsonArray array = value.toArray();
    // A single non-string element refuses the whole array, leaving the destination untouched; an
    // empty array is accepted.
    for (const auto &element : array) {
        if (!element.isString())
            return QStringLiteral("Required field '%1' must contain only strings.").arg(name);
        strings.append(element.toString());
    }
    destination = strings;
    return QString();
}

QString requireNonNegativeInteger(const QJsonObject &object, const QString &name, qint64 &destination)
{
    if (!object.contains(name))
        return missing(name);
    const QJsonValue value = object.value(name);
    // QJsonValue holds every JSON number as a double, so whether it is a whole number is checked
    // below.
    if (!value.isDouble())
        return QStringLiteral("Required field '%1' must be an integer.").arg(name);
    const double number = value.toDouble();
    // Converting a double outside the qint64 range is undefined behaviour, so range-check first:
    // 2^63 is exactly representable and is the first value that no longer fits.
    constexpr double limit = 9223372036854775808.0;
    // NaN and infinities fail isfinite, while -0.0 passes the >= 0 test and is stored as 0.
    if (std::isfinite(number) && number >= 0 && number < limit) {
        const qint64 integer = qint64(number);
        // The round trip rejects fractions: 2.5 truncates to 2, and 2.0 is not equal to 2.5.
        if (double(integer) == number) {
            destination = integer;
            return QString();
        }
    }
    return QStringLiteral("Required field '%1' must be a non-negative integer.").arg(name);
}
