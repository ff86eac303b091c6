/*
 * Turns session facts into decisions and player-facing texts without keeping any state: results
 * depend on the arguments and constant tables alone. The BIOS functions form a chain: CRC texts
 * are parsed into offers, netplay_bios_settle picks one BIOS for the group, and
 * netplay_bios_describe_refusal explains a refusal from the same offers array. Text writers skip a
 * null or empty buffer and cut to its size. The transport choice and the hub mapping stand apart
 * from that chain and report failure as -1.
 */
#include "netplay/netplay_session_rules.h"

#include <cstdio>
#include <cstring>

namespace {

struct ExitReason {
    const char *id;
    const char *text;
};
// Ids are matched whole and with case, so a reason raised elsewhere needs exactly this spelling to
// get a text.
constexpr ExitReason kExitReasons[] = {
    {"netplay_boot_mismatch",
     "The match ended: the players' consoles started differently (different BIOS image or boot settings)."},
    {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
    {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
    {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
    {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
    {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
};

struct KnownBios {
    uint32_t crc;
    const char *name;
};
constexpr KnownBios kKnownBios[] = {
    {0x37157331u, "SCPH-1001"}, {0x8D8CB7E4u, "SCPH-5501"}, {0xD786F0B9u, "SCPH-5552"}, {0xFF3EEB8Cu, "SCPH-5500"}};

constexpr int kMaxSlots = 8;
// Also the size of the mapped array in psx_ice_hub_map_seats, whose argument check keeps seat
// indexes below it.
constexpr int kMaxSeats = 32;

// The bind text's host and port around its last colon; both empty when
// it has none or the host does not fit.
void split_bind(const char *bind, char (&host)[64], char (&port)[64]) {
    // Both are emptied first so that every early return leaves terminated strings for the messages
    // to print.
    host[0] = port[0] = '\0';
    // Splitting at the last colon keeps earlier ones in the host: "::1:7777" gives "::1" and
    // "7777".
    const char *colon = bind ? std::strrchr(bind, ':') : nullptr;
    if (!colon) return;
    const size_t n = size_t(colon - bind);
    // A host of 64 characters or more leaves no room for the terminator, so the split gives up
    // with both parts empty.
    if (n >= sizeof host) return;
    std::memcpy(host, bind, n);
    host[n] = '\0';
    // A bare port such as ":7777" is shown as listening on all interfaces.
    if (!n) std::strcpy(host, "0.0.0.0");
    std::snprintf(port, sizeof port, "%s", colon + 1);
}

// Bytes from 0x80 up fail whether char is signed (they are below 0x20) or unsigned (they are above
// 0x7E), so only plain ASCII passes. Empty text passes.
bool printable(const char *s) {
    for (; *s; s++)
        if (*s < 0x20 || *s > 0x7E) return false;
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Returns -1 so that a caller can set the code and leave in one statement; the error pointer is
// optional.
int fail(int *error, int code) {
    if (error) *error = code;
    return -1;
}

} // namespace

extern "C" {

const char *netplay_exit_reason_text(const char *reason) {
    if (!reason) return nullptr;
    for (const ExitReason &r : kExitReasons)
        if (std::strcmp(r.id, reason) == 0) return r.text;
    return nullptr;
}

// Picks the text in order: a build without netplay first, whatever the code, then code -3 split by
// stage and system error, then -4, then a generic line with the code. Null bind and peer texts
// print as empty.
void netplay_start_failure_text(int code, int built_with_netplay, const char *bind, const char *peer, int stage,
                                int sys_errno, const char *sys_error, char *buf, size_t size) {
    if (!buf || size == 0) return;
    buf[0] = '\0';
    char host[64], port[64];
    split_bind(bind, host, port);
    char suffix[128];
    // The system's own words are used only when short and plain ASCII. At 80 characters the suffix
    // needs at most 14 + 11 + 2 + 80 + 1 = 108 characters, which fits its 128 bytes; otherwise the
    // number stands alone.
    if (sys_error && *sys_error && std::strlen(sys_error) <= 80 && printable(sys_error))
        std::snprintf(suffix, sizeof suffix, "(system error %d: %s)", sys_errno, sys_error);
    else
        std::snprintf(suffix, sizeof suffix, "(system error %d)", sys_errno);
    const char *b = bind ? bind : "", *p = peer ? peer : "";
    if (!built_with_netplay) {
        std::snprintf(buf, size, "This build has no netplay: it was built without the netplay library.");
    } else if (code == -3) {
        switch (stage) {
        case 1:
            // Each test groups the numbers that different systems use for one failure, so the
            // advice is the same on all of them. The precisions in the text fit a five-digit port
            // and a dotted IPv4 address of 15 characters.
            if (sys_errno == 13 || sys_errno == 10013)
                std::snprintf(buf, size,
                              "Netplay could not open UDP port %.5s on %.15s (system error %d). The operating system "
                              "does not allow this port. Choose another port and start again.",
                              port, host, sys_errno);
            else if (sys_errno == 48 || sys_errno == 98 || sys_errno == 10048)
                std::snprintf(buf, size,
                              "Netplay could not open UDP port %.5s on %.15s (system error %d). Another program or the "
                              "operating system holds that port. Choose another port and start again.",
                              port, host, sys_errno);
            else if (sys_errno == 49 || sys_errno == 99 || sys_errno == 10049)
                std::snprintf(buf, size,
                              "Netplay could not listen on %.15s (system error %d). That address is not one of this "
                              "computer's addresses. Check the listen address and start again.",
                              host, sys_errno);
            else
                std::snprintf(buf, size, "Netplay could not open UDP port %.5s on %.15s %s.", port, host, suffix);
            break;
        case 2:
            std::snprintf(buf, size, "Netplay could not start: \"%.60s\" is not an address and a port to listen on.", b);
            break;
        case 3:
            std::snprintf(buf, size, "Netplay could not open a network socket %s.", suffix);
            break;
        case 4:
            std::snprintf(buf, size, "Netplay could not start: the other player's address \"%.60s\" could not be used.",
                          p);
            break;
        default:
            std::snprintf(buf, size, "Netplay could not start its connection on %.60s.", b);
            break;
        }
    } else if (code == -4) {
        std::snprintf(buf, size, "Netplay could not start the online connection.");
    } else {
        std::snprintf(buf, size, "Netplay could not start (code %d).", code);
    }
}

// The unsigned difference stays right when the clock wraps: first seen at 0xFFFFFFF0 and now 0x10
// gives 32 ms. A first_seen of 0 is kept for "never", so it cannot serve as a time stamp.
int netplay_boot_mismatch_final(uint32_t first_seen, uint32_t now, uint32_t limit) {
    return first_seen != 0 && now - first_seen >= limit ? 1 : 0;
}

// Walks the offers once, tracking whether all share one usable retail CRC, then prefers that
// common dump, falls back to OpenBIOS, and refuses last. OpenBIOS is written up front, so a null
// or empty list yields it.
void netplay_bios_settle(NetplayBiosDecision *out, const NetplayBiosOffer *offers, int count) {
    if (!out) return;
    *out = NetplayBiosDecision{NETPLAY_BIOS_OPENBIOS, 0, -1, -1};
    if (!offers || count <= 0) return;
    bool agree = true, all_openbios = true, someone_openbios = false, retail_pref_has = false;
    // Index of the first offer with a usable dump; later ones are compared with it.
    int ref = -1;
    int32_t a = -1, b = -1;
    // Only the first break in agreement is kept, so the reported players do not change as the loop
    // goes on. A player without a dump is reported as (i, -1), two different dumps as (ref, i).
    auto end_agreement = [&](int32_t x, int32_t y) {
        if (!agree) return;
        agree = false;
        a = x;
        b = y;
    };
    for (int i = 0; i < count; i++) {
        const NetplayBiosOffer &o = offers[i];
        if (!o.present) {
            end_agreement(i, -1);
            continue;
        }
        if (!o.can_openbios) all_openbios = false;
        // A wish for OpenBIOS outranks a wish for retail in the same offer, and a retail wish
        // counts only when the player has a dump.
        if (o.prefers_openbios)
            someone_openbios = true;
        else if (o.prefers_retail && o.has_retail)
            retail_pref_has = true;
        if (!o.has_retail || o.retail_crc == 0) {
            end_agreement(i, -1);
            continue;
        }
        if (ref < 0)
            ref = i;
        else if (offers[ref].retail_crc != o.retail_crc)
            end_agreement(ref, i);
    }
    if (agree) {
        // OpenBIOS replaces a shared dump only if someone asks for it, nobody holding a dump asks
        // for retail, and all can run it. Two equal CRCs with one OpenBIOS wish give OpenBIOS; if
        // the other player wishes for retail, the dump wins.
        if ((someone_openbios && !retail_pref_has && all_openbios) || ref < 0) return;
        *out = NetplayBiosDecision{NETPLAY_BIOS_RETAIL, offers[ref].retail_crc, -1, -1};
        return;
    }
    if (all_openbios) return;
    *out = NetplayBiosDecision{NETPLAY_BIOS_REFUSED, 0, a, b};
}

// The token depends on the kind alone, not on the agreed CRC; a refusal gives empty text.
const char *netplay_bios_token(int kind) {
    if (kind == NETPLAY_BIOS_OPENBIOS) return "openbios";
    if (kind == NETPLAY_BIOS_RETAIL) return "scph1001";
    return "";
}

void netplay_bios_format_crc(uint32_t crc, char *buf, size_t size) {
    if (!buf || size == 0) return;
    buf[0] = '\0';
    // Zero means "no image" and becomes empty text, which netplay_bios_parse_crc reads back as 0.
    if (crc) std::snprintf(buf, size, "%08x", crc);
}

uint32_t netplay_bios_parse_crc(const char *text) {
    if (!text) return 0;
    while (is_blank(*text)) text++;
    uint32_t v = 0;
    for (int i = 0; i < 8; i++) {
        // The terminator is no hex digit either, so a short text stops here before anything past
        // its end is read. A "0x" prefix fails at the x.
        const int d = hex_value(text[i]);
        if (d < 0) return 0;
        v = v << 4 | uint32_t(d);
    }
    // Rejects a ninth digit or other trailing text instead of taking the first eight digits.
    for (const char *t = text + 8; *t; t++)
        if (!is_blank(*t) && *t != '\r' && *t != '\n') return 0;
    return v;
}

void netplay_bios_describe_crc(uint32_t crc, char *buf, size_t size) {
    if (!buf || size == 0) return;
    for (const KnownBios &k : kKnownBios)
        if (k.crc == crc) {
            std::snprintf(buf, size, "%s", k.name);
            return;
        }
    std::snprintf(buf, size, "BIOS %08x", crc);
}

void netplay_bios_describe_refusal(const NetplayBiosDecision *decision, const NetplayBiosOffer *offers, int count,
                                   char *buf, size_t size) {
    if (!buf || size == 0) return;
    buf[0] = '\0';
    if (!decision || decision->kind != NETPLAY_BIOS_REFUSED) return;
    const int32_t a = decision->player_a, b = decision->player_b;
    // Both indexes are checked against the list before use. A refusal over one missing dump has
    // player_b at -1 and falls through to the second message.
    if (offers && a >= 0 && a < count && b >= 0 && b < count) {
        char na[32], nb[32];
        netplay_bios_describe_crc(offers[a].retail_crc, na, sizeof na);
        netplay_bios_describe_crc(offers[b].retail_crc, nb, sizeof nb);
        std::snprintf(buf, size,
                      "Players use different BIOS images (%s and %s), and not everyone has OpenBIOS. Use the same BIOS "
                      "dump.",
                      na, nb);
        return;
    }
    std::snprintf(buf, size,
                  "A player has no usable BIOS dump for this game (or an older build), and not everyone has OpenBIOS.");
}

// The tests run in order of priority. A set a settles the answer before b to f matter: 2 with f
// unless LAN was requested, else -1. With only f set, a request of 1 gives 1 and a request of 0
// gives 0.
int psx_transport_decide(int requested, int a, int b, int c, int d, int e, int f) {
    if (a && f && requested != 2) return 2;
    if (a) return -1;
    if (b || requested == 2) return 0;
    if (c || d) return e ? 0 : -1;
    return f && requested == 1 ? 1 : 0;
}

// Fills map slot by slot and stops at the first error, so after a failure map may be partly
// written and must not be used. Seat 0 is never a valid result. With seat_count 3, offset 1 and
// connections {1, 0}, the map becomes {2, 1}.
int psx_ice_hub_map_seats(const int32_t *hub_ids, int match_by_id, int seat_count, int offset,
                          const int32_t *connections, int slot_count, int32_t *map, int *error) {
    if (error) *error = PSX_HUB_MAP_OK;
    if (!connections || !map || slot_count < 1 || slot_count > kMaxSlots || seat_count < 2 ||
        seat_count > kMaxSeats || (match_by_id && !hub_ids))
        return fail(error, PSX_HUB_MAP_BAD_ARGUMENTS);
    bool mapped[kMaxSeats] = {};
    for (int i = 0; i < slot_count; i++) {
        const int32_t entry = connections[i];
        // A negative entry fails the whole mapping, whichever slot it is in.
        if (entry < 0) return fail(error, PSX_HUB_MAP_SEAT_WITHOUT_SLOT);
        for (int j = 0; j < i; j++)
            if (connections[j] == entry) return fail(error, PSX_HUB_MAP_SEAT_TWICE);
        int32_t seat = -1;
        if (match_by_id) {
            // Starts at 1 to leave out seat 0; the first matching id wins.
            for (int k = 1; k < seat_count && seat < 0; k++)
                if (hub_ids[k] == entry) seat = k;
            if (seat < 0) return fail(error, PSX_HUB_MAP_SEAT_WITHOUT_SLOT);
        } else {
            if (!offset && entry == 0) return fail(error, PSX_HUB_MAP_SEAT_WITHOUT_SLOT);
            // Widened before adding, since the largest int32_t entry plus 1 would overflow.
            const int64_t s = int64_t(entry) + (offset ? 1 : 0);
            if (s >= seat_count) return fail(error, PSX_HUB_MAP_SEAT_WITHOUT_SLOT);
            seat = int32_t(s);
        }
        if (mapped[seat]) return fail(error, PSX_HUB_MAP_SEAT_TWICE);
        mapped[seat] = true;
        map[i] = seat;
    }
    // Seats from 1 up must each have been reached. As mapped seats are distinct, success requires
    // slot_count to equal seat_count - 1.
    for (int s = 1; s < seat_count; s++)
        if (!mapped[s]) return fail(error, PSX_HUB_MAP_SLOT_WITHOUT_CONNECTION);
    return 0;
}

const char *psx_ice_hub_map_error_text(int code) {
    switch (code) {
    case PSX_HUB_MAP_OK: return "ok";
    case PSX_HUB_MAP_BAD_ARGUMENTS: return "bad arguments";
    case PSX_HUB_MAP_SEAT_WITHOUT_SLOT: return "a connected seat holds no session slot";
    case PSX_HUB_MAP_SEAT_TWICE: return "two connections for one seat";
    case PSX_HUB_MAP_SLOT_WITHOUT_CONNECTION: return "a session slot has no connection";
    default: return "unknown";
    }
}

} // extern "C"
