/*
 * Gives tests TCP sockets on the loopback address, each closed by the object that holds it.
 * bound() takes a port the system picks, connect() reaches a given port, and accept() turns a
 * waiting connection into another object. A failed connect or accept yields an object with the
 * Invalid handle instead of an exception.
 */
#include "support/LoopbackSocket.h"

#include <winsock2.h>

namespace {

SOCKET socketOf(unsigned long long handle)
{
    return static_cast<SOCKET>(handle);
}

void startWinsock()
{
    // A static local is initialised once, even with several threads, so each maker of sockets can
    // call this first.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

} // namespace

LoopbackSocket LoopbackSocket::listen()
{
    return bound(true);
}

// The port is held but not listened on, so connecting to it is refused while the object lives.
LoopbackSocket LoopbackSocket::refusing()
{
    return bound(false);
}

LoopbackSocket LoopbackSocket::bound(bool listening)
{
    startWinsock();
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which asks the system for a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (listening)
        ::listen(socket, 8);
    // Reads the address back, since only now is the chosen port known.
    int length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return LoopbackSocket(static_cast<Handle>(socket), ntohs(address.sin_port));
}

LoopbackSocket LoopbackSocket::connect(int port)
{
    startWinsock();
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::closesocket(socket);
        return LoopbackSocket(Invalid);
    }
    return LoopbackSocket(static_cast<Handle>(socket), port);
}

LoopbackSocket::~LoopbackSocket()
{
    if (valid())
        ::closesocket(socketOf(handle_));
}

bool LoopbackSocket::readable(int milliseconds) const
{
    WSAPOLLFD p{socketOf(handle_), POLLRDNORM, 0};
    // A timeout (0) and a failure (negative) both give false. On a listening socket, true means a
    // connection waits.
    return ::WSAPoll(&p, 1, milliseconds) > 0;
}

LoopbackSocket LoopbackSocket::accept() const
{
    // Blocks until a connection comes; readable() can bound the wait beforehand.
    const SOCKET connection = ::accept(socketOf(handle_), nullptr, nullptr);
    return LoopbackSocket(connection == INVALID_SOCKET ? Invalid : static_cast<Handle>(connection));
}

long LoopbackSocket::receive(char* buffer, std::size_t size) const
{
    // Gives 0 once the peer has closed its side and a negative value on failure.
    return ::recv(socketOf(handle_), buffer, static_cast<int>(size), 0);
}

bool LoopbackSocket::send(std::string_view bytes) const
{
    // A partial send counts as failure.
    return ::send(socketOf(handle_), bytes.data(), static_cast<int>(bytes.size()), 0) == static_cast<int>(bytes.size());
}
