/*
 * Checks release version parsing and comparison, and the four JSON field rules, using Qt Test
 * data-driven functions. Each _data function supplies rows that the matching test function fetches
 * column by column. A field-rule row names a rule and a raw JSON literal. objectWith turns the
 * literal into an object, and applyRule runs the rule against a destination preset to that rule's
 * marker. testFieldRule then expects either the stored value or the untouched marker. Version rows
 * compare the parsed components and the exact error text, and comparison rows parse both sides
 * before asking versionAtLeast.
 */
#include "release/fieldrules.h"
#include "release/releaseversion.h"
#include "support/testenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

// Sentinel valueJson meaning the member is left out; it is not valid JSON, so it cannot collide
// with a real literal.
const QString absent = QStringLiteral("<absent>");

// The object {name: value}, or one without that member when value is `absent`.
QJsonObject objectWith(const QString &name, const QString &valueJson)
{
    // The absent case still returns a non-empty object holding only an unrelated member, so the
    // missing-member error cannot come from an empty object alone.
    if (valueJson == absent)
        return QJsonObject{{QStringLiteral("other"), 1}};
    const QByteArray text = "{\"" + name.toUtf8() + "\": " + valueJson.toUtf8() + "}";
    const QJsonDocument document = QJsonDocument::fromJson(text);
    // Catches a malformed literal in a data table; Q_ASSERT is compiled out when QT_NO_DEBUG is
    // defined, and there a bad literal would give an empty object.
    Q_ASSERT(document.isObject());
    return document.object();
}

// What each rule's destination holds before the call; a failing rule must leave it so.
const QString markerText = QStringLiteral("unchanged");
const qint64 markerInteger = 7;

// Gives a value of the rule's own destination type, built from markerText or markerInteger, that
// no success row stores, so a rule that writes even partially on failure shows up.
QJsonValue marker(const QString &rule)
{
    if (rule == QLatin1String("requireObject"))
        return QJsonObject{{markerText, true}};
    if (rule == QLatin1String("requireStringArray"))
        return QJsonArray{markerText};
    if (rule == QLatin1String("requireNonNegativeInteger"))
        return markerInteger;
    return markerText;
}

// Maps each rule to the member name used in its rows and error texts; an unknown rule falls
// through to the string rule's member, just as applyRule falls through to requireString.
QString memberOf(const QString &rule)
{
    if (rule == QLatin1String("requireObject"))
        return QStringLiteral("artifact");
    if (rule == QLatin1String("requireStringArray"))
        return QStringLiteral("args");
    if (rule == QLatin1String("requireNonNegativeInteger"))
        return QStringLiteral("sizeBytes");
    return QStringLiteral("product");
}

// Runs one rule on a destination that starts out as the marker, and gives the destination afterwards.
QJsonValue applyRule(const QString &rule, const QJsonObject &object, QString &error)
{
    // Each branch seeds its destination with the same value marker returns, then converts the
    // result back to a QJsonValue so testFieldRule can compare every rule with one QCOMPARE.
    const QString name = memberOf(rule);
    if (rule == QLatin1String("requireObject")) {
        QJsonObject destination = marker(rule).toObject();
        error = requireObject(object, name, destination);
        return destination;
    }
    if (rule == QLatin1String("requireStringArray")) {
        // A QStringList has no JSON form of its own; converting it to a QJsonArray makes it
        // comparable with marker's one-element array and with the stored column.
        QStringList destination{markerText};
        error = requireStringArray(object, name, destination);
        return QJsonArray::fromStringList(destination);
    }
    if (rule == QLatin1String("requireNonNegativeInteger")) {
        // The returned qint64 becomes a numeric QJsonValue, compared with stored numbers such as
        // QJsonValue(1048576).
        qint64 destination = markerInteger;
        error = requireNonNegativeInteger(object, name, destination);
        return destination;
    }
    QString destination = markerText;
    error = requireString(object, name, destination);
    return destination;
}

} // namespace

class TestReleaseVersion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Creates the IsolatedHome once, before the first test function runs; the member keeps it
    // alive until the test object is destroyed after the last one.
    void initTestCase() { home = std::make_unique<IsolatedHome>(); }

    void testParse_data();
    void testParse();
    void testVersionAtLeast_data();
    void testVersionAtLeast();
    void testFieldRule_data();
    void testFieldRule();

private:
    std::unique_ptr<IsolatedHome> home;
};

// Invalid rows expect all three components to be 0, so a failed parse must not leave partial
// numbers behind.
void TestReleaseVersion::testParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("patch");

    QTest::newRow("plain") << "2026.7.24" << true << 2026 << 7 << 24;
    QTest::newRow("padded with spaces") << " 2026.7.24 " << true << 2026 << 7 << 24;
    QTest::newRow("padded with tab and newline") << "\t2026.7.24\n" << true << 2026 << 7 << 24;
    QTest::newRow("leading zeros") << "2026.07.024" << true << 2026 << 7 << 24;
    QTest::newRow("all zero") << "0.0.0" << true << 0 << 0 << 0;
    QTest::newRow("32-bit maximum") << "2147483647.1.2" << true << 2147483647 << 1 << 2;
    QTest::newRow("one beyond 32 bits: 0, still valid") << "2147483648.1.2" << true << 0 << 1 << 2;
    QTest::newRow("eleven digits: 0, still valid") << "12345678901.0.0" << true << 0 << 0 << 0;
    QTest::newRow("eleven-digit patch") << "2026.7.12345678901" << true << 2026 << 7 << 0;

    // This row also checks that the error message quotes the input untrimmed, spaces included,
    // because testParse builds the expected text with arg(text).
    QTest::newRow("two components, padded") << " 2026.7 " << false << 0 << 0 << 0;
    QTest::newRow("four components") << "2026.7.24.1" << false << 0 << 0 << 0;
    QTest::newRow("v prefix") << "v2026.7.24" << false << 0 << 0 << 0;
    QTest::newRow("plus sign") << "+2026.7.24" << false << 0 << 0 << 0;
    QTest::newRow("minus sign") << "-2026.7.24" << false << 0 << 0 << 0;
    QTest::newRow("beta suffix") << "2026.7.24-beta" << false << 0 << 0 << 0;
    QTest::newRow("empty") << "" << false << 0 << 0 << 0;
    QTest::newRow("blank") << "   " << false << 0 << 0 << 0;
    QTest::newRow("empty component") << "2026..24" << false << 0 << 0 << 0;
    QTest::newRow("inner space") << "2026. 7.24" << false << 0 << 0 << 0;
    QTest::newRow("trailing newline inside") << "2026.7.24\nx" << false << 0 << 0 << 0;
    // These digits are Unicode decimal digits that QChar::isDigit accepts, yet they are expected
    // to be rejected, so only ASCII 0 to 9 count.
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("\u0662\u0660\u0662\u0666.\u0667.\u0662\u0664") << false
                                         << 0 << 0 << 0;
    QTest::newRow("fullwidth digits") << QString::fromUtf8("\uFF12\uFF10\uFF12\uFF16.7.24") << false << 0 << 0 << 0;
}

void TestReleaseVersion::testParse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, patch);

    const ReleaseVersion version = parseReleaseVersion(text);

    // On success the error must be empty rather than ignored; on failure it must be exactly this
    // message, and the components are compared in both cases.
    QCOMPARE(version.isValid(), valid);
    QCOMPARE(version.error,
             valid ? QString() : QStringLiteral("Version '%1' must use numeric x.y.z format.").arg(text));
    QCOMPARE(version.major, major);
    QCOMPARE(version.minor, minor);
    QCOMPARE(version.patch, patch);
}

// Each row asks whether a is at least b, ordering by major, then minor, then patch, with each
// component compared as a number.
void TestReleaseVersion::testVersionAtLeast_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("atLeast");

    QTest::newRow("equal") << "2026.7.24" << "2026.7.24" << true;
    QTest::newRow("leading zeros are equal") << "2026.07.024" << "2026.7.24" << true;
    QTest::newRow("lower minor") << "2026.7.24" << "2026.8.0" << false;
    QTest::newRow("higher major beats lower minor") << "2027.0.0" << "2026.12.31" << true;
    QTest::newRow("lower major loses to higher minor") << "2026.12.31" << "2027.0.0" << false;
    // As text, 2026.10.0 sorts before 2026.9.30 because '1' precedes '9'; as numbers, minor 10
    // exceeds 9, so a is at least b.
    QTest::newRow("numeric, not textual: above") << "2026.10.0" << "2026.9.30" << true;
    QTest::newRow("numeric, not textual: below") << "2026.9.30" << "2026.10.0" << false;
    QTest::newRow("higher patch") << "2026.7.25" << "2026.7.24" << true;
    QTest::newRow("lower patch") << "2026.7.23" << "2026.7.24" << false;
    QTest::newRow("higher minor beats lower patch") << "2026.8.0" << "2026.7.99" << true;
}

void TestReleaseVersion::testVersionAtLeast()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, atLeast);

    const ReleaseVersion first = parseReleaseVersion(a);
    const ReleaseVersion second = parseReleaseVersion(b);
    // Both sides must parse first, so a parse failure cannot pass as a false comparison result.
    QVERIFY(first.isValid() && second.isValid());
    QCOMPARE(versionAtLeast(first, second), atLeast);
}

void TestReleaseVersion::testFieldRule_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("valueJson");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QJsonValue>("stored");

    // These names double as dispatch keys for marker, memberOf and applyRule, so they must match
    // those strings exactly.
    const QString string = QStringLiteral("requireString");
    const QString object = QStringLiteral("requireObject");
    const QString array = QStringLiteral("requireStringArray");
    const QString integer = QStringLiteral("requireNonNegativeInteger");
    // An undefined value, used as the stored column for failure rows; for those rows testFieldRule
    // compares with the marker instead.
    const QJsonValue none;

    // Anything but a JSON string is a type error, and a string that is empty after trimming
    // whitespace is an emptiness error; a success stores the trimmed text with inner spaces kept.
    QTest::newRow("string: absent") << string << absent << "Missing required field 'product'." << none;
    QTest::newRow("string: null") << string << "null" << "Required field 'product' must be a string." << none;
    QTest::newRow("string: number") << string << "42" << "Required field 'product' must be a string." << none;
    QTest::newRow("string: bool") << string << "true" << "Required field 'product' must be a string." << none;
    QTest::newRow("string: array") << string << "[\"kova-demo\"]" << "Required field 'product' must be a string."
                                   << none;
    QTest::newRow("string: object") << string << "{}" << "Required field 'product' must be a string." << none;
    QTest::newRow("string: empty") << string << "\"\"" << "Required field 'product' must not be empty." << none;
    QTest::newRow("string: spaces") << string << "\"   \"" << "Required field 'product' must not be empty." << none;
    QTest::newRow("string: tab and newline") << string << "\"\\t\\n\""
                                             << "Required field 'product' must not be empty." << none;
    QTest::newRow("string: trimmed") << string << "\" kova-demo \"" << "" << QJsonValue("kova-demo");
    QTest::newRow("string: inner space kept") << string << "\"\\tkova demo\\n\"" << "" << QJsonValue("kova demo");

    // Object rows expect the member to be stored unmodified, including whitespace inside its
    // values and an empty object.
    QTest::newRow("object: absent") << object << absent << "Missing required field 'artifact'." << none;
    QTest::newRow("object: null") << object << "null" << "Required field 'artifact' must be an object." << none;
    QTest::newRow("object: string") << object << "\"x\"" << "Required field 'artifact' must be an object." << none;
    QTest::newRow("object: array") << object << "[]" << "Required field 'artifact' must be an object." << none;
    QTest::newRow("object: stored") << object << "{\"url\": \" u \"}" << ""
                                    << QJsonValue(QJsonObject{{QStringLiteral("url"), QStringLiteral(" u ")}});
    QTest::newRow("object: empty stored") << object << "{}" << "" << QJsonValue(QJsonObject());

    // Array rows reject a non-array, then any element that is not a string wherever it sits; with
    // the marker check, a row like ["a", 1] also proves no partial list is stored.
    QTest::newRow("array: absent") << array << absent << "Missing required field 'args'." << none;
    QTest::newRow("array: null") << array << "null" << "Required field 'args' must be an array." << none;
    QTest::newRow("array: string") << array << "\"--windowed\"" << "Required field 'args' must be an array." << none;
    QTest::newRow("array: object") << array << "{}" << "Required field 'args' must be an array." << none;
    QTest::newRow("array: string then number") << array << "[\"a\", 1]"
                                               << "Required field 'args' must contain only strings." << none;
    QTest::newRow("array: number first") << array << "[1, \"a\"]"
                                         << "Required field 'args' must contain only strings." << none;
    QTest::newRow("array: null element") << array << "[\"a\", null]"
                                         << "Required field 'args' must contain only strings." << none;
    QTest::newRow("array: nested array") << array << "[[\"a\"]]" << "Required field 'args' must contain only strings."
                                         << none;
    QTest::newRow("array: empty") << array << "[]" << "" << QJsonValue(QJsonArray());
    // Unlike the string rule, elements are stored untrimmed, and an empty string is an accepted
    // element.
    QTest::newRow("array: empty string kept, untrimmed")
        << array << "[\" --windowed \", \"\"]" << "" << QJsonValue(QJsonArray{" --windowed ", ""});

    // Any JSON number that is integral and within qint64 is accepted, whatever its written form.
    // Negatives, fractions and numbers beyond the qint64 range share the non-negative message,
    // while non-number types get the integer message.
    const QString notInteger = QStringLiteral("Required field 'sizeBytes' must be an integer.");
    const QString notNonNegative = QStringLiteral("Required field 'sizeBytes' must be a non-negative integer.");
    QTest::newRow("integer: absent") << integer << absent << "Missing required field 'sizeBytes'." << none;
    QTest::newRow("integer: 0") << integer << "0" << "" << QJsonValue(0);
    QTest::newRow("integer: 1048576") << integer << "1048576" << "" << QJsonValue(1048576);
    QTest::newRow("integer: 1048576.0") << integer << "1048576.0" << "" << QJsonValue(1048576);
    QTest::newRow("integer: 1.048576e6") << integer << "1.048576e6" << "" << QJsonValue(1048576);
    // Every integer up to 2 to the 53rd is exact in a double, and this boundary value must come
    // back exactly.
    QTest::newRow("integer: 2^53") << integer << "9007199254740992" << "" << QJsonValue(qint64(9007199254740992));
    QTest::newRow("integer: -1") << integer << "-1" << notNonNegative << none;
    QTest::newRow("integer: 1.5") << integer << "1.5" << notNonNegative << none;
    QTest::newRow("integer: -0.5") << integer << "-0.5" << notNonNegative << none;
    QTest::newRow("integer: 1e19") << integer << "1e19" << notNonNegative << none;
    // 2 to the 63rd is one above the qint64 maximum, so it is rejected even though it is a whole
    // number.
    QTest::newRow("integer: 2^63") << integer << "9223372036854775808" << notNonNegative << none;
    // A string of digits is not converted; its JSON type alone makes it fail.
    QTest::newRow("integer: string of digits") << integer << "\"1048576\"" << notInteger << none;
    QTest::newRow("integer: true") << integer << "true" << notInteger << none;
    QTest::newRow("integer: null") << integer << "null" << notInteger << none;
    QTest::newRow("integer: array") << integer << "[1]" << notInteger << none;
}

void TestReleaseVersion::testFieldRule()
{
    QFETCH(QString, rule);
    QFETCH(QString, valueJson);
    QFETCH(QString, error);
    QFETCH(QJsonValue, stored);

    QString actualError;
    // The object carries the rule's own member name, so an absent row differs from a type row only
    // in the literal.
    const QJsonValue destination = applyRule(rule, objectWith(memberOf(rule), valueJson), actualError);

    QCOMPARE(actualError, error);
    // Failure rows expect the marker, not the none column, so a rule must leave its destination
    // untouched whenever it returns an error.
    QCOMPARE(destination, error.isEmpty() ? stored : marker(rule));
}

// Creates a QCoreApplication rather than a GUI application and runs the test object's slots.
QTEST_GUILESS_MAIN(TestReleaseVersion)

#include "test_releaseversion.moc"
