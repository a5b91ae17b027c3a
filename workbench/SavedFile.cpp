#include "SavedFile.h"

#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

void keepForOwnerOnly(const QString& path)
{
    QFile::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (QFileInfo(path).isDir())
        owner |= QFileDevice::ExeOwner;
    QFile::setPermissions(path, owner);
}

void saveWhole(const QString& path, const std::function<void(QIODevice& file)>& write)
{
    QSaveFile file(path);
    // Where no file can be made beside it (a folder the tester may not write in), the file is
    // written in place, as a save always was.
    file.setDirectWriteFallback(true);
    const auto failed = [&] {
        return std::runtime_error("Cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    };
    // Unbuffered, so that a write that fails is seen by the write and by the commit, which then keeps the old file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw failed();
    write(file);
    if (file.error() != QFileDevice::NoError || !file.commit())
        throw failed();
}
