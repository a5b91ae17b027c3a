#include "TitledDialogs.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QStyle>
#include <QSpacerItem>

int titleWidth(const QWidget& dialog, const QString& title)
{
    QFont font = dialog.font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 4 / 3);
    constexpr int IconAndButtons = 4 * 32;
    return QFontMetrics(font).horizontalAdvance(title) + IconAndButtons;
}

QString askText(QWidget* parent, const QString& title, const QString& label, const QString& text)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextValue(text);
    // Its layout keeps the dialog at its contents' size: the room goes to the field.
    if (auto* field = dialog.findChild<QLineEdit*>())
        field->setMinimumWidth(titleWidth(dialog, title) - 2 * dialog.style()->pixelMetric(QStyle::PM_LayoutLeftMargin));
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
}

void fitTitle(QMessageBox& box)
{
    // A message box sets its own size from its layout when shown: the room goes into the layout.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(titleWidth(box, box.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
}

QMessageBox::StandardButton ask(QWidget* parent, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(QMessageBox::Question, title, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    fitTitle(box);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
