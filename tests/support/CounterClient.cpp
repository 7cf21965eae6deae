#include "support/CounterClient.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

int tcpSocket()
{
    // Not SOCK_CLOEXEC: macOS has no such flag.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // A child process would otherwise inherit the socket and keep the connection open after this
    // process has closed its own copy.
    if (fd >= 0)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

namespace {
sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}
}  // namespace

int connectLoopback(std::uint16_t port)
{
    const int fd = tcpSocket();
    if (fd < 0)
        return -1;
    const sockaddr_in address = loopback(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::optional<std::string> readToEnd(int fd, int timeoutMs)
{
    std::string bytes;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The timeout starts anew for each chunk, so it limits silence, not the whole read: a peer
        // sending one byte a second stays within 30000 ms for as long as it likes.
        if (poll(&p, 1, timeoutMs) <= 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0)
            return bytes;
        if (n < 0)
            return std::nullopt;
        bytes.append(buffer, size_t(n));
    }
}

std::optional<CounterReply> fetchCount(std::uint16_t port, const std::string& request, int timeoutMs)
{
    const int fd = connectLoopback(port);
    if (fd < 0)
        return std::nullopt;
    CounterReply reply;
    sockaddr_in self{};
    socklen_t length = sizeof self;
    // connect has already fixed the local port, so it can be read before anything is sent.
    getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length);
    reply.clientPort = ntohs(self.sin_port);
    if (!request.empty() && send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
        close(fd);
        return std::nullopt;
    }
    auto bytes = readToEnd(fd, timeoutMs);
    close(fd);
    if (!bytes)
        return std::nullopt;
    reply.bytes = std::move(*bytes);
    return reply;
}

std::uint16_t freeLoopbackPort()
{
    const int fd = tcpSocket();
    // Port 0 lets bind choose an unused port, which getsockname then reports.
    sockaddr_in address = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

bool isLocalAddress(const char* address)
{
    sockaddr_in socketAddress = loopback(0);
    if (inet_pton(AF_INET, address, &socketAddress.sin_addr) != 1)
        return false;
    const int fd = tcpSocket();
    // With port 0 no port already in use can make the bind fail, so the outcome turns on the
    // address.
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress) == 0;
    if (fd >= 0)
        close(fd);
    return bound;
}

int openDescriptorCount()
{
    int count = 0;
    // The process's own descriptors: on Linux a link to /proc/self/fd, on
    // macOS the descriptor file system (there is no /proc).
    DIR* dir = opendir("/dev/fd");
    if (!dir)
        return -1;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count - 1;  // the listing's own descriptor
}

}  // namespace testing_support
