#include "WindowLook.h"

#include "ui_Unit1.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QStyledItemDelegate>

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

// Rows of the stored item height.
class FixedRowHeight : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), 13};
    }
};

// The font the window was designed with, or its stand-in.
QFont designedFont()
{
    QFont font("MS Sans Serif");
    font.setPixelSize(11);
    return font;
}

} // namespace

void applyWindowLook(QApplication& application)
{
    // The icon lives in this static library: register its resources explicitly.
    Q_INIT_RESOURCE(resources);
    substituteWindowFont();
    application.setFont(designedFont());
    application.setWindowIcon(QIcon(":/MAINICON"));
}

void applyFormLook(QWidget& window, Ui::TForm1& form)
{
    window.setFont(designedFont());
    window.setBackgroundRole(QPalette::Button);
    window.setWindowIcon(QIcon(":/MAINICON"));
    for (QAbstractItemView* view : {form.cbx1->view(), form.cb2->view(), static_cast<QAbstractItemView*>(form.ListBox1)})
        view->setItemDelegate(new FixedRowHeight(view));
}
