// The main window: its stored layout, its design-time proxy HTTPRIO1, and
// its handlers. Escape in the window or any of its controls closes it.
#pragma once

#include "CredentialPrompt.h"
#include "ui_Unit1.h"

#include "soap/HTTPRIO.h"

#include <QWidget>

class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    // The window's own proxy, configured by its WSDL location alone; never used for a call.
    soap::THTTPRIO HTTPRIO1{"HTTPRIO1"};

    // Lists six facts about HTTPRIO1 in the drop-down list of cbx1; reading its
    // service name fetches the WSDL document on the first press (blocking).
    void Button1Click();
    // Submits the test weighing record and shows the answer's two fields.
    void Button2Click();
    // Closes the window on Escape, whatever modifiers are held; other keys pass on.
    bool FormKeyDown(QObject* Sender, int Key, Qt::KeyboardModifiers Shift);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Runs a command unless one is running (a dialog's event loop can deliver
    // a second click) or an error box is up: commands run one at a time.
    void runCommand(void (TForm1::*command)());

    CredentialPrompt credentialPrompt_{this};
    bool commandRunning_ = false;
    bool placed_ = false;
};
