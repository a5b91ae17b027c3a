#include "soap/HttpBinding.h"

#include "soap/AnswerHead.h"
#include "internal/CurlLibrary.h"
#include "internal/HttpExchange.h"
#include "internal/LocalFile.h"
#include "internal/SystemCertificates.h"
#include "soap/Errors.h"
#include "soap/Messages.h"
#include "soap/Text.h"
#include "soap/UriReference.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace soap {

namespace {

CURL* curlOf(void* handle) { return static_cast<CURL*>(handle); }

void wipe(std::string& secret)
{
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

// The most a CA file may hold: far more than the system's bundle of some 150 authorities (200 KB).
constexpr std::size_t MaxCaFileSize = std::size_t{16} * 1024 * 1024;

bool isPkcs12(const std::string& path)
{
    return path.size() > 4 && (equalsIgnoringCase(path.substr(path.size() - 4), ".p12") ||
                               equalsIgnoringCase(path.substr(path.size() - 4), ".pfx"));
}

} // namespace

struct HttpBinding::Target {
    std::string url;
    bool secure;
    bool operator==(const Target&) const = default;
};

// What the handle was configured with. A call whose configuration matches
// leaves the handle's options as they are: setting them anew costs more
// than the rest of the binding's work.
struct HttpBinding::Setup {
    struct Configuration {
        Target target;
        bool post = false;
        std::string soapAction;
        HttpSettings settings;
        bool traced = false;        // the hooks trace the exchange
        bool abandonable = false;   // the hooks may give it up
    };

    // Whether the handle serves an exchange of this configuration as it is.
    bool serves(const Target& target, bool post, const std::string& soapAction, const HttpSettings& settings,
                const BindingHooks& hooks) const
    {
        const Configuration& c = configuration;
        return !challenged && c.target == target && c.post == post && c.soapAction == soapAction &&
               c.traced == static_cast<bool>(hooks.trace) && c.abandonable == static_cast<bool>(hooks.abandon) &&
               c.settings == settings;
    }

    ~Setup()
    {
        wipe(configuration.settings.Password);
        wipe(configuration.settings.KeyPassphrase);
        if (headers)
            curlLibrary().slist_free_all(headers);
    }

    Configuration configuration;
    // Credentials given after a challenge apply to that retry alone.
    bool challenged = false;
    curl_slist* headers = nullptr;
};

HttpBinding::HttpBinding() : exchange_(std::make_unique<Exchange>()) {}

HttpBinding::~HttpBinding()
{
    close();
}

HttpBinding::Target HttpBinding::split(const std::string& url)
{
    const CurlLibrary& api = curlLibrary();
    std::unique_ptr<CURLU, decltype(api.url_cleanup)> parts(api.url(), api.url_cleanup);
    auto part = [&](CURLUPart which, unsigned flags = 0) {
        char* text = nullptr;
        if (api.url_get(parts.get(), which, &text, flags) != CURLUE_OK)
            return std::string();
        std::string value = text;
        api.free(text);
        return value;
    };
    const auto invalid = [&] { return TransportError(msg::format(msg::InvalidUrl, {url})); };
    if (api.url_set(parts.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        throw invalid();
    const std::string scheme = part(CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https")
        throw invalid();
    const std::string host = part(CURLUPART_HOST);
    if (host.empty())
        throw invalid();
    const std::string query = part(CURLUPART_QUERY);
    // Rebuilt from scheme, host, port and target alone: user information in
    // the URL is never sent as credentials.
    return {scheme + "://" + host + ":" + part(CURLUPART_PORT, CURLU_DEFAULT_PORT) + part(CURLUPART_PATH) +
                (query.empty() ? "" : "?" + query),
            scheme == "https"};
}

void HttpBinding::setURL(const std::string& url)
{
    pointTo(url);
    close();
}

void HttpBinding::pointTo(const std::string& url)
{
    if (url.empty()) {
        requestUrl_.clear();
        secure_ = false;
    } else {
        Target target = split(url);
        requestUrl_ = std::move(target.url);
        secure_ = target.secure;
    }
    url_ = url;
}

void HttpBinding::close()
{
    if (curl_)
        curlLibrary().easy_cleanup(curlOf(curl_));
    curl_ = nullptr;
    setup_.reset();
}

void* HttpBinding::handle()
{
    if (!curl_) {
        if (!NetworkAvailable())
            throw SilentAbort();
        curl_ = curlLibrary().easy_init();
        if (!curl_)
            fail(msg::format(msg::TransportFailure, {"Out of memory", url_, soapActionForMessages()}));
    }
    return curl_;
}

std::string HttpBinding::soapActionHeader() const
{
    if (soapAction_ == "\"\"")
        return "SOAPAction: \"\"";
    if (!soapAction_.empty())
        return "SOAPAction: \"" + soapAction_ + "\"";
    // A header list entry ending in ";" makes libcurl send the name with no value.
    return InvokeOptions.contains(TWebServiceInvokeOption::soNoValueForEmptySOAPAction) ? "SOAPAction;"
                                                                                         : "SOAPAction: \"\"";
}

std::string HttpBinding::soapActionForMessages() const
{
    if (soapAction_.empty() && !InvokeOptions.contains(TWebServiceInvokeOption::soNoValueForEmptySOAPAction))
        return "\"\"";
    return soapAction_;
}

void HttpBinding::fail(const std::string& message, int status)
{
    close();
    throw TransportError(message, status);
}

void HttpBinding::configure(const Target& target, bool post, int challenge, const Credentials& credentials)
{
    const CurlLibrary& api = curlLibrary();
    CURL* c = curlOf(handle());
    auto setup = std::make_unique<Setup>(Setup{{target, post, soapAction_, *this, static_cast<bool>(Hooks.trace),
                                                static_cast<bool>(Hooks.abandon)},
                                               !credentials.userName.empty() || !credentials.password.empty()});
    const HttpSettings& settings = setup->configuration.settings;
    Exchange* x = exchange_.get();
    // Resetting keeps the handle's live connection for reuse.
    api.easy_reset(c);
    api.easy_setopt(c, CURLOPT_URL, target.url.c_str());
    api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    api.easy_setopt(c, CURLOPT_USERAGENT, settings.Agent.c_str());
    api.easy_setopt(c, CURLOPT_ERRORBUFFER, x->error);
    api.easy_setopt(c, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
    api.easy_setopt(c, CURLOPT_HEADERDATA, x);
    api.easy_setopt(c, CURLOPT_WRITEFUNCTION, &Exchange::onBody);
    api.easy_setopt(c, CURLOPT_WRITEDATA, x);
    // libcurl calls the progress function on every turn of its loop: only for a caller that may give up.
    if (setup->configuration.abandonable) {
        api.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        api.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Exchange::onProgress);
        api.easy_setopt(c, CURLOPT_XFERINFODATA, x);
    }
    if (setup->configuration.traced) {
        api.easy_setopt(c, CURLOPT_VERBOSE, 1L);
        api.easy_setopt(c, CURLOPT_DEBUGFUNCTION, &Exchange::onDebug);
        api.easy_setopt(c, CURLOPT_DEBUGDATA, x);
    }

    // Redirects as a desktop client follows them: a bounded number, never from https down to http.
    api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, target.secure ? "https" : "http,https");
    // 301 and 302 post the message again unchanged, as 307 and 308 always do; 303 is refused (see header()).
    api.easy_setopt(c, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_301 | CURL_REDIR_POST_302));

    // Without these libcurl would wait for ever on a server that accepts and then stays silent.
    api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                    static_cast<long>(settings.ConnectTimeout ? settings.ConnectTimeout : DefaultConnectTimeoutMs));
    const int stall = settings.ReceiveTimeout ? settings.ReceiveTimeout : DefaultReceiveTimeoutMs;
    api.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>((stall + 999) / 1000));
    api.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.MaxTime));

    // Certificates are validated against the system's store, whatever
    // soIgnoreInvalidCerts holds, unless the caller explicitly accepts any.
    api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, settings.AcceptAnyCertificate ? 0L : 1L);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, settings.AcceptAnyCertificate ? 0L : 2L);
    if (!settings.CaFile.empty()) {
        // Given as a file, the CA file would replace the system's bundle; as
        // one blob with that bundle it is trusted beside it.
        std::string trusted = systemCertificates() + "\n";
        try {
            trusted += readRegularFile(settings.CaFile, MaxCaFileSize);
        } catch (const FileUnreadable& e) {
            fail(msg::format(msg::TransportFailure, {msg::format(msg::CannotReadCaFile, {settings.CaFile}) + ": " +
                                                         e.what(), target.url, soapActionForMessages()}));
        } catch (const FileTooLong&) {
            fail(msg::format(msg::TransportFailure,
                             {msg::format(msg::CannotReadCaFile, {settings.CaFile}) + ": it is longer than 16 MiB",
                              target.url, soapActionForMessages()}));
        }
        curl_blob blob{const_cast<char*>(trusted.data()), trusted.size(), CURL_BLOB_COPY};
        api.easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    } else if (const std::string bundle = systemCertificateFile(); !bundle.empty()) {
        // The same bundle as beside a CA file, also where SSL_CERT_FILE names another.
        api.easy_setopt(c, CURLOPT_CAINFO, bundle.c_str());
    }
    // The system's bundle stays in force beside a folder of one's own. Schannel takes no
    // folder: ignored, the folder's authorities would be missing without a word.
    if (!settings.CaPath.empty() && api.easy_setopt(c, CURLOPT_CAPATH, settings.CaPath.c_str()) != CURLE_OK)
        fail(msg::format(msg::TransportFailure,
                         {msg::format(msg::CaFolderUnsupported, {settings.CaPath}), target.url, soapActionForMessages()}));
    if (!settings.ClientCertificate.empty()) {
        api.easy_setopt(c, CURLOPT_SSLCERT, settings.ClientCertificate.c_str());
        api.easy_setopt(c, CURLOPT_SSLCERTTYPE, isPkcs12(settings.ClientCertificate) ? "P12" : "PEM");
        if (!settings.ClientKey.empty())
            api.easy_setopt(c, CURLOPT_SSLKEY, settings.ClientKey.c_str());
        if (!settings.KeyPassphrase.empty())
            api.easy_setopt(c, CURLOPT_KEYPASSWD, settings.KeyPassphrase.c_str());
    }

    if (!settings.Proxy.empty()) {
        api.easy_setopt(c, CURLOPT_PROXY, settings.Proxy.c_str());
        api.easy_setopt(c, CURLOPT_NOPROXY, settings.ProxyByPass.c_str());
    }
    if (settings.UseNetrc) {
        api.easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
        if (!settings.NetrcFile.empty())
            api.easy_setopt(c, CURLOPT_NETRC_FILE, settings.NetrcFile.c_str());
    }
    // Credentials go to their own origin only: not, say, to an endpoint that a downloaded WSDL names.
    if (!settings.UserName.empty() &&
        (settings.CredentialsOrigin.empty() || originOf(target.url) == settings.CredentialsOrigin)) {
        api.easy_setopt(c, CURLOPT_USERNAME, settings.UserName.c_str());
        api.easy_setopt(c, CURLOPT_PASSWORD, settings.Password.c_str());
        api.easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }
    if (setup->challenged) {
        const bool forProxy = challenge == 407;
        api.easy_setopt(c, forProxy ? CURLOPT_PROXYUSERNAME : CURLOPT_USERNAME, credentials.userName.c_str());
        api.easy_setopt(c, forProxy ? CURLOPT_PROXYPASSWORD : CURLOPT_PASSWORD, credentials.password.c_str());
        api.easy_setopt(c, forProxy ? CURLOPT_PROXYAUTH : CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }

    curl_slist*& headers = setup->headers;
    if (post) {
        if (!settings.InvokeOptions.contains(TWebServiceInvokeOption::soNoSOAPActionHeader))
            headers = api.slist_append(headers, soapActionHeader().c_str());
        headers = api.slist_append(headers, settings.UseUTF8InHeader ? "Content-Type: text/xml; charset=\"utf-8\""
                                                             : "Content-Type: text/xml");
        headers = api.slist_append(headers, "Accept:");
        headers = api.slist_append(headers, "Expect:");
        api.easy_setopt(c, CURLOPT_POST, 1L);
        // Longer bodies are read in pieces (see offerBody()).
        api.easy_setopt(c, CURLOPT_READFUNCTION, &Exchange::readBody);
        api.easy_setopt(c, CURLOPT_READDATA, x);
        api.easy_setopt(c, CURLOPT_SEEKFUNCTION, &Exchange::seekBody);
        api.easy_setopt(c, CURLOPT_SEEKDATA, x);
    } else {
        headers = api.slist_append(headers, "Accept: */*");
        api.easy_setopt(c, CURLOPT_HTTPGET, 1L);
        api.easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    }
    api.easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    // The handle now points at the new list; the previous one goes with its setup.
    setup_ = std::move(setup);
}

void HttpBinding::offerBody()
{
    const CurlLibrary& api = curlLibrary();
    const Exchange& x = *exchange_;
    CURL* c = curlOf(curl_);
    // Always a declared Content-Length: without it libcurl would switch to chunked encoding.
    api.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(x.body.size()));
    // A short body goes out in one send straight from the caller's message;
    // without it libcurl asks readBody() for pieces.
    api.easy_setopt(c, CURLOPT_POSTFIELDS, x.body.size() <= SingleSendLimit ? x.body.data() : nullptr);
}

void HttpBinding::perform(const Target& target, const std::string& url)
{
    beginExchange();
    attempt(target);
    while (!attemptEnded(target, curlLibrary().easy_perform(curlOf(curl_)), url)) {
    }
}

void HttpBinding::beginExchange()
{
    Exchange& x = *exchange_;
    wipe(x.credentials.password);
    x.credentials = {};
    x.challenge = 0;
    answerStatus_ = 0;
}

void HttpBinding::attempt(const Target& target)
{
    const Exchange& x = *exchange_;
    if (x.challenge || !setup_ || !setup_->serves(target, x.post, soapAction_, *this, Hooks))
        configure(target, x.post, x.challenge, x.credentials);
    if (x.post)
        offerBody();
}

bool HttpBinding::attemptEnded(const Target& target, int result, const std::string& url)
{
    const CurlLibrary& api = curlLibrary();
    Exchange& x = *exchange_;
    const auto rc = static_cast<CURLcode>(result);
    if (rc != CURLE_OK) {
        wipe(x.credentials.password);
        if (x.failure) {
            close();
            std::rethrow_exception(x.failure);
        }
        if (x.abandoned) {
            close();
            throw SilentAbort();
        }
        if (x.tooLarge)
            fail(msg::format(msg::TransportFailure,
                             {msg::format(msg::AnswerTooLarge, {std::to_string(MaxAnswerSize)}), url,
                              soapActionForMessages()}));
        if (x.refusedRedirect)
            fail(msg::format(msg::TransportFailure, {msg::format(msg::RedirectDropsMessage, {x.head.location}), url,
                                                     soapActionForMessages()}),
                 303);
        const std::string reason(trimmedLine(x.error[0] ? x.error : api.easy_strerror(rc)));
        fail(msg::format(msg::TransportFailure, {reason, url, soapActionForMessages()}));
    }
    long status = 0;
    api.easy_getinfo(curlOf(curl_), CURLINFO_RESPONSE_CODE, &status);
    answerStatus_ = static_cast<int>(status);
    if (x.post && x.body.size() <= SingleSendLimit && Hooks.afterPiecePosted)
        Hooks.afterPiecePosted(x.body.size());

    const ScreeningOutcome outcome =
        Screening ? Screening->screen(static_cast<int>(status), url, x.credentials) : ScreeningOutcome::Success;
    if (outcome == ScreeningOutcome::Cancel) {
        wipe(x.credentials.password);
        close();
        throw SilentAbort();
    }
    // A body sent in pieces cannot be sent again: there only a cancel acts.
    if (outcome == ScreeningOutcome::Retry && x.body.size() <= SingleSendLimit) {
        x.challenge = static_cast<int>(status);
        x.begin(x.post, x.body, *x.answer, MaxAnswerSize);
        attempt(target);
        return false;
    }
    wipe(x.credentials.password);

    char* effective = nullptr;
    api.easy_getinfo(curlOf(curl_), CURLINFO_EFFECTIVE_URL, &effective);
    answerUrl_ = effective ? effective : url;
    if (contentType_ != x.head.contentType) {
        contentType_ = x.head.contentType;
        mimeBoundary_ = mimeBoundaryOf(contentType_);
    }
    if (status >= 300 && status != 500)
        fail(msg::format(msg::HttpStatus, {x.head.reason, std::to_string(status), url}), static_cast<int>(status));
    if (x.post && (equalsIgnoringCase(contentType_, "text/plain") || equalsIgnoringCase(contentType_, "text/html")))
        fail(msg::format(msg::InvalidContentType, {contentType_}));
    return true;
}

void HttpBinding::Execute(std::string_view request, std::string& answer)
{
    beginPost(request, answer);
    perform({requestUrl_, secure_}, url_);
}

void HttpBinding::beginPost(std::string_view request, std::string& answer)
{
    if (url_.empty())
        fail(std::string(msg::NoWsdlOrUrl));
    exchange_->hooks = &Hooks;
    exchange_->begin(true, request, answer, MaxAnswerSize);
    if (Hooks.beforePost)
        Hooks.beforePost(url_, request.size());
}

void* HttpBinding::startPost(std::string_view request, std::string& answer)
{
    beginPost(request, answer);
    beginExchange();
    attempt({requestUrl_, secure_});
    return curl_;
}

bool HttpBinding::endPost(int result)
{
    return attemptEnded({requestUrl_, secure_}, result, url_);
}

std::string HttpBinding::Get(const std::string& url)
{
    if (url.empty())
        fail(std::string(msg::NoGetUrl));
    const Target target = split(url);
    std::string answer;
    exchange_->hooks = &Hooks;
    exchange_->begin(false, {}, answer, MaxAnswerSize);
    try {
        perform(target, url);
    } catch (...) {
        close();
        throw;
    }
    close();
    return answer;
}

} // namespace soap
