// The `.ranges` manifest: what a well-formed file yields, and every rule
// that rejects a file whole, one case each.
#include <gtest/gtest.h>

#include <string>

#include "overlay/overlay_manifest.h"
#include "support/test_support.h"

namespace {

// Hands manifest text to overlay_manifest_parse and checks what comes back: entries and header
// values, or the refusal message. The parse helper carries the return code, the manifest and the
// message out together, so a test looks at the code first and then reads the rest. A manifest from
// an accepted file belongs to the test, which releases it with overlay_manifest_free. The final
// test goes through a file on disk instead.
struct Parsed {
    int ok;
    overlay_manifest m;
    std::string err;
};

// The length goes along with the pointer, so a NUL byte inside the text reaches the parser instead
// of ending the input. The buffer starts zeroed, which keeps the copy into p.err valid when no
// message is written.
Parsed parse(const std::string &text) {
    Parsed p{};
    char err[256] = {};
    p.ok = overlay_manifest_parse(text.data(), text.size(), &p.m, err, sizeof err);
    p.err = err;
    return p;
}

// One valid entry at 0x80010000 over 0x40 bytes.
const std::string kEntry = "F 80010000 DEADBEEF\nR 80010000 40\n";

// The text mixes in what the parser must tolerate: leading blanks, a tab between fields,
// lower-case digits, a blank and CR before the newline, and a last line without a newline. The
// lines starting with X and Fx add no entry, so the count stays at 2.
TEST(OverlayManifest, WellFormedFileYieldsEntriesRangesAndHeader) {
    Parsed p = parse("# a comment\n"
                     "S 80000000\n"
                     "P 1122334455667788\n"
                     "  F\t80010000 deadbeef \r\n"
                     "R 80010000 20\n"
                     "R 80010040 8\n"
                     "X ignored line\n"
                     "Fx not a record\n"
                     "F 80010100 1\n"
                     "R 80010100 4");
    ASSERT_EQ(p.ok, 1) << p.err;
    EXPECT_EQ(p.m.count, 2);
    EXPECT_EQ(p.m.segment, 0x80000000u);
    EXPECT_EQ(p.m.has_pair, 1);
    EXPECT_EQ(p.m.pair_id, 0x1122334455667788ull);
    EXPECT_EQ(p.m.provenance, 0);
    const overlay_man_entry &e = p.m.entries[0];
    EXPECT_EQ(e.addr, 0x80010000u);
    EXPECT_EQ(e.crc, 0xDEADBEEFu);
    EXPECT_EQ(e.nranges, 2);
    EXPECT_EQ(e.start[1], 0x80010040u);
    EXPECT_EQ(e.len[1], 8u);
    EXPECT_EQ(e.valid, 1);
    EXPECT_EQ(p.m.entries[1].len[0], 4u);
    overlay_manifest_free(&p.m);
}

TEST(OverlayManifest, SegmentAndProvenanceRecords) {
    // The segment applies to F addresses while R lines keep the 0x80000000 form: with S A0000000
    // the entry is A0010000 and its range 80010000. Provenance comes out as 0 for none, 1 for
    // hosted, 2 for orphan, and -1 for an unknown kind or a second such line, which still leaves
    // the file accepted.
    struct {
        const char *what;
        std::string text;
        uint32_t segment;
        int provenance;
    } cases[] = {
        {"default segment", kEntry, 0x80000000u, 0},
        {"kseg1", "S A0000000\nF A0010000 0\nR 80010000 40\n", 0xA0000000u, 0},
        {"kuseg", "S 0\nF 00010000 0\nR 80010000 40\n", 0x00000000u, 0},
        {"hosted", "# quorvalen overlay provenance hosted-v1\r\n" + kEntry, 0x80000000u, 1},
        {"orphan", "# quorvalen overlay provenance orphan-v1\n" + kEntry, 0x80000000u, 2},
        {"unknown kind", "# quorvalen overlay provenance other-v9\n" + kEntry, 0x80000000u, -1},
        {"second line", "# quorvalen overlay provenance hosted-v1\n# quorvalen overlay provenance hosted-v1\n" + kEntry,
         0x80000000u, -1},
        {"too short to count", "# quorvalen overlay provenance\n" + kEntry, 0x80000000u, 0},
    };
    for (auto &c : cases) {
        Parsed p = parse(c.text);
        ASSERT_EQ(p.ok, 1) << c.what << ": " << p.err;
        EXPECT_EQ(p.m.segment, c.segment) << c.what;
        EXPECT_EQ(p.m.provenance, c.provenance) << c.what;
        overlay_manifest_free(&p.m);
    }
}

TEST(OverlayManifest, LineLengthLimits) {
    // 128 bytes of text before the CR are accepted, 129 are not.
    std::string at_limit = "#" + std::string(127, 'x') + "\r\n" + kEntry;
    std::string over = "#" + std::string(128, 'x') + "\r\n" + kEntry;
    Parsed a = parse(at_limit), b = parse(over);
    EXPECT_EQ(a.ok, 1) << a.err;
    EXPECT_EQ(b.ok, 0);
    overlay_manifest_free(&a.m);
    // Past the CR the line may run to 159 bytes, not 160.
    std::string cr_tail_ok = "#" + std::string(10, 'x') + "\r" + std::string(147, ' ') + "\n" + kEntry;
    // Counted with the hash, 10 letters and the CR, 147 spaces give 159 bytes and 148 give 160.
    // The text before the CR is 11 bytes, so the 128-byte limit plays no part.
    std::string cr_tail_long = "#" + std::string(10, 'x') + "\r" + std::string(148, ' ') + "\n" + kEntry;
    Parsed c = parse(cr_tail_ok), d = parse(cr_tail_long);
    EXPECT_EQ(c.ok, 1) << c.err;
    EXPECT_EQ(d.ok, 0);
    overlay_manifest_free(&c.m);
}

TEST(OverlayManifest, EachRuleRejectsTheWholeFile) {
    struct {
        const char *what;
        // Part of the expected message. Checking it shows the file was refused for the rule under
        // test and not for some other flaw in the text.
        const char *why;
        std::string text;
    } cases[] = {
        {"empty file", "no F record", ""},
        {"no F record", "no F record", "S 80000000\n# nothing\n"},
        {"NUL byte", "NUL", std::string("# a\0b\n", 6) + kEntry},
        {"byte 0x80 or above", "non-ASCII", "# caf\xC3\xA9\n" + kEntry},
        {"S after F", "after an F", kEntry + "S 80000000\n"},
        {"second S", "repeated", "S 80000000\nS 80000000\n" + kEntry},
        {"S not a segment", "not kuseg", "S 20000000\n" + kEntry},
        {"second P", "second P", "P 1\nP 2\n" + kEntry},
        {"P of 17 digits", "bad P", "P 11223344556677889\n" + kEntry},
        {"F of 9 digits", "bad F", "F 080010000 0\nR 80010000 40\n"},
        {"F missing its CRC", "bad F", "F 80010000\nR 80010000 40\n"},
        {"F with a non-hex digit", "bad F", "F 8001000G 0\nR 80010000 40\n"},
        {"F with trailing text", "bad F", "F 80010000 0 junk\nR 80010000 40\n"},
        {"F digits run into text", "bad F", "F 80010000x 0\nR 80010000 40\n"},
        {"F outside the manifest's segment", "segment 0x80000000", "F A0010000 0\nR 80010000 40\n"},
        {"R of length 0", "length 0", "F 80010000 0\nR 80010000 0\n"},
        {"17 R records", "more than 16", [] {
             std::string s = "F 80010000 0\n";
             // The sum is decimal but its digits are read as hexadecimal, so the starts run
             // 80010000, 80010010 and on to 80010160. The 4-byte ranges stay apart, which leaves
             // the seventeenth record as the one thing wrong.
             for (int i = 0; i < 17; i++) s += "R " + std::to_string(80010000 + i * 10) + " 4\n";
             return s;
         }()},
        {"F without R", "no R record", "F 80010000 0\n" + kEntry},
        {"range beyond 8 MiB", "beyond the first 8 MiB", "F 807FFFF0 0\nR 807FFFF0 20\n"},
        {"range start in I/O space", "beyond the first 8 MiB", "F 80010000 0\nR 80010000 40\nF 80020000 0\nR 9F800000 4\nR 80020000 4\n"},
        {"entry outside its ranges", "outside its ranges", "F 80010100 0\nR 80010000 40\n"},
        {"same address twice", "two entries", kEntry + kEntry},
        {"last entry misaligned range", "not a valid routine", "F 80010000 0\nR 80010000 6\n"},
        {"last entry overlapping ranges", "not a valid routine", "F 80010000 0\nR 80010000 40\nR 80010020 40\n"},
        {"last entry range not in kseg0 form", "not a valid routine", "F 80010000 0\nR 00010000 40\n"},
        {"last entry misaligned address", "not a valid routine", "F 80010002 0\nR 80010000 40\n"},
    };
    for (auto &c : cases) {
        Parsed p = parse(c.text);
        EXPECT_EQ(p.ok, 0) << c.what;
        if (p.ok) {
            overlay_manifest_free(&p.m);
        } else {
            EXPECT_NE(p.err.find(c.why), std::string::npos) << c.what << ": " << p.err;
        }
    }
}

TEST(OverlayManifest, OnlyTheLastEntryMustBeAValidRoutine) {
    // A bad earlier entry keeps the file but is marked invalid.
    Parsed p = parse("F 80010000 0\nR 80010000 6\n" + std::string("F 80020000 0\nR 80020000 40\n"));
    ASSERT_EQ(p.ok, 1) << p.err;
    // The length 6 sinks a file when it sits in the last entry; here a good entry follows, so it
    // costs just the valid flag.
    EXPECT_EQ(p.m.entries[0].valid, 0);
    EXPECT_EQ(p.m.entries[1].valid, 1);
    overlay_manifest_free(&p.m);
}

TEST(OverlayManifest, RecordsBeforeAnyEntryAndUnknownLinesAreIgnored) {
    Parsed p = parse("R 80000000 4\nZ 1 2 3\nfoo\n" + kEntry);
    ASSERT_EQ(p.ok, 1) << p.err;
    EXPECT_EQ(p.m.count, 1);
    // One range, not two: the R line ahead of the first F was dropped and not saved up for that
    // entry.
    EXPECT_EQ(p.m.entries[0].nranges, 1);
    overlay_manifest_free(&p.m);
}

TEST(OverlayManifest, ManyEntriesGrowTheTable) {
    std::string s;
    char line[64];
    for (int i = 0; i < 3000; i++) {
        // Entries sit 16 bytes apart and cover 0x10 bytes, so they touch without overlapping. The
        // last one starts at 0x80010000 + 2999 * 16 = 0x8001BB70, well inside the 8 MiB limit.
        uint32_t a = 0x80010000u + static_cast<uint32_t>(i) * 16u;
        snprintf(line, sizeof line, "F %08X %X\nR %08X 10\n", a, i, a);
        s += line;
    }
    Parsed p = parse(s);
    ASSERT_EQ(p.ok, 1) << p.err;
    EXPECT_EQ(p.m.count, 3000);
    EXPECT_EQ(p.m.entries[2999].crc, 2999u);
    overlay_manifest_free(&p.m);
}

TEST(OverlayManifest, ReadingAMissingFileFails) {
    qvtest::TempDir tmp;
    overlay_manifest m;
    // A null message buffer of size 0 is allowed, and after a failure the test has no manifest to
    // free.
    EXPECT_EQ(overlay_manifest_read(tmp.file("none.ranges").c_str(), &m, nullptr, 0), 0);
    auto path = tmp.write("x.ranges", std::vector<uint8_t>(kEntry.begin(), kEntry.end()));
    ASSERT_EQ(overlay_manifest_read(path.c_str(), &m, nullptr, 0), 1);
    EXPECT_EQ(m.count, 1);
    overlay_manifest_free(&m);
}

}  // namespace
