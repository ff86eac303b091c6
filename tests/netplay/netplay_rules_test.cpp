// Netplay's pure parts: pad records, the session agreement rules and
// texts, the compiled-out interfaces' answers and the Start diagnostics.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "netplay/netplay.h"
#include "netplay/netplay_frame.h"
#include "netplay/netplay_session_rules.h"
#include "netplay/psx_net_pad.h"
#include "psx_cpu.h"
#include "support/test_support.h"

namespace {

// An axis snaps to the centre 0x80 when it lies at most 23 away from it: 0x69 and 0x97 are
// snapped, 0x68 and 0x98 are kept. Type 7 is unknown and becomes 0, and type 0 has all four axes
// centred whatever they held. The buttons pass through unchanged, and the last field is 1 in every
// result.
TEST(NetPad, NormalisationCentresNoiseAndDropsUnknownTypes) {
    struct Case {
        PsxNetPad in, out;
    } cases[] = {
        {{0x1234, {0x00, 0xFF, 0x70, 0x90}, 7, 0}, {0x1234, {0x80, 0x80, 0x80, 0x80}, 0, 1}},
        {{0xFFFF, {0x00, 0xFF, 0x70, 0x90}, 0, 0}, {0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 1}},
        {{0xFFFF, {0x68, 0x69, 0x97, 0x98}, 1, 0}, {0xFFFF, {0x68, 0x80, 0x80, 0x98}, 1, 1}},
        {{0xFFFF, {0x81, 0x00, 0x7F, 0xFF}, 2, 1}, {0xFFFF, {0x80, 0x00, 0x80, 0xFF}, 2, 1}},
        // A NeGcon snaps its twist only: bytes 1 to 3 are analog buttons.
        {{0xFFFF, {0x90, 0x70, 0x80, 0x69}, 3, 0}, {0xFFFF, {0x80, 0x70, 0x80, 0x69}, 3, 1}},
        {{0xFFFF, {0x40, 0x70, 0x80, 0x69}, 3, 0}, {0xFFFF, {0x40, 0x70, 0x80, 0x69}, 3, 1}},
    };
    for (const Case &c : cases) {
        PsxNetPad p = c.in;
        psx_netplay_normalize_pad(&p);
        // Comparing the whole record also covers the buttons, the type and the last field, not
        // just the sticks.
        EXPECT_EQ(std::memcmp(&p, &c.out, sizeof p), 0)
            << "type " << int(c.in.type) << " -> " << int(p.type) << " sticks " << int(p.sticks[0]) << ","
            << int(p.sticks[1]) << "," << int(p.sticks[2]) << "," << int(p.sticks[3]);
    }
    psx_netplay_normalize_pad(nullptr);
}

TEST(NetplayTexts, ExitReasonsHaveTheirMessagesAndUnknownOnesNone) {
    EXPECT_STREQ(netplay_exit_reason_text("netplay_peer_disconnect"),
                 "The match ended: the other player left or stopped responding.");
    EXPECT_STREQ(netplay_exit_reason_text("netplay_admit_stall"),
                 "The match ended: the players' games stopped running in step.");
    // Unknown and missing reasons give a null pointer, not an empty string, so a caller must test
    // the result before printing it.
    EXPECT_EQ(netplay_exit_reason_text("netplay_unknown"), nullptr);
    EXPECT_EQ(netplay_exit_reason_text(nullptr), nullptr);
}

TEST(NetplayTexts, StartFailuresSayWhatWentWrongWithTheAddressesCutToSize) {
    // The string has to outlive the table, because one case keeps the pointer from c_str(). Its
    // host part of 70 characters is too long, and the expected text then has neither host nor
    // port.
    const std::string long_bind = std::string(70, 'h') + ":7777";
    struct Case {
        int code, built;
        const char *bind, *peer;
        int stage, err;
        const char *sys, *text;
    } cases[] = {
        {-1, 0, "0.0.0.0:7777", "", 1, 98, "", "This build has no netplay: it was built without the netplay library."},
        {-3, 1, ":7777", "", 1, 10048, "",
         "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 10048). Another program or the operating "
         "system holds that port. Choose another port and start again."},
        {-3, 1, "10.0.0.1:80", "", 1, 13, "",
         "Netplay could not open UDP port 80 on 10.0.0.1 (system error 13). The operating system does not allow this "
         "port. Choose another port and start again."},
        {-3, 1, "192.168.100.200:7000", "", 1, 99, "",
         "Netplay could not listen on 192.168.100.200 (system error 99). That address is not one of this computer's "
         "addresses. Check the listen address and start again."},
        {-3, 1, "1.2.3.4:1234567", "", 1, 5, "I/O error", "Netplay could not open UDP port 12345 on 1.2.3.4 (system "
                                                           "error 5: I/O error)."},
        {-3, 1, "nocolon", "", 1, 5, "bad\x01text", "Netplay could not open UDP port  on  (system error 5)."},
        {-3, 1, long_bind.c_str(), "", 1, 98, "",
         "Netplay could not open UDP port  on  (system error 98). Another program or the operating system holds that "
         "port. Choose another port and start again."},
        {-3, 1, "x", "", 3, 24, "Too many open files",
         "Netplay could not open a network socket (system error 24: Too many open files)."},
        {-3, 1, "not an address", "", 2, 0, "",
         "Netplay could not start: \"not an address\" is not an address and a port to listen on."},
        {-3, 1, "", "peer?", 4, 0, "", "Netplay could not start: the other player's address \"peer?\" could not be used."},
        {-3, 1, "0.0.0.0:1", "", 9, 0, "", "Netplay could not start its connection on 0.0.0.0:1."},
        {-4, 1, "", "", 0, 0, "", "Netplay could not start the online connection."},
        {-7, 1, "", "", 0, 0, "", "Netplay could not start (code -7)."},
    };
    for (const Case &c : cases) {
        // The old content makes a call that writes nothing fail the comparison.
        char buf[400] = "stale";
        netplay_start_failure_text(c.code, c.built, c.bind, c.peer, c.stage, c.err, c.sys, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text);
    }
    char small[12] = "stale";
    netplay_start_failure_text(-4, 1, "", "", 0, 0, "", small, sizeof small);
    // Twelve bytes hold eleven characters and the terminator, so the text is cut but still ends
    // properly.
    EXPECT_STREQ(small, "Netplay cou");
    // A null buffer or a size of 0 must be accepted without writing. These two calls have no
    // result to check; they pass by returning.
    netplay_start_failure_text(-4, 1, "", "", 0, 0, "", nullptr, 10);
    netplay_start_failure_text(-4, 1, "", "", 0, 0, "", small, 0);
}

// The arguments are the start of the mismatch, the present time and the limit. A start of 0 means
// that no mismatch is running, so the first call answers 0 although 100000 is far past the limit
// of 10. The limit is inclusive: 999 elapsed is not final, 1000 is.
TEST(NetplayRules, ABootMismatchIsFinalOnceItLastedTheLimit) {
    EXPECT_EQ(netplay_boot_mismatch_final(0, 100000, 10), 0);
    EXPECT_EQ(netplay_boot_mismatch_final(1000, 1999, 1000), 0);
    EXPECT_EQ(netplay_boot_mismatch_final(1000, 2000, 1000), 1);
    // The unsigned difference 0x100 - 0xFFFFFF00 is 0x200, exactly the limit. Comparing the two
    // times directly would put the present before the start.
    EXPECT_EQ(netplay_boot_mismatch_final(0xFFFFFF00u, 0x100u, 0x200u), 1) << "the clock wraps";
}

// A decision of kind 0 is OpenBIOS, 1 the shared retail dump, and 2 a refusal. When everybody has
// the same dump it is used unless all prefer OpenBIOS. When the dumps differ or one is missing,
// OpenBIOS is chosen if all can run it; otherwise the session is refused. A refusal names the
// players by index: both for two different dumps, or the first one without a dump and -1.
TEST(NetplayRules, BiosAgreementPicksWhatEveryPlayerCanBoot) {
    constexpr uint32_t kA = 0x37157331u, kB = 0x8D8CB7E4u;
    const NetplayBiosOffer open_only = {1, 1, 0, 1, 0, 0};
    const NetplayBiosOffer retail_a = {1, 0, 1, 0, kA, 1};
    const NetplayBiosOffer retail_b = {1, 0, 1, 0, kB, 1};
    const NetplayBiosOffer both_a_open = {1, 1, 1, 1, kA, 0};
    const NetplayBiosOffer both_a_retail = {1, 1, 1, 0, kA, 1};
    // A player whose offer did not arrive counts as having neither a dump nor OpenBIOS, which
    // makes agreement impossible.
    const NetplayBiosOffer absent = {0, 0, 0, 0, 0, 0};
    struct Case {
        const char *what;
        std::vector<NetplayBiosOffer> offers;
        NetplayBiosDecision want;
        const char *refusal;
    } cases[] = {
        {"nobody", {}, {0, 0, -1, -1}, ""},
        {"same dump, OpenBIOS preferred by all who can", {both_a_open, both_a_open}, {0, 0, -1, -1}, ""},
        {"same dump, one prefers it", {both_a_open, both_a_retail}, {1, kA, -1, -1}, ""},
        {"same dump, one cannot run OpenBIOS", {both_a_open, retail_a}, {1, kA, -1, -1}, ""},
        {"one has no dump, all can run OpenBIOS", {open_only, both_a_retail}, {0, 0, -1, -1}, ""},
        {"different dumps and no OpenBIOS",
         {retail_a, retail_b},
         {2, 0, 0, 1},
         "Players use different BIOS images (SCPH-1001 and SCPH-5501), and not everyone has OpenBIOS. Use the same BIOS "
         "dump."},
        {"a player without a dump and one without OpenBIOS",
         {open_only, retail_a},
         {2, 0, 0, -1},
         "A player has no usable BIOS dump for this game (or an older build), and not everyone has OpenBIOS."},
        {"an absent offer", {retail_a, absent, retail_a}, {2, 0, 1, -1},
         "A player has no usable BIOS dump for this game (or an older build), and not everyone has OpenBIOS."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every field starts at 9, a value no case expects, so a field the function forgot to set
        // would show.
        NetplayBiosDecision d = {9, 9, 9, 9};
        // An empty list is passed as a null pointer with a count of 0, and the answer is then
        // OpenBIOS.
        netplay_bios_settle(&d, c.offers.empty() ? nullptr : c.offers.data(), int(c.offers.size()));
        EXPECT_EQ(d.kind, c.want.kind);
        EXPECT_EQ(d.retail_crc, c.want.retail_crc);
        EXPECT_EQ(d.player_a, c.want.player_a);
        EXPECT_EQ(d.player_b, c.want.player_b);
        char text[256] = "stale";
        // The decision holds only player indices, so the offers are passed again to find the two
        // checksums that become model names. For kinds 0 and 1 the stale text must be replaced by
        // an empty string.
        netplay_bios_describe_refusal(&d, c.offers.data(), int(c.offers.size()), text, sizeof text);
        EXPECT_STREQ(text, c.refusal);
    }
}

TEST(NetplayRules, BiosTokensAndChecksumTexts) {
    EXPECT_STREQ(netplay_bios_token(0), "openbios");
    EXPECT_STREQ(netplay_bios_token(1), "scph1001");
    EXPECT_STREQ(netplay_bios_token(2), "");
    char buf[32];
    // The leading zero is kept, so the text has eight lowercase digits. A checksum of 0 stands for
    // no dump and gives an empty text.
    netplay_bios_format_crc(0x0ABCDEF1u, buf, sizeof buf);
    EXPECT_STREQ(buf, "0abcdef1");
    netplay_bios_format_crc(0, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    // Exactly eight hex digits are accepted, in either case, with white space around them. Seven
    // or nine digits, a foreign character or trailing text give 0. "0x371573" also has eight
    // characters, but x is not a hex digit, so a prefix is not accepted. As 0 doubles as the
    // failure answer, it cannot be told from a parsed checksum of 0.
    struct Parse {
        const char *text;
        uint32_t crc;
    } parses[] = {{" 37157331\r\n", 0x37157331u}, {"\t\tFF3EEB8C \t", 0xFF3EEB8Cu}, {"d786f0b9", 0xD786F0B9u},
                  {"3715733", 0},                {"371573311", 0},              {"3715733g", 0},
                  {"37157331 x", 0},             {"", 0},                       {"0x371573", 0}};
    for (const Parse &p : parses) EXPECT_EQ(netplay_bios_parse_crc(p.text), p.crc) << p.text;
    EXPECT_EQ(netplay_bios_parse_crc(nullptr), 0u);
    // The last entry is not a known dump, so its text falls back to "BIOS " and the eight digits.
    const std::pair<uint32_t, const char *> names[] = {{0x37157331u, "SCPH-1001"},
                                                       {0x8D8CB7E4u, "SCPH-5501"},
                                                       {0xD786F0B9u, "SCPH-5552"},
                                                       {0xFF3EEB8Cu, "SCPH-5500"},
                                                       {0x00C0FFEEu, "BIOS 00c0ffee"}};
    for (const auto &n : names) {
        netplay_bios_describe_crc(n.first, buf, sizeof buf);
        EXPECT_STREQ(buf, n.second);
    }
}

// The order of the rules is what this table pins down. The second row sets all seven inputs to 1
// and expects 2, while later rows with fewer inputs set expect -1, 0 or 1. Moving a rule can
// therefore change an answer even when no rule itself changes.
TEST(NetplayRules, TheTransportDecisionTakesTheFirstRuleThatApplies) {
    struct Case {
        int t, a, b, c, d, e, f, want;
    } cases[] = {
        {0, 1, 0, 0, 0, 0, 1, 2},  {1, 1, 1, 1, 1, 1, 1, 2}, {2, 1, 0, 0, 0, 0, 1, -1}, {0, 1, 0, 0, 0, 0, 0, -1},
        {1, 0, 1, 0, 0, 0, 1, 0},  {2, 0, 0, 0, 0, 0, 1, 0}, {1, 0, 0, 1, 0, 1, 1, 0},  {1, 0, 0, 0, 1, 0, 1, -1},
        {1, 0, 0, 0, 0, 0, 1, 1},  {0, 0, 0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(psx_transport_decide(c.t, c.a, c.b, c.c, c.d, c.e, c.f), c.want)
            << c.t << c.a << c.b << c.c << c.d << c.e << c.f;
}

// By id, a connection's value is looked up in ids and its index is the seat: 300, 200, 400 become
// 2, 1, 3. Otherwise the entry plus the offset is the seat: 1, 0 with offset 1 become 2, 1. Seat 0
// takes no connection, so four seats need three of them. The errors are 1 for bad arguments, 2 for
// a value that gives no valid seat, 3 for a seat used twice and 4 for a seat left over.
TEST(NetplayRules, SeatMappingChecksEveryConnectionAgainstTheSeats) {
    const int32_t ids[4] = {100, 200, 300, 400};
    struct Case {
        const char *what;
        int by_id, seats, offset;
        std::vector<int32_t> conns;
        int slots;
        int error;
        std::vector<int32_t> map;
    } cases[] = {
        {"by id", 1, 4, 0, {300, 200, 400}, 3, 0, {2, 1, 3}},
        {"offset entries", 0, 3, 1, {1, 0}, 2, 0, {2, 1}},
        {"plain entries", 0, 3, 0, {2, 1}, 2, 0, {2, 1}},
        {"slot count 9", 0, 3, 0, {1, 2}, 9, 1, {}},
        {"seat count 1", 0, 1, 0, {1}, 1, 1, {}},
        {"seat count 33", 0, 33, 0, {1}, 1, 1, {}},
        {"by id without ids", 1, 3, 0, {1, 2}, 2, 1, {}},
        {"unknown id", 1, 4, 0, {300, 999, 400}, 3, 2, {}},
        {"entry 0 without offset", 0, 3, 0, {0, 1}, 2, 2, {}},
        {"seat past the seats", 0, 3, 1, {2, 0}, 2, 2, {}},
        {"list ends early", 0, 4, 0, {1, 2, -1}, 3, 2, {}},
        {"the same entry twice", 0, 4, 0, {1, 1, 2}, 3, 3, {}},
        {"two entries for one seat", 1, 4, 0, {200, 300, 200}, 3, 3, {}},
        {"a seat without a connection", 0, 4, 0, {1, 2}, 2, 4, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Room for eight slots, the most the cases map. The slot count of 9 has to be refused
        // before anything is written, or it would run past this array.
        std::vector<int32_t> map(8, -9);
        int error = -1;
        // The case is recognised by its text, compared by content and not by pointer. Renaming
        // that row without changing this line would hand it the id table and so change what it
        // tests.
        const int r = psx_ice_hub_map_seats(c.what == std::string("by id without ids") ? nullptr : ids, c.by_id,
                                            c.seats, c.offset, c.conns.data(), c.slots, map.data(), &error);
        // error starts at -1, so a successful call has to store 0 itself.
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(r, c.error ? -1 : 0);
        if (!c.error) {
            EXPECT_EQ(std::vector<int32_t>(map.begin(), map.begin() + c.slots), c.map);
        }
    }
    int error = 0;
    // Here the count is valid but the list and the output map are both null, which counts as bad
    // arguments.
    EXPECT_EQ(psx_ice_hub_map_seats(ids, 0, 3, 0, nullptr, 2, nullptr, &error), -1);
    EXPECT_EQ(error, 1);
    const char *texts[] = {"ok", "bad arguments", "a connected seat holds no session slot",
                           "two connections for one seat", "a session slot has no connection", "unknown"};
    // The position in the array is the error code. Code 5 and the negative code both fall outside
    // the known range 0 to 4.
    for (int code = 0; code < 6; code++) EXPECT_STREQ(psx_ice_hub_map_error_text(code), texts[code]);
    EXPECT_STREQ(psx_ice_hub_map_error_text(-1), "unknown");
}

// ---- the compiled-out interfaces --------------------------------------------------

template <typename T> void expect_result(const char *name, T got, T want) { EXPECT_EQ(got, want) << name; }
// A plain function wins over the template when both match exactly, so table entries that return
// const char * are compared by content. The template would compare the two addresses. Two null
// pointers also count as equal here.
void expect_result(const char *name, const char *got, const char *want) { EXPECT_STREQ(got, want) << name; }

// The macros turn each entry of the included table into a call and a check, so an operation added
// to the table is covered without touching this test. They must be defined before the include, and
// they are undefined after it so that the names are free again.
TEST(NetplayNeutral, EveryOperationOfTheTableAnswersItsNeutralValue) {
    int checked = 0;
// args brings its own parentheses, so "name args" is the complete call; params is not needed here.
// The cast gives the expected value the declared return type, which also selects the right
// expect_result.
#define NP_RET(type, name, params, args, result)                                                                      \
    expect_result(#name, name args, static_cast<type>(result));                                                 \
    checked++;
// Nothing is returned to compare, so the entry passes if the call comes back; it still counts as
// checked.
#define NP_VOID(name, params, args)                                                                                    \
    name args;                                                                                                         \
    checked++;
#define NP_INLINE(type, name, result)                                                                                  \
    expect_result(#name, name(), static_cast<type>(result));                                                     \
    checked++;
// The returned record must exist and be zero over its full length. The braces keep r local, since
// the macro expands many times inside one function.
#define NP_RECORD(name)                                                                                                \
    {                                                                                                                  \
        const unsigned char *r = static_cast<const unsigned char *>(name());                                           \
        ASSERT_NE(r, nullptr) << #name;                                                                                \
        for (unsigned i = 0; i < PSX_LOBBY_RECORD_BYTES; i++) ASSERT_EQ(r[i], 0) << #name;                             \
        checked++;                                                                                                     \
    }
#include "netplay/netplay_neutral_table.h"
#undef NP_RET
#undef NP_VOID
#undef NP_INLINE
#undef NP_RECORD
    // A table that lost entries, or expanded to nothing, would pass every check above without
    // testing much. The lower bound on the count catches that.
    EXPECT_GT(checked, 240);
}

TEST(NetplayNeutral, OperationsThatAnswerThroughTheirArgumentsLeaveTheNeutralValues) {
    // The button bits are active low, so 0xFFFF means nothing pressed. Starting at 0, which is
    // every button held, shows that the call stores the value.
    uint16_t buttons = 0;
    EXPECT_EQ(psx_netplay_live_pad_buttons(&buttons), 0);
    EXPECT_EQ(buttons, 0xFFFF);
    char text[64] = "stale";
    psx_netplay_link_diag(text, sizeof text);
    EXPECT_STREQ(text, "off");
    uint32_t a = 7, b = 7;
    // A size of 3 leaves room for two characters and the terminator, so "off" becomes "of". Both
    // counters start at 7 to show that they are cleared.
    psx_netplay_admit_wait_info(text, 3, &a, &b);
    EXPECT_STREQ(text, "of");
    EXPECT_EQ(a + b, 0u);
    a = b = 7;
    EXPECT_EQ(psx_netplay_diag_snapshot(text, sizeof text, &a, &b), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(a + b, 0u);
    // With no session, the wire frame is the simulation frame itself.
    EXPECT_EQ(np_sched_wire_for_sim(1234), 1234u);
    EXPECT_EQ(np_sched_on_remote_miss(5, text, sizeof text), 1);
    EXPECT_STREQ(text, "stub");
    // Valid seats run from 0 to 7; the calls test the last one and the values just outside.
    EXPECT_EQ(psx_lobby_seat_valid(7), 1);
    EXPECT_EQ(psx_lobby_seat_valid(8), 0);
    EXPECT_EQ(psx_lobby_seat_valid(-1), 0);
    // "openbios" needs eight characters and a terminator, so nine bytes is the smallest buffer
    // that works. crc starts as "x" to show that success empties it.
    char bios[9] = "", crc[16] = "x";
    int kind = 5;
    EXPECT_EQ(psx_lobby_settle_session_bios(bios, 8, &kind, crc, sizeof crc), -1);
    EXPECT_EQ(kind, 5) << "an 8-byte buffer is refused before anything is written";
    EXPECT_EQ(psx_lobby_settle_session_bios(nullptr, 9, &kind, crc, sizeof crc), -1);
    EXPECT_EQ(psx_lobby_settle_session_bios(bios, 9, &kind, crc, sizeof crc), 0);
    EXPECT_STREQ(bios, "openbios");
    EXPECT_EQ(kind, 0);
    EXPECT_STREQ(crc, "");
    EXPECT_EQ(psx_lobby_replay_room("room", text, sizeof text), -1);
    EXPECT_STREQ(text, "this build has no lobby client");
    EXPECT_EQ(psx_lobby_ingest_record("{}", text, sizeof text), -1);
    EXPECT_STREQ(text, "this build has no lobby client");
    EXPECT_EQ(psx_lobby_json_str("{}", "k", text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(psx_lobby_mod_xfer_failed(text, sizeof text), 0);
    {
        // The inner block ends this override before the next one is made, so the two do not
        // overlap. The null value removes the variable, which makes the built-in default visible.
        qvtest::ScopedEnv unset("PSX_NET_LOBBY_URL", nullptr);
        const std::string url = psx_lobby_default_url();
        EXPECT_EQ(url.rfind("ws://", 0), 0u) << url;
        EXPECT_NE(url.find(":8765"), std::string::npos) << url;
    }
    qvtest::ScopedEnv set("PSX_NET_LOBBY_URL", "ws://127.0.0.1:9000");
    // The earlier call in this test already returned the default, so the address cannot be
    // remembered from the first use: the variable is consulted again.
    EXPECT_STREQ(psx_lobby_default_url(), "ws://127.0.0.1:9000");
}

TEST(NetplayNeutral, TheCpuCopyForPresentDigestsHasItsPcCleared) {
    CPUState src{};
    src.pc = 0x80010000u;
    src.gpr[31] = 0x1234u;
    src.gte_ctrl[31] = 99;
    CPUState dst;
    // The pattern makes uncopied fields visible. The last general register and the last GTE
    // control register are checked to show that both arrays are copied to their ends.
    std::memset(&dst, 0xCC, sizeof dst);
    psx_netplay_rb_cpu_for_present_digest(&dst, &src);
    EXPECT_EQ(dst.pc, 0u);
    EXPECT_EQ(dst.gpr[31], 0x1234u);
    EXPECT_EQ(dst.gte_ctrl[31], 99u);
    // A null on either side must be tolerated; these calls only have to return.
    psx_netplay_rb_cpu_for_present_digest(nullptr, &src);
    psx_netplay_rb_cpu_for_present_digest(&dst, nullptr);
}

TEST(NetplayConfig, StartingASessionIsRefusedAndChangesNothing) {
    PsxNetplayConfig cfg;
    psx_netplay_config_defaults(&cfg);
    const PsxNetplayConfig before = cfg;
    // Even the untouched defaults are refused, so the cause is not a bad setting. The comparison
    // with the earlier copy shows that the refusal left the configuration alone.
    EXPECT_EQ(psx_netplay_start(&cfg), -1);
    EXPECT_EQ(psx_netplay_start(nullptr), -1);
    EXPECT_EQ(std::memcmp(&cfg, &before, sizeof cfg), 0);
    EXPECT_EQ(psx_netplay_active(), 0);
    EXPECT_EQ(cfg.slots, 2);
    EXPECT_EQ(cfg.delay, 2);
    EXPECT_EQ(cfg.prediction, 4);
    EXPECT_EQ(cfg.input_player, -1);
    EXPECT_EQ(cfg.session_id, 1u);
    EXPECT_STREQ(cfg.bind, "0.0.0.0:7777");
}

// ---- Start diagnostics ----------------------------------------------------------------

TEST(StartDiagnostics, ASwitchIsOnOnlyForExactlyOne) {
    // The trailing space is the point: the value must be exactly "1", with no trimming.
    qvtest::ScopedEnv spaced("PSX_START_BISECT", "1 ");
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_start_bisect_enabled(), 0);
    // The log function tests the switch itself, so a caller may call it without asking first, and
    // neither banner nor sample appears.
    psx_start_bisect_log("offline", 1, 1, 1, 1, 1, 0, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(StartDiagnostics, TheBisectLogWritesEverySampleAfterItsBanner) {
    qvtest::ScopedEnv on("PSX_START_BISECT", "1");
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_start_bisect_enabled(), 1);
    // A null path is printed as "?", and an input of -1 as "-", meaning that the sample had no
    // value for it. The other numbers are printed as given.
    psx_start_bisect_log(nullptr, 7, -1, 1, 0, 1, 1, 0, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // Position 0 is required, not mere presence: the banner comes before the first sample.
    EXPECT_EQ(out.find("quorvalen: start-bisect ON (PSX_START_BISECT=1 \xE2\x80\x94 every SDL/cap/stage/sio Start "
                       "sample; hold Start 1s offline + online; compare streams)\n"),
              0u)
        << out;
    // The search stops at "wall_ms=" and resumes after its value in the next check, because the
    // clock reading differs from run to run.
    EXPECT_NE(out.find("quorvalen: start-bisect n=1 mode=offline path=? wall_ms="), std::string::npos) << out;
    EXPECT_NE(out.find(" sim=7 sdl=- cap=1 deb=0 sio=1 latch=1 tip_hold=0 resim=0\n"), std::string::npos) << out;
}

TEST(StartDiagnostics, TheConsumerNotesEachChangeOfStartOnce) {
    qvtest::ScopedEnv on("PSX_START_CONSUMER", "1");
    testing::internal::CaptureStdout();
    // The frame counter answers 1 on its first call while the switch is on, and goes up by one per
    // call.
    EXPECT_EQ(psx_start_consumer_offline_frame(), 1u);
    EXPECT_EQ(psx_start_consumer_offline_frame(), 2u);
    // Start is bit 3 and active low: 0xFFFF is released and 0xFFF7 is held. The first note is
    // written with edge "-" because there is no earlier state to compare with, the repeat is
    // dropped, and the next two record the press and the release.
    psx_start_consumer_note(0, 5, 0xFFFF);
    psx_start_consumer_note(0, 5, 0xFFFF);
    psx_start_consumer_note(0, 6, 0xFFF7);
    psx_start_consumer_note(0, 7, 0xFFFF);
    // A press on slot 2 leaves no line, as the missing n=4 below confirms.
    psx_start_consumer_note(2, 7, 0xFFF7);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("quorvalen: start-consumer ON (PSX_START_CONSUMER=1"), std::string::npos) << out;
    EXPECT_NE(out.find("n=1 mode=offline sim=5 slot=0 start=0 edge=- buttons=ffff wall_ms="), std::string::npos) << out;
    // The escaped bytes are UTF-8 arrows: down for a press here, up for a release in the next
    // check.
    EXPECT_NE(out.find("n=2 mode=offline sim=6 slot=0 start=1 edge=\xE2\x86\x93 buttons=fff7 wall_ms="),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("n=3 mode=offline sim=7 slot=0 start=0 edge=\xE2\x86\x91 buttons=ffff"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("n=4"), std::string::npos) << out;
}

TEST(StartDiagnostics, OffTheConsumerFrameStaysZero) {
    qvtest::ScopedEnv off("PSX_START_CONSUMER", nullptr);
    EXPECT_EQ(psx_start_consumer_enabled(), 0);
    // With the switch off the call answers 0, a value the running counter does not give on its
    // first frames, since it starts at 1.
    EXPECT_EQ(psx_start_consumer_offline_frame(), 0u);
}

} // namespace
