// A listener on a loopback port that speaks just enough of the PostgreSQL
// protocol to ask a client for its password in clear text, as a hostile
// server would: it reads the startup packet (declining TLS and GSS
// encryption), answers AuthenticationCleartextPassword and notes whether a
// PasswordMessage comes back. It never keeps what was sent.
//
// Listens on 127.0.0.1 and a port the kernel picks, or on the IPv4 address
// and port given as its two arguments (another loopback address and the
// port of a real server there, which a client sent astray would reach).
// Prints "port N" once listening. Each line "tally" on standard input is
// answered with "connections C passwords P"; the end of standard input ends
// it.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int waitMs = 5000;
constexpr std::uint32_t protocol3 = 196608;
constexpr std::uint32_t sslRequest = 80877103;
constexpr std::uint32_t gssRequest = 80877104;

int connections = 0;
int passwords = 0;

// Reads exactly size bytes, or fails after waitMs of silence.
bool readExactly(int fd, void* buffer, size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, waitMs) <= 0)
            return false;
        const ssize_t got = ::read(fd, bytes, size);
        if (got <= 0)
            return false;
        bytes += got;
        size -= size_t(got);
    }
    return true;
}

bool writeAll(int fd, const void* data, size_t size) {
    return ::send(fd, data, size, MSG_NOSIGNAL) == ssize_t(size);
}

std::uint32_t bigEndian(const unsigned char* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return ntohl(value);
}

// One client: its startup packet, the cleartext request, its answer.
void serve(int fd) {
    for (;;) {
        unsigned char header[8];
        if (!readExactly(fd, header, sizeof header))
            return;
        const std::uint32_t length = bigEndian(header);
        const std::uint32_t code = bigEndian(header + 4);
        if (length < 8 || length > 10000)
            return;
        std::string rest(length - 8, '\0');
        if (!rest.empty() && !readExactly(fd, rest.data(), rest.size()))
            return;
        if (code == sslRequest || code == gssRequest) {
            if (!writeAll(fd, "N", 1))
                return;
            continue;
        }
        if (code != protocol3)
            return;
        break;
    }
    const unsigned char cleartext[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};
    if (!writeAll(fd, cleartext, sizeof cleartext))
        return;
    unsigned char type = 0;
    if (readExactly(fd, &type, 1) && type == 'p')
        ++passwords;
}

void acceptOne(int listener) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0)
        return;
    ++connections;
    serve(fd);
    ::close(fd);
}

// Every connection already made is served before a tally is given.
void acceptWaiting(int listener) {
    pollfd ready{listener, POLLIN, 0};
    while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN))
        acceptOne(listener);
}

} // namespace

int main(int argc, char** argv) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (argc == 3) {
        if (::inet_pton(AF_INET, argv[1], &address.sin_addr) != 1) {
            std::fprintf(stderr, "cleartextserver: not an IPv4 address: %s\n", argv[1]);
            return 1;
        }
        address.sin_port = htons(std::uint16_t(std::atoi(argv[2])));
    }
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "cleartextserver: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("port %d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    std::string input;
    for (;;) {
        pollfd ready[2] = {{listener, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0 && errno != EINTR)
            return 1;
        if (ready[0].revents & POLLIN)
            acceptOne(listener);
        if (!(ready[1].revents & (POLLIN | POLLHUP)))
            continue;
        char chunk[256];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0)
            return 0;
        input.append(chunk, size_t(got));
        for (size_t end = input.find('\n'); end != std::string::npos; end = input.find('\n')) {
            const std::string line = input.substr(0, end);
            input.erase(0, end + 1);
            if (line == "tally") {
                acceptWaiting(listener);
                std::printf("connections %d passwords %d\n", connections, passwords);
                std::fflush(stdout);
            }
        }
    }
}
