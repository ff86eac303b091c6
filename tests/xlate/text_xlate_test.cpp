// The translator on a 2 MiB guest RAM: tables of real Shift-JIS text (the
// source bytes are what Python's shift_jis codec gives for the Japanese
// words in the comments), the replacement at function entry, capture, the
// RAM patches, VRAM patches and the report. Expected game bytes come from
// the full-width code table (for example 'O' is 0x826E).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dirty_ram.h"
#include "core/memory.h"
#include "core/psx_ram_geometry.h"
#include "diag/debug_server.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "psx_cpu.h"
#include "support/test_support.h"
#include "xlate/sjis_text.h"
#include "xlate/text_xlate.h"
#include "xlate/text_xlate_diag.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// はい, いいえ, メニュー, セーブしますか
const char *kHai = "82cd82a2";
const char *kIie = "82a282a282a6";
const char *kMenu = "8381836a8385815b";
const char *kSave = "835a815b837582b582dc82b782a9";

// The k constants hold record bytes without a terminator; a test appends "00" or "ffff" to the hex
// before decoding. A stray character in the text yields an empty vector, so a typo puts nothing in
// RAM instead of half a record.
Bytes hex(const std::string &h) { return hex_to_bytes(h); }

// The report function returns the length the whole text needs, as snprintf does, so a result below
// the buffer size means nothing was cut. A cut report would also make the parse throw; tests with
// a smaller size must leave room for the full object.
nlohmann::json report(const char *query, size_t size = 1 << 20) {
    std::vector<char> buf(size);
    const int n = text_xlate_debug_json(query, buf.data(), static_cast<int>(buf.size()));
    EXPECT_LT(n, static_cast<int>(buf.size()));
    return nlohmann::json::parse(buf.data());
}

// Gives a test its own folder of tables, cleared guest RAM and a CPU state whose argument
// registers the translator may rewrite. The translator, the RAM and its mask are process-wide, so
// SetUp has to bring them back to a known state; a test normally writes tables, loads them, puts
// records in RAM and then enters a function.
class Xlate : public ::testing::Test {
protected:
    void SetUp() override {
        text_xlate_reset_captures();
        psx_ram_reset_size_request();
        // A zero-filled image of the full BIOS size is enough, because the tests call the
        // translator directly and execute no guest code.
        Bytes bios(PSX_BIOS_BYTES, 0);
        memory_init(tmp.write("bios.bin", bios).c_str());
        ram = memory_get_ram_ptr();
        std::memset(ram, 0, memory_get_ram_bytes());
        fs::create_directories(dir());
        // Register 29 is the stack pointer. Replacement text goes 0x900 below it, so this value
        // puts the first scratch area at 0x801FF600, the address many tests expect.
        ctx.gpr[29] = 0x801FFF00u;
    }
    fs::path dir() const { return tmp.path() / "translations"; }
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // load reads it. Writing a name again truncates the old table, which the reload tests rely on.
    void table(const std::string &name, const std::string &text) const { std::ofstream(dir() / name) << text; }
    // Loads the folder under lang; what the loader printed.
    std::string load(const char *lang) {
        qvtest::StderrCapture cap;
        text_xlate_init(tmp.path().c_str(), lang);
        return cap.take();
    }
    // Masking the address lets KSEG0, KSEG1 and mirror addresses reach the same byte, and makes a
    // run past the end continue at physical 0. With 2 MiB the mask is 0x1FFFFF, so 0x807FFFFC
    // lands on 0x1FFFFC.
    void put(uint32_t a, const Bytes &b) {
        for (size_t i = 0; i < b.size(); i++) ram[(a + i) & g_psx_ram_mask] = b[i];
    }
    Bytes at(uint32_t a, size_t n) const {
        Bytes b(n);
        for (size_t i = 0; i < n; i++) b[i] = ram[(a + i) & g_psx_ram_mask];
        return b;
    }
    // Stands for the guest calling a function at pc: the translator looks at the argument
    // registers 4 to 7 in ctx and may point them at replacement text. A test that enters twice
    // must set the argument again, since the first call may have moved it.
    void enter(uint32_t pc = 0x80012345u) { text_xlate_on_dispatch(&ctx, pc); }
    // Enters until the next call is one that runs the RAM patches.
    void run_passes() {
        while (report("stats", 4096)["calls"].get<uint64_t>() % 512 != 0) enter();
        // The loop stops with the call count on a multiple of 512, and this extra call is the one
        // that runs the passes. From a count of 3 that takes 509 calls and then this one; on a
        // count that is already a multiple the loop does nothing.
        enter();
    }
    qvtest::TempDir tmp;
    uint8_t *ram = nullptr;
    CPUState ctx{};
};

// The hash covers the record without its terminator, so the same k constant serves as table
// source, RAM text and lookup key.
uint64_t hash_of(const char *hex_text) {
    const Bytes b = hex(hex_text);
    return xlate_source_hash(b.data(), b.size());
}

// The report's element of the record captured under its source bytes.
nlohmann::json captured(const char *query, const char *src) {
    // Sixteen hex digits and the zero. The padding to full width matters because the report's hash
    // is compared as text.
    char h[17];
    std::snprintf(h, sizeof h, "%016llx", static_cast<unsigned long long>(hash_of(src)));
    for (const nlohmann::json &e : report(query))
        if (e["hash"] == h) return e;
    // Becomes a JSON null, which callers test with is_null(); a found element is returned as a
    // copy, since the parsed report dies with the loop.
    return nullptr;
}

// The keys are pasted into the TOML as they stand, so an escape meant for the TOML parser needs a
// doubled backslash in the C++ literal.
std::string entry(const char *src, const std::string &keys) { return "[[entry]]\nsrc_hex = \"" + std::string(src) + "\"\n" + keys + "\n"; }

TEST(XlateHash, FnvWithTheTranslatorsBasis) {
    // "A": (0x14650fb0739d0383 ^ 0x41) * 0x100000001b3 = 0x14650fb0739d03c2 *
    // 0x100000001b3 = 0x14650fb09644bd6ad473cd62a6, whose low 64 bits are
    // 0x44bd6ad473cd62a6.
    const uint8_t a = 'A';
    EXPECT_EQ(xlate_source_hash(&a, 1), 0x44bd6ad473cd62a6ull);
    // No bytes leave the basis unchanged, and the null pointer must not be read when the length is
    // 0.
    EXPECT_EQ(xlate_source_hash(nullptr, 0), 0x14650fb0739d0383ull);
}

TEST(XlateHash, HexTextsDecodeOnlyAsPlainDigitPairs) {
    EXPECT_EQ(hex_to_bytes("82a082a2"), (Bytes{0x82, 0xA0, 0x82, 0xA2}));
    EXPECT_EQ(hex_to_bytes("82A082A2"), (Bytes{0x82, 0xA0, 0x82, 0xA2}));
    // A space or a prefix voids the whole text; the digits before it are not kept.
    EXPECT_TRUE(hex_to_bytes("82a0 82a2").empty());
    EXPECT_TRUE(hex_to_bytes("0x82").empty());
    // An odd last digit is dropped, not padded: five digits give two bytes, and a single digit
    // gives none.
    EXPECT_EQ(hex_to_bytes("82a08"), (Bytes{0x82, 0xA0}));
    EXPECT_TRUE(hex_to_bytes("8").empty());
    // Halfwords take the low byte first, so the pair 40 80 reads as 0x8040. A lone byte is too
    // short for one and yields nothing.
    EXPECT_EQ(hex_to_halfwords("4080"), (std::vector<uint16_t>{0x8040}));
    EXPECT_TRUE(hex_to_halfwords("40").empty());
    EXPECT_TRUE(hex_to_halfwords("").empty());
}

TEST(XlateHash, TranscodingUsesTheFullWidthTable) {
    Bytes out;
    // Capitals count up from 0x8260 and small letters from 0x8281: 'Y' is 24 places after 'A',
    // giving 0x8278, and 'e' is 4 after 'a', giving 0x8285. The line feed stays a single byte
    // here; turning it into a game code is left to the replacement step.
    sj_transcode("Yes\nNo", out, false);
    EXPECT_EQ(out, (Bytes{0x82, 0x78, 0x82, 0x85, 0x82, 0x93, 0x0A, 0x82, 0x6D, 0x82, 0x8F}));
    // The same vector is passed again and ends up with one code, so the function replaces the
    // contents and does not append.
    sj_transcode("A", out, true);
    EXPECT_EQ(out, (Bytes{0x60, 0x82})) << "little-endian codes";
    sj_transcode("\xEF\xBC\xA1 #?", out, false); // full-width A folds to A; space and '#' are full-width spaces
    EXPECT_EQ(out, (Bytes{0x82, 0x60, 0x81, 0x40, 0x81, 0x40, 0x81, 0x48}));
    sj_transcode("\xC3", out, false);
    EXPECT_EQ(out, (Bytes{0x81, 0x40})) << "a cut sequence is a full-width space";
}

TEST_F(Xlate, TwoTablesLoadInNameOrderAndTheLaterFileWins) {
    // The file that must win is written first, so a loader going by creation order would fail
    // here.
    table("b_later.toml", entry(kHai, "en = \"Yeah\"\nfr = \"Ouais\"") + entry(kMenu, "fr = \"Menu\""));
    table("a_first.toml", entry(kHai, "en = \"Yes\"\nfr = \"Oui\"") + entry(kIie, "en = \"No\""));
    table("notes.txt", entry(kIie, "en = \"Never\""));
    const std::string out = load("fr");
    // Four entries are read, but はい stands in both files and shares one slot, hence the 3
    // table_entries below. The .txt file counts neither as a file nor for its entry.
    const std::string summary = "[xlate] loaded 4 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 2 "
                                "file(s) in " + dir().string() + " (lang=fr apply=on)\n";
    EXPECT_NE(out.find("[xlate] tables read: a_first.toml, b_later.toml\n"), std::string::npos) << out;
    EXPECT_NE(out.find(summary), std::string::npos) << out;
    EXPECT_EQ(report("stats")["table_entries"], 3);

    put(0x80100000u, hex(std::string(kHai) + "00"));
    ctx.gpr[4] = 0x80100000u;
    enter();
    ASSERT_EQ(ctx.gpr[4], 0x801FF600u) << "sp - 0x900";
    // Ouais
    EXPECT_EQ(at(ctx.gpr[4], 11), (Bytes{0x82, 0x6E, 0x82, 0x95, 0x82, 0x81, 0x82, 0x89, 0x82, 0x93, 0x00}));

    // English: いいえ falls back to en, メニュー has no English and is left out.
    qvtest::StderrCapture cap;
    // Switching the language reads the tables again: both はい entries and いいえ have English, which
    // makes 3 loaded and 2 distinct.
    text_xlate_set_language("en");
    const std::string en = cap.take();
    EXPECT_NE(en.find("loaded 3 entries"), std::string::npos) << en;
    EXPECT_EQ(report("stats")["table_entries"], 2);
    qvtest::StderrCapture again;
    text_xlate_set_language("en");
    EXPECT_EQ(again.take(), "") << "the language held: no reload";
}

TEST_F(Xlate, TheEnvironmentsLanguageWinsAndJapaneseTurnsReplacementOff) {
    table("t.toml", entry(kHai, "en = \"Yes\"\nfr = \"Oui\"") +
                        "[[vram_patch]]\nx = 0\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0000\"\nen_hex = \"ffff\"\n");
    {
        qvtest::ScopedEnv env("PSX_LANG", "fr");
        EXPECT_NE(load("en").find("(lang=fr apply=on)"), std::string::npos);
        // While PSX_LANG is set, a language chosen at run time has no effect, just as the one
        // given to the loader had none.
        text_xlate_set_language("en");
        EXPECT_EQ(report("stats")["lang"], "fr");
    }
    {
        qvtest::ScopedEnv env("PSX_LANG", "");
        EXPECT_NE(load("en").find("1 vram-patches"), std::string::npos) << "an empty PSX_LANG is ignored";
    }
    // With replacement off the text entry is still loaded, but the VRAM patch is not, and an
    // argument that matches the entry keeps its address.
    for (const char *off : {"jp", "off"}) {
        const std::string out = load(off);
        EXPECT_NE(out.find("loaded 1 entries + 0 glyph-labels + 0 vram-patches"), std::string::npos) << out;
        EXPECT_NE(out.find("apply=off"), std::string::npos) << out;
        put(0x80100000u, hex(std::string(kHai) + "00"));
        ctx.gpr[4] = 0x80100000u;
        enter();
        EXPECT_EQ(ctx.gpr[4], 0x80100000u);
    }
}

TEST_F(Xlate, BadTablesAreRefusedOneLineEachAndTheOthersLoad) {
    table("good.toml", entry(kHai, "en = \"Yes\""));
    struct Case {
        const char *file, *text, *said;
    };
    // Must outlive the cases, which hold a pointer into it. The value is 1 MiB, sixteen times the
    // 65536 bytes allowed for a translation.
    const std::string huge = entry(kIie, "en = \"" + std::string(1 << 20, 'x') + "\"");
    const Case cases[] = {
        {"syntax.toml", "[[entry]\nsrc_hex = \"82a0\"\n", "refused"},
        {"type.toml", "[[entry]]\nsrc_hex = 5\nen = \"x\"\n", "entry[0].src_hex is not a string"},
        {"lang_type.toml", "[[entry]]\nsrc_hex = \"82a282a2\"\nen = 3\n", "entry[0].en is not a string"},
        {"id.toml", "[[entry]]\nsrc_hex = \"82a282a2\"\nen = \"x\"\nram_addr = \"80010000\"\n",
         "entry[0].ram_addr is not an integer"},
        {"array.toml", "entry = 3\n", "entry is not an array of tables"},
        {"huge.toml", huge.c_str(), "entry[0].en is longer than 65536 bytes"},
    };
    for (const Case &c : cases) table(c.file, c.text);
    fs::create_directories(dir() / "folder.toml");
    // Opening a pipe that has no writer blocks, so the loader has to look at the file type before
    // it opens anything; otherwise this test would hang instead of failing.
    ASSERT_EQ(::mkfifo((dir() / "pipe.toml").c_str(), 0600), 0);
    const std::string out = load("en");
    for (const Case &c : cases) {
        const std::string head = "[xlate] " + (dir() / c.file).string() + ": refused: ";
        const size_t line = out.find(head);
        ASSERT_NE(line, std::string::npos) << c.file << "\n" << out;
        // The search is limited to this file's own line, so a reason printed for another table
        // cannot satisfy it.
        EXPECT_NE(out.substr(line, out.find('\n', line) - line).find(c.said), std::string::npos) << out;
        EXPECT_EQ(out.find(head, line + 1), std::string::npos) << "one line per file";
    }
    EXPECT_NE(out.find((dir() / "folder.toml").string() + ": refused: is a directory"), std::string::npos) << out;
    EXPECT_NE(out.find((dir() / "pipe.toml").string() + ": refused: is not a regular file"), std::string::npos);
    EXPECT_NE(out.find("loaded 1 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 file(s)"),
              std::string::npos)
        << out;
}

// Tables within the size bound that would still parse into millions of
// values: a long inline array, many headers.
TEST_F(Xlate, TablesOfTooManyValuesAreRefusedBeforeParsing) {
    // Five thousand elements in a small file pass any size bound but exceed the 4096 allowed in
    // one inline array. The valid entry behind the array must not load either: a refusal drops the
    // whole file, and so the summary counts good.toml alone.
    std::string inline_array = "x = [";
    for (int i = 0; i < 5000; i++) inline_array += "1,";
    table("inline.toml", inline_array + "]\n" + entry(kIie, "en = \"No\""));
    std::string headers;
    for (int i = 0; i < 70000; i++) headers += "[[msg_sep]]\n";
    table("headers.toml", headers);
    table("good.toml", entry(kHai, "en = \"Yes\""));
    const std::string out = load("en");
    EXPECT_NE(out.find((dir() / "inline.toml").string() + ": refused: an inline array or table holds more than 4096"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find((dir() / "headers.toml").string() + ": refused: too many msg_sep entries (at most 65536)"),
              std::string::npos);
    EXPECT_NE(out.find("loaded 1 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 file(s)"),
              std::string::npos);
}

TEST_F(Xlate, PatchesOutsideVramOrRamAreRefusedAtLoad) {
    // Builds a patch whose rectangle may be absurd. The pixel text stops at 64 pixels so that a
    // width of INT64_MAX does not run the loop forever; the patches in this test keep w * h itself
    // within int64_t.
    const auto patch = [](int64_t x, int64_t y, int64_t w, int64_t h) {
        std::string px;
        for (int64_t i = 0; i < w * h && i < 64; i++) px += "0100";
        return "[[vram_patch]]\nx = " + std::to_string(x) + "\ny = " + std::to_string(y) + "\nw = " +
               std::to_string(w) + "\nh = " + std::to_string(h) + "\nsrc_hex = \"" + px + "\"\nen_hex = \"" + px +
               "\"\n";
    };
    const int64_t big = INT64_MAX;
    // VRAM is 1024 pixels wide: 994 + 30 ends exactly at the edge and is the one patch that loads,
    // while 1000 + 30 = 1030 runs over. The INT64_MAX values make a plain signed x + w overflow,
    // so the bounds check must not depend on that sum. The label's width is the 2 MiB of RAM plus
    // one byte.
    table("v.toml", patch(1000, 0, 30, 1) + patch(994, 0, 30, 1) + patch(-1, 0, 1, 1) + patch(0, 0, 2048, 1024) +
                        patch(big, 0, 1, 1) + patch(1, big, 1, 1) + patch(1, 0, big, 1) +
                        "[[glyph_label]]\naddr = 0x80110000\nwidth = 2097153\nsrc_hex = \"" + kHai +
                        "\"\nen = \"OK\"\n");
    const std::string out = load("en");
    EXPECT_NE(out.find("0 entries + 0 glyph-labels + 1 vram-patches"), std::string::npos) << out;
    EXPECT_NE(out.find("glyph_label[0].width: 2097153 bytes are more than the guest RAM holds; skipped"),
              std::string::npos);
    EXPECT_NE(out.find("vram_patch[4].x: the rectangle 1x1 at (9223372036854775807, 0)"), std::string::npos);
    EXPECT_NE(out.find("vram_patch[5].x: the rectangle 1x1 at (1, 9223372036854775807)"), std::string::npos);
    EXPECT_NE(out.find("vram_patch[6].x: the rectangle 9223372036854775807x1 at (1, 0)"), std::string::npos);
    EXPECT_NE(out.find("vram_patch[0].x: the rectangle 30x1 at (1000, 0) does not lie inside"), std::string::npos);
    EXPECT_NE(out.find("vram_patch[2].x: the rectangle 1x1 at (-1, 0)"), std::string::npos);
    EXPECT_NE(out.find("vram_patch[3].x: the rectangle 2048x1024"), std::string::npos);
}

TEST_F(Xlate, AFolderOfTenThousandTablesReadsTheFirstByName) {
    for (int i = 0; i < 10000; i++) {
        char name[32];
        // Five padded digits make name order equal to number order. Files t00000 to t01023 are
        // read, which leaves 10000 - 1024 = 8976: the one named in the message and 8975 after it.
        // Empty tables still count as files read.
        std::snprintf(name, sizeof name, "t%05d.toml", i);
        table(name, i == 0 ? entry(kHai, "en = \"Yes\"") : "");
    }
    const std::string out = load("en");
    EXPECT_NE(out.find("10000 tables, more than 1024: t01024.toml and the 8975 after it are not read"),
              std::string::npos)
        << out.substr(0, 400);
    EXPECT_NE(out.find("loaded 1 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 1024 file(s)"),
              std::string::npos);
}

TEST_F(Xlate, ReplacementWritesTheTranscodedBytesAndTheTerminator) {
    struct Case {
        const char *what;
        std::string src;   // record bytes in RAM with their terminator
        std::string keys;  // of the entry
        Bytes expected;    // at the scratch address
    };
    // The line break codes depend on the terminator: a record ending in FFFF gets FE FF for a line
    // feed, and a zero-terminated one gets nothing. The last case has no term key, yet its output
    // ends in FFFF, so the terminator found in RAM decides over the entry's default.
    const Case cases[] = {
        {"ffff: line feed as FE FF", std::string(kIie) + "ffff", "en = \"Yes\\nNo\"\nterm = \"ffff\"",
         {0x82, 0x78, 0x82, 0x85, 0x82, 0x93, 0xFE, 0xFF, 0x82, 0x6D, 0x82, 0x8F, 0xFF, 0xFF}},
        {"nul: line feed dropped", std::string(kHai) + "00", "en = \"Yes\\nNo\"",
         {0x82, 0x78, 0x82, 0x85, 0x82, 0x93, 0x82, 0x6D, 0x82, 0x8F, 0x00}},
        {"form feed and carriage return", std::string(kMenu) + "00", "en = \"A\\fB\\rC\"",
         {0x82, 0x60, 0x30, 0xFC, 0x82, 0x61, 0x10, 0xFC, 0x82, 0x62, 0x00}},
        {"entry nul follows the record's ffff", std::string(kSave) + "ffff", "en = \"A\\nB\"",
         {0x82, 0x60, 0xFE, 0xFF, 0x82, 0x61, 0xFF, 0xFF}},
    };
    std::string tables;
    // An entry's source excludes the terminator, so four digits are cut for "ffff" and two for
    // "00". Looking at the last digit is enough because these sources end in one of the two.
    for (const Case &c : cases) tables += entry(c.src.substr(0, c.src.size() - (c.src.back() == 'f' ? 4 : 2)).c_str(), c.keys);
    table("t.toml", tables);
    load("en");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put(0x80100000u, hex(c.src));
        ctx.gpr[4] = 0x80100000u;
        // The previous case moved the argument to the scratch area, so both registers are set
        // afresh; otherwise the next entry would look at the old output.
        ctx.gpr[29] = 0x801FFF00u;
        enter();
        ASSERT_EQ(ctx.gpr[4], 0x801FF600u);
        EXPECT_EQ(at(0x801FF600u, c.expected.size()), c.expected);
    }
}

TEST_F(Xlate, RecordLengthsAndTheStackDecideWhetherAnArgumentIsRedirected) {
    // Two hex digits make one byte, so these are records of 511 and 512 bytes. Both have an entry,
    // which means the longer one is turned down for its length and not for lack of a translation.
    const std::string a511(511 * 2, '4'), a512(512 * 2, '4'); // "44..." = 'D' repeated
    table("t.toml", entry(a511.c_str(), "en = \"Long\"") + entry(a512.c_str(), "en = \"Longer\"") +
                        entry(kHai, "en = \"Yes\""));
    load("en");
    struct Case {
        const char *what;
        std::string src;
        uint32_t sp, expected;
    };
    // The area starts at (sp - 0x900) rounded down to 8: 0x801FFF0C gives 0x801FF60C and then
    // 0x801FF608. The floor is tested on the physical address, so a mirrored sp of 0x80200A00,
    // whose area falls on physical 0x100, is refused. At 0x803FFFF8 eight bytes remain: "Yes"
    // needs 6 + 2 and fits, "Long" needs 8 + 2 and does not.
    const Case cases[] = {
        {"511 bytes", a511 + "00", 0x801FFF00u, 0x801FF600u},
        {"512 bytes", a512 + "00", 0x801FFF00u, 0x80100000u},
        {"sp 4 above a multiple of 8", std::string(kHai) + "00", 0x801FFF04u, 0x801FF600u},
        {"sp rounded down", std::string(kHai) + "00", 0x801FFF0Cu, 0x801FF608u},
        {"sp below the floor", std::string(kHai) + "00", 0x80000FF8u, 0x80100000u},
        {"area below the floor", std::string(kHai) + "00", 0x80001000u, 0x80100000u},
        {"area just above it", std::string(kHai) + "00", 0x80001A00u, 0x80001100u},
        {"sp near 0", std::string(kHai) + "00", 0x10u, 0x80100000u},
        {"sp in RAM's mirror, area on the vectors", std::string(kHai) + "00", 0x80200A00u, 0x80100000u},
        {"sp in RAM's mirror above the floor", std::string(kHai) + "00", 0x80201A00u, 0x80201100u},
        {"area fits RAM's end exactly", std::string(kHai) + "00", 0x804008F8u, 0x803FFFF8u},
        {"area runs past RAM's end", a511 + "00", 0x804008F8u, 0x80100000u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put(0x80100000u, hex(c.src));
        ctx.gpr[4] = 0x80100000u;
        ctx.gpr[29] = c.sp;
        enter();
        EXPECT_EQ(ctx.gpr[4], c.expected);
    }
}

TEST_F(Xlate, TwoArgumentsOfOneCallGetTwoAreas) {
    table("t.toml", entry(kHai, "en = \"Yes\"") + entry(kIie, "en = \"No\"") + entry("826082608260", "en = \"B\""));
    load("en");
    put(0x80100000u, hex(std::string(kHai) + "00"));
    put(0x80100100u, hex(std::string(kIie) + "00"));
    ctx.gpr[4] = 0x80100000u;
    ctx.gpr[5] = 0x80100100u;
    ctx.gpr[6] = 0x1F800000u; // outside the window
    ctx.gpr[7] = 0x807FFFFCu; // a record running to the window's end, in RAM's mirror
    put(0x807FFFFCu, hex("41424344"));
    enter();
    // Areas of one call are stacked downwards. "No" takes 4 bytes plus 2 reserved for the longest
    // terminator, rounded up to 8, so the second area ends where the first begins.
    const uint32_t first = 0x801FF600u, second = first - 8; // round_up_8(4 + 2)
    EXPECT_EQ(ctx.gpr[4], first);
    EXPECT_EQ(ctx.gpr[5], second);
    EXPECT_EQ(at(first, 7), (Bytes{0x82, 0x78, 0x82, 0x85, 0x82, 0x93, 0x00}));
    EXPECT_EQ(at(second, 5), (Bytes{0x82, 0x6D, 0x82, 0x8F, 0x00}));
    EXPECT_EQ(ctx.gpr[6], 0x1F800000u);
    EXPECT_EQ(ctx.gpr[7], 0x807FFFFCu);

    // Text written earlier is not examined again, even where it would be a
    // record of its own: "AAA" would become "B".
    table("t.toml", entry(kHai, "en = \"AAAA\"") + entry("826082608260", "en = \"B\""));
    load("en");
    ctx.gpr[4] = 0x80100000u;
    // Clears the other arguments so that register 4 alone is under test; the values left from the
    // first part would be looked at again.
    ctx.gpr[5] = ctx.gpr[6] = ctx.gpr[7] = 0;
    enter();
    ASSERT_EQ(ctx.gpr[4], first);
    // Two bytes into "AAAA" the remaining text is "AAA" with its terminator, which matches the
    // second entry. The argument staying put shows that the translator recognises its own output
    // area.
    ctx.gpr[4] = first + 2;
    enter();
    EXPECT_EQ(ctx.gpr[4], first + 2);
}

TEST_F(Xlate, RecordsWithControlBytesKeepTheirText) {
    // Both texts have an entry, so the 0x01 record is left alone because it is rejected as a
    // record, not because the lookup misses. A line feed is allowed inside a text.
    table("t.toml", entry("82cd0182a2", "en = \"Yes\"") + entry("82cd0a82a2", "en = \"Yes\""));
    load("en");
    for (const auto &[src, moved] : {std::pair{"82cd0182a200", false}, std::pair{"82cd0a82a200", true}}) {
        put(0x80100000u, hex(src));
        ctx.gpr[4] = 0x80100000u;
        enter();
        EXPECT_EQ(ctx.gpr[4] != 0x80100000u, moved) << src;
    }
}

TEST_F(Xlate, RecordReadingAcceptsTwoKanjiOrThreePrintables) {
    struct Case {
        const char *bytes;
        bool ok;
        uint32_t length;
    };
    // A single FF is part of the text and just FFFF ends it, which gives the last case its length
    // of 5. The case starting with 0A has enough printable bytes, and the zeroed RAM behind it
    // supplies a terminator, so its first byte is what rules it out.
    const Case cases[] = {
        {"82a082a200", true, 4}, {"414200", false, 0}, {"41424300", true, 3}, {"0a414243", false, 0},
        {"82a082a2ffff", true, 4}, {"82a0ff82a200", true, 5},
    };
    for (const Case &c : cases) {
        put(0x80100000u, hex(c.bytes));
        uint8_t buf[512];
        uint32_t len = 0;
        XlateTerm term = XLATE_TERM_NONE;
        EXPECT_EQ(sj_read_record(ram, g_psx_ram_mask, 0x80100000u, buf, &len, &term), c.ok) << c.bytes;
        if (c.ok) {
            EXPECT_EQ(len, c.length) << c.bytes;
        }
        // Wipes more than the longest case, which has 6 bytes, so that no leftover tail joins the
        // next one.
        put(0x80100000u, Bytes(8, 0));
    }
}

TEST_F(Xlate, CaptureListsUntranslatedProseWithItsFirstFrame) {
    qvtest::ScopedEnv env("PSX_XLATE_CAPTURE", "1");
    table("t.toml", entry(kHai, "en = \"Yes\""));
    load("en");
    // The byte before a record tells whether the pointer is at a start. Here it is zero; for the
    // copy at 0x80100200 the pointer is one byte in, behind a printable 'A', so that text is not
    // counted.
    put(0x80100001u, hex(std::string(kSave) + "00"));
    put(0x80100101u, hex("4142434400"));           // ASCII: not prose
    put(0x80100200u, hex(std::string("41") + kSave + "00")); // inside a record
    // More than 32 bits, to show that the stored frame is cut to its low half: 0x100000123 becomes
    // 0x123.
    s_frame_count = 0x100000123ull;
    ctx.gpr[4] = 0x80100001u;
    ctx.gpr[5] = 0x80100101u;
    ctx.gpr[6] = 0x80100201u;
    ctx.gpr[31] = 0x80010040u;
    enter(0x80020000u);
    s_frame_count = 0x200;
    // A repeated capture raises the count and takes over the new pc, but keeps the frame of the
    // first sighting.
    enter(0x80030000u);
    TextXlateCaptured got{};
    ASSERT_TRUE(text_xlate_captured(hash_of(kSave), &got));
    EXPECT_EQ(got.first_frame, 0x123u) << "the frame of the first capture, low 32 bits";
    EXPECT_EQ(got.count, 2u) << "two calls; the same text inside another record is not a start";
    EXPECT_EQ(got.pc, 0x80030000u);
    EXPECT_FALSE(text_xlate_captured(hash_of("41424344"), &got)) << "ASCII is not prose";
    const nlohmann::json c = captured("all", kSave);
    ASSERT_FALSE(c.is_null()) << report("all").dump();
    EXPECT_EQ(c["hex"], kSave);
    EXPECT_EQ(c["count"], 2);
    EXPECT_EQ(c["len"], 14);
    EXPECT_EQ(c["pc"], "80030000");
    EXPECT_EQ(c["ra"], "80010040");
    EXPECT_EQ(c["addr"], "80100001");
    EXPECT_EQ(c["term"], "nul");
    EXPECT_EQ(c["xl"], false);
    EXPECT_FALSE(captured("todo", kSave).is_null());
    EXPECT_GE(report(nullptr)["distinct_captured"], 1) << "a null query is the statistics";

    table("t.toml", entry(kSave, "en = \"Save?\""));
    EXPECT_EQ(report("reload")["entries"], 1);
    EXPECT_TRUE(captured("todo", kSave).is_null());
    EXPECT_EQ(captured("all", kSave)["xl"], true);
}

TEST_F(Xlate, ALongCapturedRecordKeepsItsFirst96Bytes) {
    qvtest::ScopedEnv env("PSX_XLATE_CAPTURE", "1");
    load("en");
    std::string src;
    for (int i = 0; i < 100; i++) src += "82a0"; // ぁ x 100
    put(0x80100000u, hex(src + "00"));
    ctx.gpr[4] = 0x80100000u;
    enter();
    // The lookup uses the hash of all 200 bytes, so the hash and the length describe the whole
    // record while the hex shows 96 bytes, or 192 digits.
    const nlohmann::json c = captured("todo", src.c_str());
    EXPECT_EQ(c["len"], 200);
    EXPECT_EQ(c["hex"], src.substr(0, 192));
}

TEST_F(Xlate, RamPatchesApplyOnceTheirSourceTextIsThere) {
    table("t.toml",
          "[[glyph_label]]\naddr = 0x80110000\nwidth = 8\nsrc_hex = \"" + std::string(kHai) + "\"\nen = \"OK\"\n"
          "[[glyph_label]]\naddr = 0x80110100\nwidth = 7\nsrc_hex = \"" + kHai + "\"\nen = \"OK\"\n" +
              entry(kMenu, "en = \"Save game\"\nram_addr = 0x80120000") +
              "[[msg_sep]]\naddr = 0x80130000\n");
    load("en");
    // A pass that does not find the source text leaves the patch pending instead of giving up, so
    // the text may be loaded into RAM later.
    run_passes();
    EXPECT_EQ(report("stats")["glyph_pending"], 2) << "nothing in RAM yet";
    put(0x80110000u, hex(kHai));
    // The EE bytes are markers. The one inside the width of 7 must survive, since codes take two
    // bytes and an odd last byte cannot be filled.
    put(0x80110100u, hex(std::string(kHai) + "eeeeee"));
    put(0x80120000u, hex(std::string(kMenu) + "ee"));
    put(0x80130000u, hex("4081"));
    run_passes();
    EXPECT_EQ(at(0x80110000u, 8), (Bytes{0x6E, 0x82, 0x6A, 0x82, 0x40, 0x81, 0x40, 0x81}));
    EXPECT_EQ(at(0x80110100u, 7), (Bytes{0x6E, 0x82, 0x6A, 0x82, 0x40, 0x81, 0xEE})) << "width 7 fills 6";
    // "Save game" cut to the source's 8 bytes: S a v e, then the zero.
    EXPECT_EQ(at(0x80120000u, 9), (Bytes{0x72, 0x82, 0x81, 0x82, 0x96, 0x82, 0x85, 0x82, 0x00}));
    EXPECT_EQ(at(0x80130000u, 2), (Bytes{0xFF, 0xFF}));
    const nlohmann::json s = report("stats");
    EXPECT_EQ(s["glyph_patched"], 2);
    EXPECT_EQ(s["glyph_pending"], 0);
    EXPECT_EQ(s["msg_inplace_patched"], 1);
    EXPECT_EQ(s["msg_inplace_pending"], 0);
}

// The text guard holds physical addresses; the passes take the game's
// KSEG0 addresses, and a patch running past RAM's end wraps to its start.
TEST_F(Xlate, PatchedTextPagesStayNativeUnderTheTextGuard) {
    ASSERT_EQ(psx_ram_size(), 2u << 20);
    table("t.toml",
          "[[glyph_label]]\naddr = 0x80110000\nwidth = 8\nsrc_hex = \"" + std::string(kHai) + "\"\nen = \"OK\"\n" +
              "[[glyph_label]]\naddr = 0x801FFFFC\nwidth = 8\nsrc_hex = \"" + kHai + "\"\nen = \"OK\"\n" +
              entry(kMenu, "en = \"Save\"\nram_addr = 0xA0120000") + "[[msg_sep]]\naddr = 0x80130000\n");
    load("en");
    put(0x80110000u, hex(kHai));
    put(0x801FFFFCu, hex(kHai));
    put(0xA0120000u, hex(std::string(kMenu) + "00"));
    put(0x80130000u, hex("4081"));
    // Registered with the source text in place, so the passes change bytes that the guard
    // compares. Pages stay native just because the patches are made known to it.
    dirty_ram_register_text_image(0, ram, psx_ram_size());
    // One page for each patch, with two for the label at 0x801FFFFC: four of its bytes lie at the
    // end of RAM in page 0x1FF000 and four wrap to page 0.
    const uint32_t pages[] = {0x0000u, 0x110000u, 0x120000u, 0x130000u, 0x1FF000u};
    for (uint32_t p : pages) dirty_ram_mark_executable_range(p, 4);
    run_passes();
    ASSERT_EQ(report("stats")["glyph_patched"], 2);
    ASSERT_EQ(at(0x80000000u, 4), (Bytes{0x40, 0x81, 0x40, 0x81})) << "the second label wrapped";
    for (uint32_t p : pages) EXPECT_EQ(dirty_ram_text_native_ok(p), 1) << std::hex << p;
    // Lies on the first label's page but past its 8 bytes, so accepting the patch must not make
    // the guard accept the whole page.
    ram[0x110010] ^= 0xFF;
    EXPECT_EQ(dirty_ram_text_native_ok(0x110000u), 0) << "other changes still diverge the page";
    // The guard's state is shared by the process; without this, later tests would run with this
    // image still registered.
    dirty_ram_forget_text_image();
    dirty_ram_reset_for_boot();
}

// A patch of 16x16 at (600, 10): source pixels x + 32y, replacement their
// complement.
std::string patch_table(bool break_last) {
    std::string src, rep;
    char px[8];
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            // The largest source value is 15 + 32 * 15 = 495, so bit 15 is clear in both pixels,
            // and a value never equals its complement. A pixel left unpatched therefore cannot
            // pass for a patched one.
            const uint16_t v = static_cast<uint16_t>(x + 32 * y), r = static_cast<uint16_t>(~v & 0x7FFF);
            std::snprintf(px, sizeof px, "%02x%02x", v & 0xFF, v >> 8);
            src += px;
            std::snprintf(px, sizeof px, "%02x%02x", r & 0xFF, r >> 8);
            rep += px;
        }
    // Changes the last pixel alone, from 0x01EF to 0xFFFF. A comparison that stopped early would
    // still take the patch as matching.
    if (break_last) src.replace(src.size() - 4, 4, "ffff");
    return "[[vram_patch]]\nx = 600\ny = 10\nw = 16\nh = 16\nsrc_hex = \"" + src + "\"\nen_hex = \"" + rep + "\"\n";
}

// Writes straight to VRAM without an upload, so no patch is triggered until the test asks for one.
void paint_source() {
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) gr_vram_write(600 + x, 10 + y, static_cast<uint16_t>(x + 32 * y));
}

TEST_F(Xlate, AVramPatchAppliesOnlyToAnUploadThatHoldsItWhole) {
    gpu_init();
    table("t.toml", patch_table(false));
    load("en");
    paint_source();
    // The patch spans x 600 to 615 and y 10 to 25. This upload starts at 608, and the next one
    // ends at row 24; a partly covered patch is skipped even though its source pixels are all in
    // VRAM.
    EXPECT_EQ(text_xlate_vram_upload(608, 0, 64, 64), 0) << "covers only its right half";
    EXPECT_EQ(text_xlate_vram_upload(600, 10, 16, 15), 0) << "one row short";
    EXPECT_EQ(gr_vram_read(600, 10), 0);
    EXPECT_EQ(text_xlate_vram_upload(512, 0, 256, 256), 1);
    EXPECT_EQ(gr_vram_read(600, 10), 0x7FFF);
    EXPECT_EQ(gr_vram_read(615, 25), static_cast<uint16_t>(~(15 + 32 * 15) & 0x7FFF));

    // Through the GPU: a one-pixel upload beside it does not cover it; a
    // 16x16 upload of the source pixels is replaced.
    paint_source();
    // GP0 command 0xA0 copies pixels from the CPU to VRAM: a word with y and x, a word with height
    // and width, then two pixels per word with the left one in the low half. The 256 pixels take
    // 128 words, and the patch is applied once the last has arrived.
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(10u << 16 | 600u);
    gpu_write_gp0(16u << 16 | 16u);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x += 2)
            gpu_write_gp0(static_cast<uint32_t>(x + 32 * y) | static_cast<uint32_t>(x + 1 + 32 * y) << 16);
    EXPECT_EQ(gr_vram_read(601, 10), static_cast<uint16_t>(~1 & 0x7FFF));
    // One from the direct call and one through the GPU; the two refused uploads are not counted.
    EXPECT_EQ(report("stats")["vram_applied"], 2);
}

TEST_F(Xlate, AVramPatchWhoseSourceDiffersWritesNothing) {
    gpu_init();
    table("t.toml", patch_table(true));
    load("en");
    paint_source();
    EXPECT_EQ(text_xlate_vram_upload(0, 0, 1024, 512), 0);
    // The first pixel matches the source yet is unchanged, so the whole rectangle is compared
    // before anything is written.
    EXPECT_EQ(gr_vram_read(600, 10), 0);
    const nlohmann::json v = report("vpatch");
    EXPECT_EQ(v["applied_now"], 0);
    EXPECT_EQ(v["patches"][0]["applied"], 0);
    EXPECT_EQ(v["patches"][0]["x"], 600);
}

TEST_F(Xlate, EveryReportIsJsonAlsoInSmallBuffersAndWithQuotedTranslations) {
    qvtest::ScopedEnv env("PSX_XLATE_CAPTURE", "1");
    gpu_init();
    // The translation holds quotes and a control character, both of which must be escaped in the
    // report for it to parse and come back unchanged.
    table("t.toml", "[[glyph_label]]\naddr = 0x80110000\nwidth = 8\nsrc_hex = \"82a0\"\nen = \"say \\\"hi\\\"\\u0001\"\n" +
                        patch_table(false));
    load("en");
    put(0x80100000u, hex(std::string(kSave) + "00"));
    ctx.gpr[4] = 0x80100000u;
    enter();
    EXPECT_EQ(report("glyph")[0]["en"], "say \"hi\"\x01");
    for (const char *q : {"stats", "vpatch", "glyph", "todo", "all", "reload"}) {
        SCOPED_TRACE(q);
        EXPECT_NO_THROW(report(q));
        for (int size : {1, 16, 64, 200, 600}) {
            // The non-zero fill means that a terminator found by strlen was written by the call.
            std::vector<char> buf(static_cast<size_t>(size), '\x7f');
            const int n = text_xlate_debug_json(q, buf.data(), size);
            ASSERT_LT(std::strlen(buf.data()), static_cast<size_t>(size));
            if (n < size) {
                EXPECT_TRUE(nlohmann::json::accept(buf.data())) << size << " " << buf.data();
            }
            // The four lists leave out elements that do not fit and still close properly. "stats"
            // and "reload" are single objects, which a small buffer may cut; the return value then
            // reaches or exceeds the size.
            if (std::string(q) != "stats" && std::string(q) != "reload" && size >= 64) {
                EXPECT_LT(n, size) << "a list stops before the buffer ends: " << buf.data();
            }
        }
    }
    char small[8];
    EXPECT_GT(text_xlate_debug_json("stats", small, sizeof small), 100) << "the whole length, as snprintf";
    // With no buffer or no room the result is 0, not the length that would be needed.
    EXPECT_EQ(text_xlate_debug_json("stats", nullptr, 100), 0);
    EXPECT_EQ(text_xlate_debug_json("stats", small, 0), 0);
}

} // namespace
