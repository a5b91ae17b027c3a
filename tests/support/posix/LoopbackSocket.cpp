/*
 * Wraps TCP sockets on the IPv4 loopback address, with each object closing its descriptor when it
 * goes. Listening and refusing sockets are both made by bound(), which lets the system choose the
 * port; connect() and accept() give the connected ones, or an invalid object on failure.
 */
#include "support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int fd(unsigned long long handle)
{
    return static_cast<int>(handle);
}

} // namespace

LoopbackSocket LoopbackSocket::listen()
{
    return bound(true);
}

LoopbackSocket LoopbackSocket::refusing()
{
    return bound(false);
}

// The port is left at zero, so the system picks a free one and getsockname() reads back which.
// Without the listen call the port stays taken but connections to it are refused.
LoopbackSocket LoopbackSocket::bound(bool listening)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (listening)
        ::listen(socket, 8);
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return LoopbackSocket(static_cast<Handle>(socket), ntohs(address.sin_port));
}

LoopbackSocket LoopbackSocket::connect(int port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return LoopbackSocket(Invalid);
    }
    return LoopbackSocket(static_cast<Handle>(socket), port);
}

LoopbackSocket::~LoopbackSocket()
{
    if (valid())
        ::close(fd(handle_));
}

// On a listening socket this means a connection is waiting. A hang-up counts as readable too; a
// timeout or a failed poll gives false.
bool LoopbackSocket::readable(int milliseconds) const
{
    pollfd p{fd(handle_), POLLIN, 0};
    return ::poll(&p, 1, milliseconds) > 0;
}

LoopbackSocket LoopbackSocket::accept() const
{
    const int connection = ::accept(fd(handle_), nullptr, nullptr);
    return LoopbackSocket(connection < 0 ? Invalid : static_cast<Handle>(connection));
}

// Gives 0 once the peer has closed its side and -1 on an error.
long LoopbackSocket::receive(char* buffer, std::size_t size) const
{
    return static_cast<long>(::recv(fd(handle_), buffer, size, 0));
}

bool LoopbackSocket::send(std::string_view bytes) const
{
    // MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE that would end the
    // process; a partial send is false as well.
    return ::send(fd(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}
