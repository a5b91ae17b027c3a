// What the window tests share: the application object, the error box
// captured instead of shown, and the loopback service reached as the HTTP
// proxy, so that the addresses built into the program stay as they are.
#pragma once

#include "Application.h"

#include "support/LoopbackServer.h"

#include <QCoreApplication>
#include <QStringList>

#include <ostream>

inline TApplication& application() { return *static_cast<TApplication*>(QCoreApplication::instance()); }

// Captures what the error box would show, for the life of one test.
struct ShownErrors {
    ShownErrors()
    {
        application().errorBox().setPresenter([this](const QString& caption, const QString& text) {
            captions << caption;
            texts << text;
        });
    }
    ~ShownErrors() { application().errorBox().setPresenter({}); }
    QStringList captions;
    QStringList texts;
};

// Routes http requests of this process through `server` for one test.
class ServiceAsProxy {
public:
    explicit ServiceAsProxy(const LoopbackServer& server) : ServiceAsProxy(server.port()) {}
    explicit ServiceAsProxy(int port)
    {
        qputenv("http_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
        qunsetenv("no_proxy");
        qunsetenv("NO_PROXY");
    }
    ~ServiceAsProxy() { qunsetenv("http_proxy"); }
};

// QStrings as text in GoogleTest's messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
