// The HTTP transport of a proxy: posts request messages to the endpoint and
// fetches documents, on one blocking libcurl handle per binding, so that a
// kept-alive connection serves the next call. Every exchange blocks the
// calling thread until the answer has been read or an error is raised.
#pragma once

#include "Options.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace soap {

// Credentials a screening handler supplies for sending a request again.
struct Credentials {
    std::string userName;
    std::string password;
};

enum class ScreeningOutcome { Success, Retry, Cancel };

// Looks at each answer right after the send, before it is judged: for
// instance asks the user for credentials when the server (401) or a proxy
// (407) demands them. Retry sends the same request again, with `credentials`
// when the handler filled them; Cancel ends the command silently.
class ScreeningHandler {
public:
    virtual ~ScreeningHandler() = default;
    virtual ScreeningOutcome screen(int statusCode, const std::string& url, Credentials& credentials) = 0;
};

// What a trace of the exchange shows, in the order it passes.
enum class TracePart {
    SentHead,       // the request line and headers, credentials masked
    SentBody,
    ReceivedHead,   // the status line and headers, one line at a time
    ReceivedBody,
};

// Notifications for callers that want to watch an exchange; none is required.
// An error a notification raises ends the exchange and reaches the caller.
struct BindingHooks {
    std::function<void(const std::string& url, std::uint64_t bodySize)> beforePost;
    std::function<void(std::size_t pieceSize)> afterPiecePosted;
    std::function<void(std::size_t pieceSize)> afterPieceReceived;
    // Asked at least once a second while an exchange is under way, from the
    // calling thread; true gives the exchange up with a SilentAbort.
    std::function<bool()> abandon;
    // Everything the binding sends and receives, as it passes. The values of
    // Authorization and Proxy-Authorization are masked before it is handed on.
    std::function<void(TracePart part, std::string_view bytes)> trace;
};

// Everything an exchange is configured with besides its endpoint and SOAP
// action, as one value: the binding compares it as a whole with what its
// handle was last configured with, so a setting added here is both applied
// and noticed when it changes.
struct HttpSettings {
    // Time-outs used when a setting is 0, those of a desktop Internet client.
    static constexpr int DefaultConnectTimeoutMs = 60000;
    static constexpr int DefaultReceiveTimeoutMs = 60000;
    // An answer or document longer than this is refused: far above what this
    // service sends (about a kilobyte), and low enough that reading one of
    // any shape stays well under 1 GiB of memory.
    static constexpr std::size_t DefaultMaxAnswerSize = std::size_t{64} * 1024 * 1024;

    std::string Agent = "SOAP Client 1.2";
    bool UseUTF8InHeader = false;
    TWebServiceInvokeOptions InvokeOptions = defaultInvokeOptions();
    std::string UserName;
    std::string Password;
    bool UseNetrc = false;      // user name and password of the host from ~/.netrc, unless set here
    std::string Proxy;          // empty: the proxy environment variables apply
    std::string ProxyByPass;
    int ConnectTimeout = 0;     // milliseconds; 0 takes the default above
    int ReceiveTimeout = 0;     // milliseconds without any data moving; 0 takes the default above
    int MaxTime = 0;            // milliseconds for a whole exchange, however data moves; 0: no limit
    // The only origin ("scheme://host:port", as originOf gives it) that
    // UserName and Password go to; empty: whatever the endpoint.
    std::string CredentialsOrigin;
    // The largest answer body taken; a longer one fails the exchange.
    std::size_t MaxAnswerSize = DefaultMaxAnswerSize;
    // The netrc file UseNetrc reads; empty: ~/.netrc.
    std::string NetrcFile;

    // TLS. Servers are checked against the system's certificate store and,
    // besides it, the certificates of CaFile (PEM) and of the folder CaPath
    // (named by subject hash, as c_rehash names them); the host name must
    // match the certificate whichever authority issued it.
    std::string CaFile;
    std::string CaPath;
    // A client certificate, PEM or PKCS#12 (.p12, .pfx), with its key (PEM;
    // empty: in the certificate's file) and the key's passphrase.
    std::string ClientCertificate;
    std::string ClientKey;
    std::string KeyPassphrase;
    // Takes any certificate of any host: for a tester's own server only, never on by default.
    bool AcceptAnyCertificate = false;

    bool operator==(const HttpSettings&) const = default;
};

// Callers set the settings as members of the binding (binding.Agent = ...).
class HttpBinding : public HttpSettings {
public:
    // Largest body sent in one piece; longer bodies go out in pieces of this size.
    static constexpr std::size_t SingleSendLimit = 32768;

    HttpBinding();
    ~HttpBinding();
    HttpBinding(const HttpBinding&) = delete;
    HttpBinding& operator=(const HttpBinding&) = delete;

    // The endpoint. Setting it checks and splits it and closes the connection;
    // an invalid URL raises and leaves the previous URL and connection as they were.
    const std::string& URL() const { return url_; }
    void setURL(const std::string& url);
    // Sets the endpoint as setURL does, but an open connection stays open:
    // a proxy in WSDL mode points its binding at the address the WSDL gives
    // before every call.
    void pointTo(const std::string& url);

    // The SOAP action of the coming POST.
    const std::string& soapAction() const { return soapAction_; }
    void setSoapAction(std::string action) { soapAction_ = std::move(action); }

    // Posts `request` to the endpoint and puts the answer body into `answer`
    // (its earlier content is replaced; its capacity serves again). The
    // handle keeps its options from call to call while the endpoint, the
    // SOAP action and the settings stay the same.
    void Execute(std::string_view request, std::string& answer);
    // Execute() in two halves around a transfer that the caller runs on
    // libcurl's multi interface (see ExchangeLoop): startPost() readies the
    // binding's handle and returns it (a CURL*), raising what Execute()
    // raises before sending; once the transfer is done, endPost() takes its
    // result (a CURLcode) and either ends the exchange as Execute() does,
    // returning true or raising, or readies the handle for another attempt
    // after a screening handler's Retry, returning false.
    void* startPost(std::string_view request, std::string& answer);
    bool endPost(int result);
    // Fetches a document by GET; the connection is closed afterwards.
    std::string Get(const std::string& url);
    // Closes the connection; the next exchange opens a new one.
    void close();

    // The URL the last answer came from, after redirects.
    const std::string& answerURL() const { return answerUrl_; }
    // The HTTP status of the last exchange's answer; 0 when none came.
    int answerStatus() const { return answerStatus_; }
    // The Content-Type of the last answer, and its multipart boundary (empty for plain SOAP).
    const std::string& contentType() const { return contentType_; }
    const std::string& mimeBoundary() const { return mimeBoundary_; }

    ScreeningHandler* Screening = nullptr;          // not owned
    std::function<bool()> NetworkAvailable = [] { return true; };
    BindingHooks Hooks;

private:
    struct Target;
    struct Exchange;
    struct Setup;

    static Target split(const std::string& url);
    void* handle();
    void configure(const Target& target, bool post, int challenge, const Credentials& credentials);
    void offerBody();
    void beginPost(std::string_view request, std::string& answer);
    // An exchange: begun once, then attempts until one ends it (false: another attempt is readied).
    void perform(const Target& target, const std::string& url);
    void beginExchange();
    void attempt(const Target& target);
    bool attemptEnded(const Target& target, int result, const std::string& url);
    std::string soapActionHeader() const;
    std::string soapActionForMessages() const;
    [[noreturn]] void fail(const std::string& message, int status = 0);

    std::string url_;
    std::string requestUrl_;    // scheme, host, port and target only: no user information
    bool secure_ = false;
    std::string soapAction_;
    std::string answerUrl_;
    int answerStatus_ = 0;
    std::string contentType_;
    std::string mimeBoundary_;
    void* curl_ = nullptr;
    std::unique_ptr<Exchange> exchange_;   // what libcurl's callbacks work on; lives as long as the binding
    std::unique_ptr<Setup> setup_;         // what the handle was configured with; null when not configured
};

} // namespace soap
