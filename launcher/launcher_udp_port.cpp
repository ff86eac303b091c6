/*
 * Probes local UDP ports by binding a throwaway socket, and reads or rewrites the port at the end
 * of an endpoint text. The range search calls the single-port probe for each candidate, and the
 * guest bind text is built from that search. No state is kept between calls.
 */
#include "launcher/launcher_udp_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {

int lng_net_startup(void) { return 1; }

int launcher_udp_port_available(int port) {
    if (port < 1 || port > 65535) return 0;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return bound;
}

int launcher_udp_find_free_port(int start, int count) {
    if (start < 1 || start > 65535) start = LAUNCHER_DEFAULT_PORT;
    if (count <= 0) count = LAUNCHER_PORT_TRIES;
    // The second test ends the range at the last valid port: start 65530 with count 32 tries only
    // 65530..65535.
    for (int i = 0; i < count && start + i <= 65535; i++)
        if (launcher_udp_port_available(start + i)) return start + i;
    return -1;
}

int launcher_udp_prepare_guest_bind(char *buf, size_t size) {
    if (!buf || size <= 15) return -1;
    const int port = launcher_udp_find_free_port(LAUNCHER_GUEST_FIRST, LAUNCHER_GUEST_LAST - LAUNCHER_GUEST_FIRST + 1);
    if (port < 0) return -1;
    const int n = std::snprintf(buf, size, "0.0.0.0:%d", port);
    return n > 0 && size_t(n) < size ? 0 : -1;
}

int launcher_endpoint_port(const char *text) {
    const char *colon = text ? std::strrchr(text, ':') : nullptr;
    if (!colon || !colon[1]) return LAUNCHER_DEFAULT_PORT;
    char *end = nullptr;
    // Parsing stops at the first non-digit, so "host:80x" gives 80, while "host:x" and
    // "host:70000" give the default.
    const long v = std::strtol(colon + 1, &end, 10);
    return end != colon + 1 && v >= 1 && v <= 65535 ? int(v) : LAUNCHER_DEFAULT_PORT;
}

int launcher_endpoint_set_port(char *text, size_t size, int port) {
    if (!text || size <= 3 || port < 1 || port > 65535) return -1;
    const char *colon = std::strrchr(text, ':');
    size_t host_len = colon ? size_t(colon - text) : std::strlen(text);
    // With the host capped at 63 bytes, the longest result is 63 + 1 + 5 characters plus the
    // terminator, 70 bytes, which fits out.
    if (host_len > 63) host_len = 63;
    char host[64];
    std::memcpy(host, text, host_len);
    host[host_len] = '\0';
    char out[80];
    const int n = std::snprintf(out, sizeof out, "%s:%d", host_len ? host : "0.0.0.0", port);
    // The result is built apart from text, so a failure here returns before the caller's buffer is
    // touched.
    if (n < 0 || size_t(n) >= size) return -1;
    std::memcpy(text, out, size_t(n) + 1);
    return 0;
}

} // extern "C"
