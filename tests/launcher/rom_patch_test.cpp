// The launcher's ROM patches: IPS and IPS32 records (plain, RLE, growth
// with a zero-filled gap, offsets above 16 MiB, a missing end marker, cut
// records, outputs past the cap) and BPS patches built by hand here with
// their CRCs from zlib (every action, a TargetCopy that repeats, and the
// refusals of a wrong source, a wrong CRC and numbers that overflow).
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/rom_patch.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }
void be(Bytes &o, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; i--) o.push_back(uint8_t(v >> (8 * i)));
}
void le32(Bytes &o, uint32_t v) {
    for (int i = 0; i < 4; i++) o.push_back(uint8_t(v >> (8 * i)));
}
uint32_t zcrc(const Bytes &b) { return uint32_t(crc32(0L, b.data(), uInt(b.size()))); }

// The applier's result, or nullopt-like "refused" as an empty flag.
struct Result {
    int ok = 0;
    Bytes out;
};
Result run_patch(const Bytes &source, const Bytes &patch) {
    uint8_t *data = nullptr;
    size_t len = 0;
    Result r;
    r.ok = rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &data, &len);
    if (r.ok) r.out.assign(data, data + len);
    std::free(data);
    return r;
}

// An IPS record: offset (3 or 4 bytes), size and data; RLE when data is
// empty and run is given.
Bytes ips(const char *magic, const std::vector<std::pair<uint64_t, std::string>> &records, bool end = true,
          int run = 0, uint64_t run_at = 0, uint8_t fill = 0) {
    const int width = std::strcmp(magic, "PATCH") == 0 ? 3 : 4;
    Bytes p = bytes(magic);
    for (const auto &[offset, data] : records) {
        be(p, offset, width);
        be(p, data.size(), 2);
        p.insert(p.end(), data.begin(), data.end());
    }
    if (run) {
        be(p, run_at, width);
        be(p, 0, 2);
        be(p, uint64_t(run), 2);
        p.push_back(fill);
    }
    if (end) {
        const Bytes marker = bytes(width == 3 ? "EOF" : "EEOF");
        p.insert(p.end(), marker.begin(), marker.end());
    }
    return p;
}

void bps_num(Bytes &o, uint64_t d) {
    for (;;) {
        const uint8_t x = d & 0x7F;
        d >>= 7;
        if (!d) {
            o.push_back(0x80 | x);
            return;
        }
        o.push_back(x);
        d--;
    }
}
// A BPS patch over the given command bytes, with its footer.
Bytes bps(const Bytes &source, const Bytes &target, const Bytes &commands, uint32_t source_crc_delta = 0) {
    Bytes p = bytes("BPS1");
    bps_num(p, source.size());
    bps_num(p, target.size());
    bps_num(p, 0);
    p.insert(p.end(), commands.begin(), commands.end());
    le32(p, zcrc(source) + source_crc_delta);
    le32(p, zcrc(target));
    le32(p, zcrc(p));
    return p;
}
void cmd(Bytes &o, int action, uint64_t length) { bps_num(o, ((length - 1) << 2) | uint64_t(action)); }
void rel(Bytes &o, int64_t delta) { bps_num(o, uint64_t(delta < 0 ? -delta : delta) << 1 | (delta < 0 ? 1 : 0)); }

TEST(RomPatch, IpsRecordsGrowTheOutputRunRleAndStopWhereThePatchSays) {
    const Bytes src = bytes("abcd");
    struct Case {
        const char *what;
        Bytes patch;
        int ok;
        Bytes want;
    };
    Bytes grown = src;
    grown.resize(16, 0);
    grown.push_back('X'), grown.push_back('Y');
    const std::vector<Case> cases = {
        {"two bytes at 0x10 of a 4-byte source", ips("PATCH", {{0x10, "XY"}}), 1, grown},
        {"an overwrite inside", ips("PATCH", {{1, "ZZ"}}), 1, bytes("aZZd")},
        {"an RLE run past the end", ips("PATCH", {}, true, 3, 2, '#'), 1, bytes("ab###")},
        {"no end marker keeps what was written", ips("PATCH", {{0, "Q"}}, false), 1, bytes("Qbcd")},
        {"bytes after the end marker are ignored", [] {
             Bytes p = ips("PATCH", {{0, "Q"}});
             be(p, 2, 3);
             return p;
         }(), 1, bytes("Qbcd")},
        {"a record cut inside its data", [] {
             Bytes p = ips("PATCH", {{0, "QQQQ"}}, false);
             p.resize(p.size() - 2);
             return p;
         }(), 0, {}},
        {"a record cut inside its size", [] {
             Bytes p = bytes("PATCH");
             be(p, 0, 3);
             p.push_back(0);
             p.push_back('E'), p.push_back('O');
             return p;
         }(), 0, {}},
        {"an unknown magic", bytes("PATCX\x00\x00\x01\x00\x01ZEOF"), 0, {}},
        {"IPS32 writes at 4-byte offsets", ips("IPS32", {{2, "!"}}), 1, bytes("ab!d")},
        // An offset near 4 GiB would ask for an output past the cap.
        {"an IPS32 offset past the cap is refused", ips("IPS32", {{0xFFFFFFF0u, "xx"}}), 0, {}},
        {"an IPS32 run past the cap is refused", ips("IPS32", {}, true, 0xFFFF, ROM_PATCH_MAX_OUTPUT - 10, 1), 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = run_patch(src, c.patch);
        EXPECT_EQ(r.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(r.out, c.want);
        }
    }
    EXPECT_EQ(ips_detect_format(bytes("PATCH").data(), 5), ROM_PATCH_IPS);
    EXPECT_EQ(ips_detect_format(bytes("IPS32").data(), 5), ROM_PATCH_IPS32);
    EXPECT_EQ(ips_detect_format(bytes("BPS1").data(), 4), ROM_PATCH_BPS);
    EXPECT_EQ(ips_detect_format(bytes("PAT").data(), 3), ROM_PATCH_UNKNOWN);
    EXPECT_EQ(ips_detect_format(nullptr, 10), ROM_PATCH_UNKNOWN);
}

TEST(RomPatch, Ips32AddressesAboveSixteenMebibytes) {
    const Bytes src = bytes("abcd");
    const uint64_t at = (16u << 20) + 5;
    const Result r = run_patch(src, ips("IPS32", {{at, "hi"}}));
    ASSERT_EQ(r.ok, 1);
    ASSERT_EQ(r.out.size(), at + 2);
    EXPECT_EQ(r.out[at], 'h');
    EXPECT_EQ(r.out[at + 1], 'i');
    EXPECT_EQ(r.out[at - 1], 0);
    EXPECT_EQ(Bytes(r.out.begin(), r.out.begin() + 4), src);
}

TEST(RomPatch, BpsRunsEveryActionAndATargetCopyOneBehindRepeatsTheLastByte) {
    const Bytes src = bytes("ABCD");
    // SourceRead "AB", TargetRead "X", TargetCopy 5 from one byte behind
    // the output (repeating X), SourceCopy "CD" from source offset 2.
    const Bytes want = bytes("ABXXXXXXCD");
    Bytes c;
    cmd(c, 0, 2);
    cmd(c, 1, 1);
    c.push_back('X');
    cmd(c, 3, 5);
    rel(c, 2);
    cmd(c, 2, 2);
    rel(c, 2);
    const Result r = run_patch(src, bps(src, want, c));
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.out, want);

    struct Case {
        const char *what;
        Bytes source, patch;
    };
    Bytes bad_patch_crc = bps(src, want, c);
    bad_patch_crc[6] ^= 1; // inside the commands: the patch CRC no longer matches
    Bytes behind;          // a TargetCopy from the output position itself
    cmd(behind, 1, 1);
    behind.push_back('X');
    cmd(behind, 3, 1);
    rel(behind, 1);
    Bytes below; // a SourceCopy cursor moved below 0
    cmd(below, 2, 1);
    rel(below, -1);
    Bytes overflow; // a number of eleven continuation bytes
    for (int i = 0; i < 11; i++) overflow.push_back(0x7F);
    const std::vector<Case> cases = {
        {"a wrong source CRC", src, bps(src, want, c, 1)},
        {"a source of the wrong size", bytes("ABCDE"), bps(src, want, c)},
        {"a changed patch", src, bad_patch_crc},
        {"a wrong target CRC", src, bps(src, bytes("ABXXXXXXCE"), c)},
        {"commands past the footer", src, bps(src, bytes("ABXXXXXXCDZZ"), c)},
        {"a TargetCopy that does not stay behind", src, bps(src, bytes("XX"), behind)},
        {"a cursor below 0", src, bps(src, bytes("A"), below)},
        {"a number that overflows", src, bps(src, bytes("A"), overflow)},
        {"a target size past the cap", src, [&] {
             Bytes p = bytes("BPS1");
             bps_num(p, src.size());
             bps_num(p, ROM_PATCH_MAX_OUTPUT + 1);
             bps_num(p, 0);
             le32(p, zcrc(src));
             le32(p, 0);
             le32(p, zcrc(p));
             return p;
         }()},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(run_patch(k.source, k.patch).ok, 0);
    }
}

TEST(RomPatch, TheLauncherChecksumsAreTheRuntimes) {
    EXPECT_EQ(recompui_crc32_compute("abc", 3), 0x352441C2u);
    EXPECT_EQ(recompui_crc32_compute("", 0), 0u);
    uint8_t d1[20], d2[32];
    char hex[41];
    recompui_sha1_compute("abc", 3, d1);
    recompui_sha1_hex(d1, hex);
    EXPECT_STREQ(hex, "a9993e364706816aba3e25717850c26c9cd0d89d");
    recompui_sha256_compute("abc", 3, d2);
    EXPECT_EQ(d2[0], 0xba);
    EXPECT_EQ(d2[31], 0xad);
}

} // namespace
