#include "state/signaturetimes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QStringList describe(const SignatureTimes &times)
{
    QStringList lines;
    for (auto it = times.begin(); it != times.end(); ++it)
        lines << QStringLiteral("%1 = %2").arg(it.key()).arg(it.value());
    return lines;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestSignatureTimes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void testLoad_data();
    void testLoad();
    void testSaveAndLoad();
    void testSaveRefused_data();
    void testSaveRefused();

private:
    QString path() const { return dir->filePath(QStringLiteral("data/signature-times.json")); }

    std::unique_ptr<QTemporaryDir> dir;
};

void TestSignatureTimes::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestSignatureTimes::testLoad_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("error");

    QTest::newRow("no file: nothing accepted yet") << QByteArray() << QStringList() << QString();
    QTest::newRow("two manifests")
        << QByteArray(R"({"newestAcceptedTimestamps": {"gateway-demo.json": 1797131138, "client-kova-demo.json": 5}})")
        << QStringList{"client-kova-demo.json = 5", "gateway-demo.json = 1797131138"} << QString();
    QTest::newRow("unusable entries are skipped")
        << QByteArray(R"({"newestAcceptedTimestamps": {"a": "1797131138", "b": 1.5, "c": -3, "d": null, "e": 7}, "x": 1})")
        << QStringList{"e = 7"} << QString();
    QTest::newRow("timestamps not an object") << QByteArray(R"({"newestAcceptedTimestamps": [1]})") << QStringList()
                                              << QString();
    QJsonParseError parseError;
    QJsonDocument::fromJson("{", &parseError);
    QTest::newRow("not JSON") << QByteArray("{") << QStringList()
                              << QStringLiteral("Invalid signature times JSON: %1.").arg(parseError.errorString());
    QTest::newRow("root not an object") << QByteArray("[]") << QStringList()
                                        << QStringLiteral("Signature times JSON root must be an object.");
}

void TestSignatureTimes::testLoad()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    QFETCH(QString, error);

    if (!content.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(path()).absolutePath()));
        QVERIFY(writeBytes(path(), content));
    }
    const SignatureTimesLoadResult result = loadSignatureTimes(path());
    QCOMPARE(describe(result.times), expected);
    QCOMPARE(result.error, error);
}

void TestSignatureTimes::testSaveAndLoad()
{
    // Beyond 32 bits, as timestamps will be.
    const SignatureTimes times{{QStringLiteral("gateway-demo.json"), 4102444800},
                               {QStringLiteral("client-kova-demo.json"), 1797131138}};
    QString error;
    QVERIFY2(saveSignatureTimes(path(), times, &error), qPrintable(error));
    const SignatureTimesLoadResult loaded = loadSignatureTimes(path());
    QCOMPARE(loaded.error, QString());
    QCOMPARE(describe(loaded.times), describe(times));
    QCOMPARE(QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("signature-times.json")});
}

void TestSignatureTimes::testSaveRefused_data()
{
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<QString>("messageStart");

    // Root ignores permission bits, so a file or a folder stands in the way.
    QTest::newRow("a file where the folder must be") << "data" << "Unable to create signature times directory: ";
    QTest::newRow("a folder where the file must be") << "data/signature-times.json"
                                                     << "Unable to write signature times '";
}

void TestSignatureTimes::testSaveRefused()
{
    QFETCH(QString, blocker);
    QFETCH(QString, messageStart);

    if (blocker == QLatin1String("data"))
        QVERIFY(writeBytes(dir->filePath(blocker), "in the way"));
    else
        QVERIFY(QDir().mkpath(dir->filePath(blocker)));
    QString error;
    QVERIFY(!saveSignatureTimes(path(), {{QStringLiteral("gateway-demo.json"), 1}}, &error));
    QVERIFY2(error.startsWith(messageStart), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestSignatureTimes)
#include "test_signaturetimes.moc"
