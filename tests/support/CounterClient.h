#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace testing_support {

// A counter client over a real socket on 127.0.0.1: connects, sends `request`
// (if any), and reads until end of stream. Nothing when the connection cannot
// be made or breaks; a read that stalls for timeoutMs counts as broken.
struct CounterReply {
    std::string bytes;
    std::uint16_t clientPort = 0;  // the client's own port, as the server sees it
};
std::optional<CounterReply> fetchCount(std::uint16_t port, const std::string& request = {}, int timeoutMs = 30000);

// A connected socket on 127.0.0.1 (-1 on failure), for tests that misbehave.
int connectLoopback(std::uint16_t port);
// Reads until end of stream; nothing on error or a stall of timeoutMs.
std::optional<std::string> readToEnd(int fd, int timeoutMs = 30000);

// A free TCP port on 127.0.0.1 at the moment of asking.
std::uint16_t freeLoopbackPort();

// How many descriptors this process has open (/dev/fd).
int openDescriptorCount();

// A TCP socket closed on exec (-1 on failure).
int tcpSocket();

// Whether a socket can be bound to this IPv4 address here: on Linux every
// address of 127.0.0.0/8, on macOS 127.0.0.1 and the aliases given to lo0.
bool isLocalAddress(const char* address);

}  // namespace testing_support
