#include "DemoServer.h"

#include "Lifetime.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

thread_local bool closeAfterThisAnswer = false;
thread_local bool closeWithoutThisAnswer = false;

// The text of an address the system gives for a socket.
void addressOf(const sockaddr_storage& address, std::string& ip, int& port)
{
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

// One client's connection as the library reads and writes it: every wait
// bounded by the request's or the answer's time, and broken off when the
// server stops. What arrives is read through a buffer: the library takes a
// request's head one byte at a time, which unbuffered would be a wait and a
// receive for every byte.
class Connection final : public httplib::Stream {
public:
    Connection(socket_t sock, const std::atomic<bool>& stopping) : sock_(sock), stopping_(stopping) {}

    // Waits for the first byte of the next request; its time starts then.
    bool nextRequest()
    {
        if (buffered() == 0 && !waitFor(false, Clock::now() + DemoServer::IdleTime))
            return false;
        deadline_ = Clock::now() + DemoServer::RequestTime;
        return true;
    }

    // Ends a connection whose request was not read whole: the client may
    // still be sending it, and closing now would reset the connection and
    // lose the answer. What it sends within `time` is read and dropped.
    void drain(std::chrono::milliseconds time)
    {
        demo::endSending(static_cast<std::uintptr_t>(sock_));
        taken_ = filled_ = 0;
        const auto until = Clock::now() + time;
        char buffer[65536];
        while (waitFor(false, until) && httplib::detail::read_socket(sock_, buffer, sizeof buffer, 0) > 0) {
        }
    }

    bool is_readable() const override { return buffered() > 0 || waitFor(false, deadline_); }
    bool is_writable() const override { return waitFor(true, Clock::now() + DemoServer::AnswerTime); }

    ssize_t read(char* bytes, size_t size) override
    {
        if (buffered() == 0) {
            if (!is_readable())
                return -1;
            // A read as large as the caller's goes straight to it.
            if (size >= sizeof buffer_)
                return httplib::detail::read_socket(sock_, bytes, size, 0);
            const ssize_t got = httplib::detail::read_socket(sock_, buffer_, sizeof buffer_, 0);
            if (got <= 0)
                return got;
            taken_ = 0;
            filled_ = static_cast<std::size_t>(got);
        }
        const std::size_t given = std::min(size, buffered());
        std::memcpy(bytes, buffer_ + taken_, given);
        taken_ += given;
        return static_cast<ssize_t>(given);
    }
    ssize_t write(const char* bytes, size_t size) override
    {
        if (closeWithoutThisAnswer || !is_writable())
            return -1;
        return httplib::detail::send_socket(sock_, bytes, size, 0);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            addressOf(address, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            addressOf(address, ip, port);
    }
    socket_t socket() const override { return sock_; }

private:
    std::size_t buffered() const { return filled_ - taken_; }

    // Whether the socket is ready before `until`, waiting in short slices
    // so that a stop is seen; an error counts as ready, for the read or
    // write to report.
    bool waitFor(bool writing, Clock::time_point until) const
    {
        constexpr auto Slice = std::chrono::milliseconds(100);
        for (;;) {
            if (stopping_)
                return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0)
                return false;
            if (demo::socketReady(static_cast<std::uintptr_t>(sock_), writing,
                                  static_cast<int>(std::min(left, Slice).count())))
                return true;
        }
    }

    socket_t sock_;
    const std::atomic<bool>& stopping_;
    Clock::time_point deadline_ = Clock::now();
    char buffer_[16384];
    std::size_t taken_ = 0, filled_ = 0;
};

} // namespace

void DemoServer::deepenBacklog()
{
    // The library listens with a queue of 5: connections beyond it would be
    // dropped and tried again by the clients' systems seconds later. A second
    // listen on Linux sets the queue's length (the header-only build on
    // Windows takes it from CPPHTTPLIB_LISTEN_BACKLOG instead).
    ::listen(svr_sock_, Backlog);
}

void DemoServer::stopNow()
{
    stopping_ = true;
    stop();
}

void DemoServer::closeAfterAnswer()
{
    closeAfterThisAnswer = true;
}

void DemoServer::closeWithoutAnswer()
{
    closeWithoutThisAnswer = true;
}

bool DemoServer::waitUnlessStopping(std::chrono::milliseconds time) const
{
    // In slices, as a connection waits, so that a stop is seen within a tenth of a second.
    const auto until = Clock::now() + time;
    while (!stopping_) {
        const auto left = until - Clock::now();
        if (left <= Clock::duration::zero())
            return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(100)));
    }
    return false;
}

void DemoServer::logAnswers(httplib::Logger logger)
{
    set_logger([logger = std::move(logger)](const httplib::Request& request, const httplib::Response& response) {
        if (response.status == 400 || response.status == 408 || response.status == 413 || response.status == 414 ||
            response.status == 431)
            closeAfterAnswer();
        logger(request, response);
    });
}

bool DemoServer::process_and_close_socket(socket_t sock)
{
    Connection connection(sock, stopping_);
    bool served = true;
    for (std::size_t left = keep_alive_max_count_; left > 0 && served && connection.nextRequest(); --left) {
        bool clientCloses = false;
        closeAfterThisAnswer = false;
        closeWithoutThisAnswer = false;
        served = process_request(connection, left == 1, clientCloses, {}) && !clientCloses && !closeAfterThisAnswer &&
                 !closeWithoutThisAnswer;
        if (closeAfterThisAnswer)
            connection.drain(std::chrono::seconds(2));
    }
    httplib::detail::close_socket(sock);
    return served;
}
