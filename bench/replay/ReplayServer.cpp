// A server that answers every POST with one answer captured from the demo
// service, doing no SOAP work: a peer fast enough that a load generator
// beside it measures itself. One thread, epoll, keep-alive and pipelining.
//
//   replay_server PORT        serves until standard input ends; prints the port it listens on
//   replay_server --request   prints the request body it answers (for other tools to post)
//   replay_server --action    prints that request's SOAP action
#include "DemoService.h"
#include "support/GoldenRequest.h"

#include "service/TALUN_0602.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

std::string capturedAnswer()
{
    const std::string action = "\"" + TALUN_0602::DefaultSoapAction() + "\"";
    const demo::Reply reply = demo::submit(action, true, goldenRequest());
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
           std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
}

// The length of the first whole request in `bytes`, 0 when it is not whole yet.
std::size_t requestLength(std::string_view bytes)
{
    const std::size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string_view::npos)
        return 0;
    std::size_t body = 0;
    const std::string_view head = bytes.substr(0, headEnd);
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
        const std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
        if (line.size() > 15 && strncasecmp(line.data(), "content-length:", 15) == 0)
            body = std::strtoul(std::string(line.substr(15)).c_str(), nullptr, 10);
    }
    const std::size_t whole = headEnd + 4 + body;
    return bytes.size() >= whole ? whole : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--request") {
        std::fputs(goldenRequest().c_str(), stdout);
        return 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--action") {
        std::printf("\"%s\"\n", TALUN_0602::DefaultSoapAction().c_str());
        return 0;
    }
    if (argc != 2) {
        std::fputs("usage: replay_server PORT | --request | --action\n", stderr);
        return 2;
    }
    const std::string answer = capturedAnswer();

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1024) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("replay_server");
        return 1;
    }
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    const auto watch = [&](int fd) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
    };
    watch(listener);
    watch(STDIN_FILENO);
    std::unordered_map<int, std::string> pending;   // what each connection sent that is not answered yet
    char buffer[65536];
    epoll_event events[256];
    for (;;) {
        const int count = epoll_wait(epoll, events, 256, -1);
        for (int i = 0; i < count; ++i) {
            const int fd = events[i].data.fd;
            if (fd == STDIN_FILENO) {
                if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                    return 0;
            } else if (fd == listener) {
                for (int client; (client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
                    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    watch(client);
                    pending[client];
                }
            } else {
                const ssize_t got = read(fd, buffer, sizeof buffer);
                if (got <= 0) {
                    close(fd);
                    pending.erase(fd);
                    continue;
                }
                std::string& bytes = pending[fd];
                bytes.append(buffer, static_cast<std::size_t>(got));
                std::string out;
                std::size_t taken = 0;
                for (std::size_t whole; (whole = requestLength(std::string_view(bytes).substr(taken))) > 0;) {
                    taken += whole;
                    out += answer;
                }
                bytes.erase(0, taken);
                // The answers are far below a socket's buffer: a write takes them whole.
                if (!out.empty() && write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
                    close(fd);
                    pending.erase(fd);
                }
            }
        }
    }
}
