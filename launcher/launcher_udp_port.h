/* Local UDP ports for the launcher's netplay screens: whether a port can
 * be bound on all IPv4 interfaces (bound and closed at once; nothing
 * listens), the first free port of a range, and the port part of endpoint
 * texts "host:port". A probe is a snapshot: another program may take the
 * port before the real bind. Launcher main thread. */
#ifndef PSX_LAUNCHER_UDP_PORT_H
#define PSX_LAUNCHER_UDP_PORT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { LAUNCHER_DEFAULT_PORT = 7777, LAUNCHER_PORT_TRIES = 32, LAUNCHER_GUEST_FIRST = 7778, LAUNCHER_GUEST_LAST = 7809 };

/* BSD sockets need no start-up: 1 (already started), kept for the
 * callers that ask. */
int lng_net_startup(void);
/* 1 when a UDP socket binds to 0.0.0.0:port; 0 outside 1..65535 or when
 * no socket can be made. */
int launcher_udp_port_available(int port);
/* The first bindable port of start, start + 1, ... trying count ports (32
 * when count <= 0), never past 65535; start outside 1..65535 means 7777.
 * -1 when none is free. */
int launcher_udp_find_free_port(int start, int count);
/* "0.0.0.0:N" for the first bindable port of 7778..7809: 0, or -1 when
 * none is free, buf is null, size is 15 or less or the text does not fit. */
int launcher_udp_prepare_guest_bind(char *buf, size_t size);
/* The port after the last ':' when it is 1..65535, else 7777. */
int launcher_endpoint_port(const char *text);
/* Rewrites text as "host:port" with the host part before the last ':'
 * (the whole text without one; at most 63 bytes; empty means 0.0.0.0).
 * 0, or -1 for a null text, size 3 or less, a port outside 1..65535 or a
 * result that does not fit (text unchanged). */
int launcher_endpoint_set_port(char *text, size_t size, int port);

#ifdef __cplusplus
}
#endif

#endif
