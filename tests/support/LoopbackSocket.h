// A TCP socket on 127.0.0.1, for the tests' raw servers: what they need of
// the system's sockets, and nothing of how each system names it.
#pragma once

#include <cstddef>
#include <string_view>

class LoopbackSocket {
public:
    // A listening socket at a free port.
    static LoopbackSocket listen();
    // A socket that holds a free port without listening: a connection to the
    // port is refused for as long as it lives, and no other program takes the port.
    static LoopbackSocket refusing();
    // A connection to `port` of 127.0.0.1; not valid when none could be made.
    static LoopbackSocket connect(int port);

    LoopbackSocket(LoopbackSocket&& other) noexcept : handle_(other.handle_), port_(other.port_)
    {
        other.handle_ = Invalid;
    }
    LoopbackSocket& operator=(LoopbackSocket&&) = delete;
    ~LoopbackSocket();

    int port() const { return port_; }
    bool valid() const { return handle_ != Invalid; }
    // Whether there is something to read (or a connection to take) within `milliseconds`.
    bool readable(int milliseconds) const;
    // The next connection; not valid when there was none.
    LoopbackSocket accept() const;
    // Bytes read, 0 at the end, less on an error.
    long receive(char* buffer, std::size_t size) const;
    // Without a signal when the peer is gone; false when not all could be sent.
    bool send(std::string_view bytes) const;

private:
    using Handle = unsigned long long;   // wide enough for a descriptor and a Winsock SOCKET
    static constexpr Handle Invalid = ~Handle{0};
    explicit LoopbackSocket(Handle handle, int port = 0) : handle_(handle), port_(port) {}
    static LoopbackSocket bound(bool listening);

    Handle handle_;
    int port_;
};
