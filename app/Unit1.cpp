#include "Unit1.h"

#include "Application.h"

#include "service/Commands.h"
#include "WindowLook.h"

#include <QKeyEvent>
#include <QLineEdit>

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    setupUi(this);
    applyFormLook(*this, *this);

    configureLikeHTTPRIO1(HTTPRIO1);

    // Queued, so that the command runs from an event of its own once the
    // button has finished with the click: an error escaping the command
    // then unwinds to the application's dispatch without passing through
    // the button's mouse handling.
    connect(Button1, &QPushButton::clicked, this, [this] { runCommand(&TForm1::Button1Click); }, Qt::QueuedConnection);
    connect(Button2, &QPushButton::clicked, this, [this] { runCommand(&TForm1::Button2Click); }, Qt::QueuedConnection);

    // The key-down handler of the window and its seven windowed controls; an
    // editable combo box takes keys in its line edit.
    for (QWidget* receiver : std::initializer_list<QWidget*>{this, Button1, cbx1, cbx1->lineEdit(), Button2, Memo1,
                                                             Memo2, ListBox1, cb2, cb2->lineEdit()})
        receiver->installEventFilter(this);
}

void TForm1::runCommand(void (TForm1::*command)())
{
    auto* application = dynamic_cast<TApplication*>(QCoreApplication::instance());
    if (commandRunning_ || (application && application->errorBox().showing()))
        return;
    commandRunning_ = true;
    // Reset before the error, if any, reaches the error box.
    struct Running {
        bool& flag;
        ~Running() { flag = false; }
    } running{commandRunning_};
    (this->*command)();
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (std::exchange(placed_, true))
        return;
    // The stored size is the outer size, frame included.
    const QSize frame = frameGeometry().size() - geometry().size();
    resize(775 - frame.width(), 385 - frame.height());
    move(192, 107);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        return FormKeyDown(watched, key->key(), key->modifiers());
    }
    return QWidget::eventFilter(watched, event);
}

bool TForm1::FormKeyDown(QObject*, int Key, Qt::KeyboardModifiers)
{
    if (Key != Qt::Key_Escape)
        return false;
    close();
    return true;
}

void TForm1::Button1Click()
{
    // An editable combo box shows the first item added to an empty list as
    // its edit text; the user's text is put back after every line.
    const QString editText = cbx1->currentText();
    cbx1->clear();
    cbx1->setEditText(editText);
    listProxy(HTTPRIO1, [&](const std::string& line) {
        cbx1->addItem(QString::fromStdString(line));
        cbx1->setCurrentIndex(-1);
        cbx1->setEditText(editText);
    });
}

void TForm1::Button2Click()
{
    soap::InterfacePtr<TALUN_0602Soap> port = GetTALUN_0602Soap(false, {}, nullptr);
    port->Proxy().HTTPWebNode().Screening = &credentialPrompt_;
    const std::unique_ptr<TALUN_0602_Resp> answer = submitTestRecord(*port);
    if (!answer)
        throw std::runtime_error(NoResultRecord);

    Memo1->setPlainText(QString::fromStdU16String(answer->EX_SUBRC));
    Memo2->setPlainText(QString::fromStdU16String(answer->BTSSTATUS));
}
