// Writes the program's icon as PNG files of the sizes given, for the icon
// theme of the desktop: icon-export ICON.xpm OUTPUT_FOLDER SIZE...
// Each size goes to OUTPUT_FOLDER/SIZExSIZE/weighing-client.png.
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: icon-export ICON.xpm OUTPUT_FOLDER SIZE...\n");
        return 2;
    }
    const QImage icon(QString::fromLocal8Bit(argv[1]));
    if (icon.isNull()) {
        std::fprintf(stderr, "icon-export: cannot read %s\n", argv[1]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const int size = QString(argv[i]).toInt();
        const QString folder = QString("%1/%2x%2").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        // Whole multiples keep the drawing's pixels sharp.
        const QImage scaled = icon.scaled(size, size, Qt::KeepAspectRatio,
                                          size % icon.width() == 0 ? Qt::FastTransformation : Qt::SmoothTransformation);
        if (!QDir().mkpath(folder) || !scaled.save(folder + "/weighing-client.png")) {
            std::fprintf(stderr, "icon-export: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
