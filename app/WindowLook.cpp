#include "WindowLook.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>

namespace {

// Debian has no "MS Sans Serif"; the Tahoma of the wine fonts draws well at
// its 11-pixel height, but fontconfig does not search that folder.
void substituteWindowFont()
{
    const QString tahoma = "/usr/share/wine/fonts/tahoma.ttf";
    if (!QFile::exists(tahoma))
        return;
    const int id = QFontDatabase::addApplicationFont(tahoma);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty())
        QFont::insertSubstitution("MS Sans Serif", families.first());
}

} // namespace

void applyWindowLook(QApplication& application)
{
    // The icon lives in this static library: register its resources explicitly.
    Q_INIT_RESOURCE(resources);
    substituteWindowFont();
    QFont font("MS Sans Serif");
    font.setPixelSize(11);
    application.setFont(font);
    application.setWindowIcon(QIcon(":/MAINICON"));
}
