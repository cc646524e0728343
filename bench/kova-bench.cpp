// Runs one production operation on real files so that bench/run.sh can time it:
//   kova-bench hash FILE          prints the SHA-256 digest and the file name
//   kova-bench extract ZIP DEST   extracts the archive below DEST
#include "install/sha256.h"
#include "install/zipextract.h"

#include <QString>

#include <cstdio>
#include <cstring>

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
    std::fprintf(stderr, "usage: %s hash FILE | %s extract ZIP DEST\n", argv[0], argv[0]);
    return 2;
}
