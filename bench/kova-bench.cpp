// Runs one production operation on real files so that bench/run.sh can time it:
//   kova-bench hash FILE          prints the SHA-256 digest and the file name
//   kova-bench extract ZIP DEST   extracts the archive below DEST
//   kova-bench verify MANIFEST PUBLIC_KEY_FILE REPEATS
//                                 checks MANIFEST.minisig against the manifest REPEATS times, as
//                                 the launcher does with both in memory, and prints the median, the
//                                 99th percentile and the slowest time of one check in milliseconds
//   kova-bench quickcheck DIR FILES REPEATS
//                                 lays out an installed client of FILES small files with its install
//                                 record below DIR (once), then runs the check every start makes
//                                 (record read, every file's size) REPEATS times and prints the
//                                 same three figures
//   kova-bench deltaplan OLD_ZIP NEW_ZIP INDEX PART
//                                 reads the seed OLD_ZIP for NEW_ZIP as an update by delta does
//                                 (central directories, guesses, every block checked against
//                                 INDEX, the blocks found written to PART) and prints the time
//                                 in milliseconds, the bytes found and the bytes and ranges still
//                                 to fetch
#include "install/deltaassembler.h"
#include "install/deltaplanner.h"
#include "install/deltaseeds.h"
#include "install/installcheck.h"
#include "install/installrecord.h"
#include "install/sha256.h"
#include "install/zipcentraldirectory.h"
#include "install/zipextract.h"
#include "release/minisignature.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Median, 99th percentile and slowest of the times, in milliseconds.
void printTimes(std::vector<double> milliseconds)
{
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("%.4f %.4f %.4f\n", milliseconds[milliseconds.size() / 2],
                milliseconds[milliseconds.size() * 99 / 100], milliseconds.back());
}

// Folders of 500 files two levels deep, as a game client's data tends to be.
bool layOutClient(const QString &productDir, const QString &version, int files)
{
    InstallRecord record{version, QStringLiteral("bin/client"), {}};
    const QDir root(QDir(productDir).absoluteFilePath(version));
    for (int i = 0; i < files; ++i) {
        const QString path = i == 0 ? record.launchExePath
                                    : QStringLiteral("data/d%1/e%2/file-%3.dat").arg(i / 5000).arg(i / 500 % 10).arg(i);
        const QByteArray content(i % 200, char('a' + i % 26));
        const QString target = root.absoluteFilePath(path);
        QFile file(target);
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !file.open(QIODevice::WriteOnly)
            || file.write(content) != content.size())
            return false;
        // The check refuses a launch executable without its execute permission.
        if (i == 0 && !file.setPermissions(file.permissions() | QFileDevice::ExeOwner))
            return false;
        record.files.append({path, content.size(), 0});
    }
    QString error;
    return writeInstallRecord(productDir, record, &error);
}

int quickCheck(const QString &dir, int files, int repeats)
{
    const QString productDir = QDir(dir).absoluteFilePath(QStringLiteral("kova-demo"));
    const QString version = QStringLiteral("2026.7.24");
    if (files < 1 || repeats < 1
        || (!QFile::exists(installRecordPath(productDir, version)) && !layOutClient(productDir, version, files))) {
        std::fprintf(stderr, "unusable file or repeat count, or the tree cannot be written\n");
        return 2;
    }
    std::vector<double> milliseconds;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        const InstallCheck check =
            checkClientInstall(productDir, version, QStringLiteral("bin/client"), InstallCheckDepth::Sizes);
        const qint64 elapsed = timer.nsecsElapsed();
        if (check.executable.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(check.problem));
            return 1;
        }
        milliseconds.push_back(double(elapsed) / 1e6);
    }
    printTimes(milliseconds);
    return 0;
}

int verify(const QString &manifestPath, const QString &publicKeyPath, int repeats)
{
    const QByteArray manifest = readAll(manifestPath);
    const QByteArray signature = readAll(manifestPath + QStringLiteral(".minisig"));
    const MinisignPublicKeyResult key =
        parseMinisignPublicKey(QString::fromLatin1(readAll(publicKeyPath).split('\n').value(1)));
    if (!key.error.isEmpty() || key.key.isNull() || repeats < 1) {
        std::fprintf(stderr, "unusable public key or repeat count\n");
        return 2;
    }
    const QString name = QFileInfo(manifestPath).fileName();
    std::vector<double> milliseconds;
    milliseconds.reserve(size_t(repeats));
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        const ManifestSignatureResult result = verifyManifestSignature(signature, manifest, key.key, name, 0);
        const qint64 elapsed = timer.nsecsElapsed();
        if (!result.error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(result.error));
            return 1;
        }
        milliseconds.push_back(double(elapsed) / 1e6);
    }
    printTimes(milliseconds);
    return 0;
}

int deltaPlan(const QString &oldZip, const QString &newZip, const QString &indexPath, const QString &partPath)
{
    QElapsedTimer timer;
    timer.start();
    QString error;
    ZsyncIndex index;
    ZipCentralDirectory seed;
    ZipCentralDirectory target;
    if (!parseZsyncIndex(readAll(indexPath), QFileInfo(newZip).size(), &index, &error)
        || !readZipCentralDirectoryFile(oldZip, &seed, &error) || !readZipCentralDirectoryFile(newZip, &target, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    DeltaAssembler assembler(index, partPath);
    const DeltaSeeds seeds = seedsFromArchive(oldZip, seed, target);
    SeedScan scan;
    if (!assembler.open(&error) || !fillFromSeeds(seeds.files, seeds.guesses, assembler, &scan, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const double milliseconds = double(timer.nsecsElapsed()) / 1e6;
    const QList<ByteRange> ranges = assembler.missingRanges(0);
    qint64 missing = 0;
    for (const ByteRange &range : ranges)
        missing += range.size();
    std::printf("%.0f ms, %lld bytes found, %lld bytes to fetch in %lld ranges\n", milliseconds,
                static_cast<long long>(assembler.bytesPresent()), static_cast<long long>(missing),
                static_cast<long long>(ranges.size()));
    assembler.discard();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "hash") == 0) {
        QString error;
        const QString digest = sha256OfFile(QString::fromLocal8Bit(argv[2]), &error);
        if (digest.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        std::printf("%s  %s\n", qPrintable(digest), argv[2]);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "extract") == 0) {
        QString error;
        if (!extractZipArchive(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "verify") == 0)
        return verify(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
    if (argc == 5 && std::strcmp(argv[1], "quickcheck") == 0)
        return quickCheck(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc == 6 && std::strcmp(argv[1], "deltaplan") == 0)
        return deltaPlan(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                         QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]));
    std::fprintf(stderr,
                 "usage: %s hash FILE | %s extract ZIP DEST | %s verify MANIFEST PUBLIC_KEY_FILE REPEATS"
                 " | %s quickcheck DIR FILES REPEATS | %s deltaplan OLD_ZIP NEW_ZIP INDEX PART\n",
                 argv[0], argv[0], argv[0], argv[0], argv[0]);
    return 2;
}
