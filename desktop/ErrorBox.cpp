/*
 * Reports errors to the user through one replaceable presenter. The exception overload of show()
 * drops silent aborts and passes the message on to the string overload, which calls the presenter.
 */
#include "desktop/ErrorBox.h"

#include "service/Commands.h"

#include "soap/Errors.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

QString applicationTitle(const QString& executablePath)
{
    // "/opt/DEMO.bin.old" gives "DEMO.bin.old", then "DEMO", then "Demo". Without a "/",
    // lastIndexOf returns -1 and the whole path is kept.
    QString name = executablePath.mid(executablePath.lastIndexOf('/') + 1);
    name = name.left(name.indexOf('.') < 0 ? name.size() : name.indexOf('.'));
    return name.left(1) + name.mid(1).toLower();
}

ErrorBox::ErrorBox(QString title) : title_(std::move(title)), presenter_(&ErrorBox::presentModally) {}

void ErrorBox::setPresenter(Presenter presenter)
{
    presenter_ = presenter ? std::move(presenter) : Presenter(&ErrorBox::presentModally);
}

void ErrorBox::show(const std::exception& error) const
{
    if (dynamic_cast<const soap::SilentAbort*>(&error))
        return;
    show(std::string(error.what()));
}

void ErrorBox::show(const std::string& message) const
{
    // A widget still grabbing the mouse would take the clicks meant for the box.
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    // Counted rather than flagged, since a box's event loop can lead to another show(); the
    // destructor lowers the count even when the presenter throws.
    struct Showing {
        int& count;
        explicit Showing(int& c) : count(++c) {}
        ~Showing() { --count; }
    } showing(showing_);
    presenter_(title_, QString::fromStdString(withFullStop(message)));
}

void ErrorBox::presentModally(const QString& caption, const QString& text)
{
    // The box's event loop may destroy either widget; QPointer then turns null.
    QPointer<QWidget> focus = QApplication::focusWidget();
    QPointer<QWidget> active = QApplication::activeWindow();
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, active);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    if (active)
        active->activateWindow();
    if (focus)
        focus->setFocus();
}
