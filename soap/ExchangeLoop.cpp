/*
 * Runs several SOAP posts side by side through libcurl's multi interface, on the thread that calls
 * run(). libcurl tells the callbacks which sockets to watch and when its next timeout is due;
 * run() waits for either and hands the event back to libcurl. A finished transfer leaves the multi
 * handle and is judged by its binding, which may ready it for another attempt. Otherwise its
 * completion is queued in ended_ and called from run(), not from post() or a libcurl callback.
 */
#include "soap/ExchangeLoop.h"

#include "internal/CurlLibrary.h"
#include "internal/SocketWatch.h"
#include "soap/Errors.h"
#include "soap/HttpBinding.h"
#include "soap/Messages.h"

namespace soap {

namespace {

CURLM* multiOf(void* handle) { return static_cast<CURLM*>(handle); }

} // namespace

struct ExchangeLoop::Callbacks {
    static int onSocket(CURL*, curl_socket_t socket, int what, void* self, void*) noexcept
    {
        // An exception must not unwind through libcurl's C frames, so a failed watch becomes -1,
        // which libcurl takes as an error.
        try {
            static_cast<ExchangeLoop*>(self)->watch_->watch(static_cast<std::uintptr_t>(socket),
                                                            what == CURL_POLL_IN || what == CURL_POLL_INOUT,
                                                            what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
            return 0;
        } catch (...) {
            return -1;
        }
    }

    static int onTimer(CURLM*, long milliseconds, void* self) noexcept
    {
        // Only notes the deadline; run() acts on it. A value of 200 means 200 ms from now, while
        // -1 means that libcurl wants no timer.
        static_cast<ExchangeLoop*>(self)->curlDue_ =
            milliseconds < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(milliseconds);
        return 0;
    }
};

ExchangeLoop::ExchangeLoop() : watch_(std::make_unique<SocketWatch>())
{
    const CurlLibrary& api = curlLibrary();
    multi_ = api.multi_init();
    if (!multi_)
        throw TransportError(msg::format(msg::HttpLibraryMissing, {"curl_multi_init failed"}));
    api.multi_setopt(multiOf(multi_), CURLMOPT_SOCKETFUNCTION, &Callbacks::onSocket);
    api.multi_setopt(multiOf(multi_), CURLMOPT_SOCKETDATA, this);
    api.multi_setopt(multiOf(multi_), CURLMOPT_TIMERFUNCTION, &Callbacks::onTimer);
    api.multi_setopt(multiOf(multi_), CURLMOPT_TIMERDATA, this);
}

ExchangeLoop::~ExchangeLoop()
{
    // The easy handles have to leave the multi handle before it is cleaned up.
    abandonAll();
    curlLibrary().multi_cleanup(multiOf(multi_));
}

// A failure to start is queued, not thrown, and the next run() reports it through done. The
// request and answer buffers must stay in place until then, since the binding works on them
// directly.
void ExchangeLoop::post(HttpBinding& binding, std::string_view request, std::string& answer, Done done)
{
    try {
        CURL* easy = static_cast<CURL*>(binding.startPost(request, answer));
        const CURLMcode rc = curlLibrary().multi_add_handle(multiOf(multi_), easy);
        if (rc != CURLM_OK)
            throw TransportError(msg::format(msg::TransportFailure,
                                             {curlLibrary().multi_strerror(rc), binding.URL(), binding.soapAction()}));
        running_.emplace(easy, Running{&binding, std::move(done)});
    } catch (...) {
        ended_.push_back({std::move(done), std::current_exception()});
    }
}

void ExchangeLoop::act(std::uintptr_t socket, int events)
{
    int running = 0;
    curlLibrary().multi_socket_action(multiOf(multi_), static_cast<curl_socket_t>(socket), events, &running);
}

std::size_t ExchangeLoop::run(Clock::time_point until)
{
    for (;;) {
        if (!ended_.empty())
            return tellEnded();
        const auto now = Clock::now();
        if (curlDue_ <= now) {
            // Cleared before the call because libcurl may set a new timer during it, which
            // clearing afterwards would lose.
            curlDue_ = Clock::time_point::max();
            act(CURL_SOCKET_TIMEOUT, 0);
        } else if (now >= until || (running_.empty() && until == Clock::time_point::max())) {
            // Without an exchange under way only `until` can end a wait.
            return 0;
        } else {
            for (const SocketWatch::Ready& ready : watch_->wait(std::min(until, curlDue_)))
                act(ready.socket, (ready.in ? CURL_CSELECT_IN : 0) | (ready.out ? CURL_CSELECT_OUT : 0) |
                                      (ready.error ? CURL_CSELECT_ERR : 0));
        }
        collectEnded();
    }
}

void ExchangeLoop::collectEnded()
{
    const CurlLibrary& api = curlLibrary();
    int left = 0;
    while (CURLMsg* message = api.multi_info_read(multiOf(multi_), &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        // The message is no longer valid after this call, hence the copies above. The handle must
        // also be out before endPost(), which frees it on many failures.
        api.multi_remove_handle(multiOf(multi_), easy);
        const auto at = running_.find(easy);
        if (at == running_.end())
            continue;
        Running exchange = std::move(at->second);
        running_.erase(at);
        std::exception_ptr error;
        try {
            if (!exchange.binding->endPost(result)) {
                // Readied for another attempt (a screening handler's retry).
                api.multi_add_handle(multiOf(multi_), easy);
                running_.emplace(easy, std::move(exchange));
                continue;
            }
        } catch (...) {
            error = std::current_exception();
        }
        ended_.push_back({std::move(exchange.done), error});
    }
}

std::size_t ExchangeLoop::tellEnded()
{
    std::size_t told = 0;
    while (!ended_.empty()) {
        // Taken off the queue before the call, so that a completion may post again and one that
        // throws is not called twice.
        Ended ended = std::move(ended_.front());
        ended_.pop_front();
        ++told;
        ended.done(ended.error);
    }
    return told;
}

void ExchangeLoop::abandonAll()
{
    // Completions of exchanges dropped here are not called, whether still running or already
    // queued.
    for (auto& [easy, exchange] : running_) {
        curlLibrary().multi_remove_handle(multiOf(multi_), static_cast<CURL*>(easy));
        exchange.binding->close();
    }
    running_.clear();
    ended_.clear();
}

} // namespace soap
