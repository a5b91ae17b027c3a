// Asks the user for a user name and password when the server or a proxy
// demands authentication. The credentials go to the repeated request only:
// they are never logged, shown in an error or kept.
#pragma once

#include "soap/HttpBinding.h"

class QWidget;

class CredentialPrompt : public soap::ScreeningHandler {
public:
    explicit CredentialPrompt(QWidget* parent) : parent_(parent) {}

    // 401 and 407 open a small modal dialog: OK retries with what was
    // typed, Cancel ends the command silently. Any other answer passes.
    soap::ScreeningOutcome screen(int statusCode, const std::string& url, soap::Credentials& credentials) override;

private:
    QWidget* parent_;
};
