/*
 * Table-driven checks of the download progress text: formatDataSize, formatTimeLeft, and
 * DownloadDetails, which collects reports of bytes received, total size and elapsed milliseconds
 * and renders one line. Each row feeds its reports in order and compares the text; clear() must
 * then empty it.
 */
#include "ui/downloaddetails.h"

#include <QTest>

using Report = QPair<qint64, qint64>; // (ms since the download started, bytes received)

class TestDownloadDetails : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void testDataSize_data();
    void testDataSize();
    void testTimeLeft_data();
    void testTimeLeft();
    void testLine_data();
    void testLine();
};

void TestDownloadDetails::testDataSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("nothing") << qint64(0) << "0 B";
    QTest::newRow("bytes") << qint64(950) << "950 B";
    // Units step by 1000, not 1024. Values under 100 keep one decimal: 99960 B is 99.96 kB, rounds
    // to 100 and so loses its decimal, and 999960 B rounds to 1000 kB, which becomes 1.0 MB.
    QTest::newRow("one kilobyte") << qint64(1000) << "1.0 kB";
    QTest::newRow("kilobytes with a decimal") << qint64(1540) << "1.5 kB";
    QTest::newRow("just under 100 kB rounds to whole") << qint64(99960) << "100 kB";
    QTest::newRow("rounding up moves to the next unit") << qint64(999960) << "1.0 MB";
    QTest::newRow("megabytes, whole") << qint64(412300000) << "412 MB";
    QTest::newRow("megabytes with a decimal") << qint64(18440000) << "18.4 MB";
    QTest::newRow("gigabytes") << qint64(2100000000) << "2.1 GB";
    QTest::newRow("terabytes") << qint64(3500000000000) << "3.5 TB";
}

void TestDownloadDetails::testDataSize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);

    QCOMPARE(formatDataSize(bytes), text);
}

void TestDownloadDetails::testTimeLeft_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");

    // Seconds round up. From an hour on the text shows hours and minutes with minutes rounded up:
    // 7441 s is 2 h 4 min 1 s, shown as 2 h 5 min, and 3599.5 s rounds to 3600 s, which is 1 h 0
    // min.
    QTest::newRow("none") << 0.0 << "0 s";
    QTest::newRow("part of a second counts as one") << 0.2 << "1 s";
    QTest::newRow("seconds") << 45.0 << "45 s";
    QTest::newRow("a minute and more") << 92.0 << "1 min 32 s";
    QTest::newRow("just under an hour") << 3599.0 << "59 min 59 s";
    QTest::newRow("rounded up to an hour") << 3599.5 << "1 h 0 min";
    QTest::newRow("hours, minutes rounded up") << 7441.0 << "2 h 5 min";
    QTest::newRow("a whole day") << 86400.0 << "24 h 0 min";
}

void TestDownloadDetails::testTimeLeft()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);

    QCOMPARE(formatTimeLeft(seconds), text);
}

void TestDownloadDetails::testLine_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QList<Report>>("reports");
    QTest::addColumn<QString>("text");

    const qint64 total = 2100000000;
    // A total of -1 gives empty text whatever was received.
    QTest::newRow("total unknown") << qint64(-1) << QList<Report>{{0, 0}, {2000, 5000000}} << "";
    QTest::newRow("first report: no speed yet") << total << QList<Report>{{0, 0}} << "0 B of 2.1 GB";
    QTest::newRow("under a second: still no speed")
        << total << QList<Report>{{0, 0}, {900, 18000000}} << "18.0 MB of 2.1 GB";
    // 412.3 - 393.9 = 18.4 MB in 1 s; the remaining 1687.7 MB at 18.4 MB/s takes 91.7 s, rounded
    // up to 92 s, which is 1 min 32 s.
    QTest::newRow("steady 18.4 MB/s")
        << total << QList<Report>{{0, 393900000}, {1000, 412300000}}
        << "412 MB of 2.1 GB \u00b7 18.4 MB/s \u00b7 1 min 32 s left";
    // Five seconds at 10 MB/s, then one fast burst: the average over the window barely moves.
    QTest::newRow("a burst is smoothed")
        << total << QList<Report>{{0, 0}, {1000, 10000000}, {2000, 20000000}, {3000, 30000000}, {4000, 40000000},
                                  {5000, 50000000}, {5100, 60000000}}
        << "60.0 MB of 2.1 GB \u00b7 11.8 MB/s \u00b7 2 min 54 s left";
    // Old samples leave the window: only the last five seconds count.
    QTest::newRow("a stall long ago is forgotten")
        << total << QList<Report>{{0, 0}, {20000, 0}, {25000, 50000000}, {30000, 100000000}}
        << "100 MB of 2.1 GB \u00b7 10.0 MB/s \u00b7 3 min 20 s left";
    // The received count falling from 40 MB to 1000 B restarts the measurement, so no speed is
    // shown, as with a first report.
    QTest::newRow("a download that starts again starts its speed again")
        << total << QList<Report>{{0, 0}, {2000, 40000000}, {3000, 1000}} << "1.0 kB of 2.1 GB";
    QTest::newRow("complete") << qint64(5000000) << QList<Report>{{0, 0}, {1000, 5000000}}
                              << "5.0 MB of 5.0 MB \u00b7 5.0 MB/s \u00b7 0 s left";
}

void TestDownloadDetails::testLine()
{
    QFETCH(qint64, total);
    QFETCH(QList<Report>, reports);
    QFETCH(QString, text);

    // update takes the bytes received, the total, then the milliseconds.
    DownloadDetails details;
    for (const Report &report : reports)
        details.update(report.second, total, report.first);
    QCOMPARE(details.text(), text);

    details.clear();
    QCOMPARE(details.text(), QString());
}

QTEST_GUILESS_MAIN(TestDownloadDetails)
#include "test_downloaddetails.moc"
