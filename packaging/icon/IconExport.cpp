// Writes the program's icon in the sizes given:
//   icon-export ICON.xpm FOLDER/NAME.png SIZE... one PNG per size, at
//                                                FOLDER/SIZExSIZE/NAME.png,
//                                                for the desktop's icon theme
//   icon-export ICON.xpm OUTPUT.ico SIZE...      one Windows icon holding every size
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QtEndian>

#include <cstdio>
#include <vector>

namespace {

QImage scaledTo(const QImage& icon, int size)
{
    // Whole multiples keep the drawing's pixels sharp.
    return icon.scaled(size, size, Qt::KeepAspectRatio,
                       size % icon.width() == 0 ? Qt::FastTransformation : Qt::SmoothTransformation);
}

bool writePngs(const QImage& icon, const QString& path, const std::vector<int>& sizes)
{
    const QString folder = path.left(path.lastIndexOf('/'));
    const QString name = path.mid(path.lastIndexOf('/') + 1);
    for (int size : sizes) {
        const QString sized = QString("%1/%2x%2").arg(folder).arg(size);
        if (!QDir().mkpath(sized) || !scaledTo(icon, size).save(sized + "/" + name))
            return false;
    }
    return true;
}

template <typename T>
void put(QByteArray& out, T value)
{
    const T little = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&little), sizeof little);
}

// An ICO file whose images are PNG data, as Windows reads them since Vista.
bool writeIco(const QImage& icon, const QString& path, const std::vector<int>& sizes)
{
    std::vector<QByteArray> images;
    for (int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!scaledTo(icon, size).save(&buffer, "PNG"))
            return false;
        images.push_back(png);
    }
    QByteArray out;
    put<quint16>(out, 0);   // reserved
    put<quint16>(out, 1);   // an icon
    put<quint16>(out, static_cast<quint16>(sizes.size()));
    quint32 offset = 6 + 16 * static_cast<quint32>(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const int size = sizes[i];
        out.append(static_cast<char>(size >= 256 ? 0 : size));   // width and height; 0 is 256
        out.append(static_cast<char>(size >= 256 ? 0 : size));
        out.append('\0');   // no palette
        out.append('\0');
        put<quint16>(out, 1);    // planes
        put<quint16>(out, 32);   // bits per pixel
        put<quint32>(out, static_cast<quint32>(images[i].size()));
        put<quint32>(out, offset);
        offset += static_cast<quint32>(images[i].size());
    }
    for (const QByteArray& image : images)
        out.append(image);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: icon-export ICON.xpm FOLDER/NAME.png|OUTPUT.ico SIZE...\n");
        return 2;
    }
    const QImage icon(QString::fromLocal8Bit(argv[1]));
    if (icon.isNull()) {
        std::fprintf(stderr, "icon-export: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString output = QString::fromLocal8Bit(argv[2]);
    std::vector<int> sizes;
    for (int i = 3; i < argc; ++i)
        sizes.push_back(QString(argv[i]).toInt());
    const bool written = output.endsWith(".ico") ? writeIco(icon, output, sizes) : writePngs(icon, output, sizes);
    if (!written) {
        std::fprintf(stderr, "icon-export: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
