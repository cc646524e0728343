// Writes the program's logo at one of the sizes a desktop icon theme asks for; run by the build.
//   kova-icon-scale SOURCE.png SIZE OUTPUT.png

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QTextStream err(stderr);
    bool sizeOk = false;
    const int size = argc == 4 ? QString::fromLocal8Bit(argv[2]).toInt(&sizeOk) : 0;
    if (!sizeOk || size <= 0) {
        err << "usage: kova-icon-scale SOURCE.png SIZE OUTPUT.png" << Qt::endl;
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[3]);
    const QImage image(source);
    if (image.isNull()) {
        err << "kova-icon-scale: cannot read the image " << source << Qt::endl;
        return 1;
    }
    // Smooth scaling averages the pixels a smaller icon drops, so thin lines stay visible.
    const QImage scaled = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!QDir().mkpath(QFileInfo(output).absolutePath()) || !scaled.save(output, "PNG")) {
        err << "kova-icon-scale: cannot write " << output << Qt::endl;
        return 1;
    }
    return 0;
}
