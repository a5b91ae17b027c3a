/*
 * Answers an authentication demand by asking in a modal dialog that blocks until it is closed. The
 * typed text goes back through the credentials reference, and the outcome tells the caller whether
 * to go on, retry or give up. Nothing typed is stored in the object, so each demand builds a new,
 * empty dialog.
 */
#include "CredentialPrompt.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>

soap::ScreeningOutcome CredentialPrompt::screen(int statusCode, const std::string& url, soap::Credentials& credentials)
{
    if (statusCode != 401 && statusCode != 407)
        return soap::ScreeningOutcome::Success;

    QDialog dialog(parent_);
    dialog.setObjectName("CredentialDialog");
    dialog.setWindowTitle(statusCode == 407 ? "Proxy authentication" : "Authentication");
    auto* layout = new QFormLayout(&dialog);
    const QString host = QUrl(QString::fromStdString(url)).host();
    layout->addRow(new QLabel(statusCode == 407 ? QString("The proxy server asks for a user name and password.")
                                                : QString("%1 asks for a user name and password.").arg(host)));
    // Created without a parent; addRow hands the fields to the dialog, which deletes them when it
    // leaves scope.
    auto* userName = new QLineEdit;
    userName->setObjectName("UserName");
    auto* password = new QLineEdit;
    password->setObjectName("Password");
    password->setEchoMode(QLineEdit::Password);
    layout->addRow("User name:", userName);
    layout->addRow("Password:", password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    // Pressing Escape or closing the dialog also ends here, with credentials left as they came.
    if (dialog.exec() != QDialog::Accepted)
        return soap::ScreeningOutcome::Cancel;
    credentials.userName = userName->text().toStdString();
    credentials.password = password->text().toStdString();
    password->clear();
    return soap::ScreeningOutcome::Retry;
}
