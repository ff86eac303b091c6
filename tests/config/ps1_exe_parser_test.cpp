// PS-X EXE header parser: every refusal message, the guard-byte rule, the
// analysis bound, and the guest programs the build produces.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "config/ps1_exe_parser.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace Quorvalen;

namespace {

// Stores v in little-endian order whatever the host's byte order: 0x80010000 becomes 00 00 01 80.
// There is no bounds check, so off + 4 must not exceed the buffer's size.
void put32(std::vector<uint8_t> &b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; i++) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A valid image: KSEG0 load and entry, nonzero text.
std::vector<uint8_t> image(uint32_t load = 0x80010000, uint32_t text = 0x800, uint32_t entry = 0x80010000) {
    // The file is a 2048-byte header followed by the text, so the defaults give 4096 bytes. Cases
    // that need a header at odds with the length patch the bytes afterwards, since passing another
    // text size here would resize the buffer as well.
    std::vector<uint8_t> b(2048 + size_t(text), 0);
    std::memcpy(b.data(), "PS-X EXE", 8);
    // The header words set in these tests are the entry at 0x10, the load address at 0x18, the
    // text size at 0x1C, the BSS start and size at 0x28 and 0x2C, and the stack base at 0x30.
    put32(b, 0x10, entry);
    put32(b, 0x18, load);
    put32(b, 0x1C, text);
    put32(b, 0x30, 0x801FFF00);
    // The pattern keeps the text from being all zero, which the BSS overlap case relies on: at
    // text offset 0x700 the index is 3840, and 3840 * 7 + 1 leaves 1 in the low byte.
    for (size_t i = 2048; i < b.size(); i++) b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

// One parse and the exact message it must leave. A message that starts with "Warning:" still
// belongs to a successful parse.
struct Case {
    const char *what;
    std::function<std::vector<uint8_t>()> make;
    std::string message; // empty: the parse succeeds with no message
};

TEST(ExeParser, BufferTableGivesEachMessage) {
    // Each case spoils one property of an otherwise valid image, and the exact message shows which
    // check answered. Several images break a later rule too, so the order of the checks matters:
    // the text sizes patched to 0, 0x800004 and 0x7F0004 also disagree with the 4096-byte buffer,
    // yet the size or region message must come first, not the file size mismatch.
    std::vector<Case> cases = {
        {"valid", [] { return image(); }, ""},
        {"smallest", [] { return image(0x80010000, 4); }, ""},
        {"2051 bytes", [] { return std::vector<uint8_t>(2051, 0); },
         "Buffer too small: 2051 bytes (minimum 2052 bytes)"},
        {"bad magic",
         [] {
             auto b = image();
             // The zero byte after CPE ends the text quoted in the message, so the X characters do
             // not appear.
             std::memcpy(b.data(), "CPE\0XXXX", 8);
             return b;
         },
         "Invalid magic identifier. Expected 'PS-X EXE', got 'CPE'"},
        {"magic without terminator",
         [] {
             auto b = image();
             // With no zero byte among the eight, the message must stop after eight characters and
             // not run on into the header.
             std::memcpy(b.data(), "ABCDEFGH", 8);
             return b;
         },
         "Invalid magic identifier. Expected 'PS-X EXE', got 'ABCDEFGH'"},
        {"load past window", [] { return image(0x00800000); },
         "Invalid load address 0x00800000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
         "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {"load in KSEG2", [] { return image(0xC0000000, 0x800, 0xC0000000); },
         "Invalid load address 0xC0000000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
         "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {"KSEG1 load", [] { return image(0xA0000000, 0x800, 0xA0000000); }, ""},
        {"text size 0 in a longer file",
         [] {
             auto b = image();
             put32(b, 0x1C, 0);
             return b;
         },
         "Invalid file size: 0 bytes"},
        {"text above 8 MiB",
         [] {
             auto b = image();
             // 8 MiB is 8388608 bytes, so this is one instruction word above the limit.
             put32(b, 0x1C, 0x800004);
             return b;
         },
         "Suspicious file size: 8388612 bytes (> 8 MiB main-RAM window)"},
        {"text ends at window end", [] { return image(0x80010000, 0x7F0000); }, ""},
        {"text runs past window",
         [] {
             auto b = image();
             // The load address lies 0x10000 into the 0x800000-byte window, which leaves room for
             // 0x7F0000 bytes. The case before this one uses exactly that and passes; four more
             // bytes end at 0x80800004 and are refused.
             put32(b, 0x1C, 0x7F0004);
             return b;
         },
         "Load region overflows RAM: 0x80010000-0x80800004 (beyond 0x80800000)"},
        {"entry outside window", [] { return image(0x80010000, 0x800, 0x80800000); },
         "Invalid entry point 0x80800000. Must be in main RAM (KUSEG, KSEG0 or KSEG1)"},
        {"entry in another segment", [] { return image(0x80010000, 0x800, 0xA0010000); },
         "Entry point 0xA0010000 (KSEG1) and load address 0x80010000 (KSEG0) are in different segments; an image "
         "has one link segment"},
        {"entry past text", [] { return image(0x80010000, 0x800, 0x80010800); },
         "Warning: Entry point 0x80010800 is outside loaded range [0x80010000, 0x80010800). This may indicate "
         "overlay-based loading."},
        {"one byte too many",
         [] {
             auto b = image();
             b.push_back(0);
             return b;
         },
         "File size mismatch: header specifies 4096 bytes total (2048 + 2048), got 4097"},
        {"one byte short",
         [] {
             auto b = image();
             b.pop_back();
             return b;
         },
         "File size mismatch: header specifies 4096 bytes total (2048 + 2048), got 4095"},
        {"bss after text",
         [] {
             auto b = image();
             // BSS may start exactly where the text ends: 0x80010000 + 0x800 is the first address
             // after it.
             put32(b, 0x28, 0x80010800);
             put32(b, 0x2C, 0x100);
             return b;
         },
         ""},
        {"bss before text",
         [] {
             auto b = image();
             // 0x8000F000 + 0x100 ends well below the text, so this is refused for its position
             // alone, without any overlap.
             put32(b, 0x28, 0x8000F000);
             put32(b, 0x2C, 0x100);
             return b;
         },
         "BSS section [0x8000F000, 0x8000F100) begins before code [0x80010000, 0x80010800)"},
        {"bss over zero tail",
         [] {
             auto b = image();
             // Clears the last 0x100 bytes of text, exactly the part that the BSS range then
             // covers. An overlap is accepted when the bytes underneath are zero.
             std::fill(b.begin() + 2048 + 0x700, b.end(), 0);
             put32(b, 0x28, 0x00010700); // the KUSEG mirror compares by physical address
             put32(b, 0x2C, 0x200);
             return b;
         },
         ""},
        {"bss over code",
         [] {
             auto b = image();
             // The same overlap as in the previous case, but the pattern bytes are left in place,
             // so clearing this BSS would destroy loaded data.
             put32(b, 0x28, 0x80010700);
             put32(b, 0x2C, 0x200);
             return b;
         },
         "BSS section [0x80010700, 0x80010900) overlaps non-zero code/data [0x80010000, 0x80010800)"},
    };
    for (const Case &c : cases) {
        std::string msg;
        auto exe = PS1ExeParser::parse_buffer(c.make(), msg);
        // Success is expected for an empty message and for a warning; any other text means a
        // refusal.
        bool expect_ok = c.message.empty() || c.message.rfind("Warning:", 0) == 0;
        EXPECT_EQ(exe.has_value(), expect_ok) << c.what;
        // The message is also compared after a successful parse, so a stray text on a valid image
        // fails the case.
        EXPECT_EQ(msg, c.message) << c.what;
        if (exe) {
            EXPECT_EQ(exe->code.size(), exe->header.text_size) << c.what;
        }
    }
}

TEST(ExeParser, ParsedImageHoldsHeaderAndTextVerbatim) {
    // The entry lies 0x10 past the load address, so mixing up the two fields would be noticed.
    auto b = image(0x80010000, 0x1000, 0x80010010);
    put32(b, 0x7FC, 0xDEADBEEF); // unread header words are kept too
    std::string msg;
    auto exe = PS1ExeParser::parse_buffer(b, msg);
    ASSERT_TRUE(exe);
    EXPECT_EQ(exe->header.entry_pc, 0x80010010u);
    EXPECT_EQ(exe->header.load_address, 0x80010000u);
    EXPECT_EQ(exe->header.stack_base, 0x801FFF00u);
    // Compares all 2048 header bytes, so the struct has to mirror the file layout exactly,
    // including words without a check of their own.
    EXPECT_EQ(std::memcmp(&exe->header, b.data(), 2048), 0);
    EXPECT_TRUE(std::equal(exe->code.begin(), exe->code.end(), b.begin() + 2048));
    EXPECT_EQ(exe->analysis_guard_bytes, 0u);
    // The code must match the header's text size.
    exe->code.pop_back();
    // validate can be called again on an image changed after parsing. Removing one byte leaves
    // 4095 against the 4096 still in the header.
    EXPECT_FALSE(exe->validate(msg));
    EXPECT_EQ(msg, "Code data size mismatch: header specifies 4096 bytes, got 4095");
}

// A count is accepted if the marker matches, the count is a nonzero multiple of 4 and at least 4
// bytes of text remain beside it: 4096 fits in 4100 but not in 4099, and 4 fits in 8 but not in 7.
// 8192 is refused although it is aligned and has room. Anything unacceptable decodes to 0, not to
// an error.
TEST(ExeParser, GuardBytesNeedMarkerAlignedCountAndRoom) {
    struct G {
        const char *marker;
        uint32_t count, text;
        uint32_t expected;
    } cases[] = {{"QUORGRD1", 4096, 4100, 4096}, {"QUORGRD1", 4096, 4099, 0}, {"QUORGRD1", 4097, 8192, 0},
                 {"QUORGRD1", 4098, 8192, 0},    {"QUORGRD1", 0, 8192, 0},    {"QUORGRD1", 4, 8, 4},
                 {"QUORGRD1", 4, 7, 0},          {"QUORGRD2", 4, 8, 0},       {"QUORGRD1", 8192, 16384, 0}};
    for (const G &g : cases) {
        PS1ExeHeader h{};
        // Copies the eight characters without a terminator.
        std::memcpy(h.guard_marker, g.marker, 8);
        h.guard_byte_count = g.count;
        EXPECT_EQ(decode_analysis_guard_bytes(h, g.text), g.expected) << g.count << " " << g.text;
    }
    auto b = image(0x80010000, 4100);
    // Runs the same rule through the parser, with the marker at header offset 0x7E0 and the count
    // at 0x7E8.
    std::memcpy(b.data() + 0x7E0, "QUORGRD1", 8);
    put32(b, 0x7E8, 4096);
    std::string msg;
    auto exe = PS1ExeParser::parse_buffer(b, msg);
    ASSERT_TRUE(exe);
    EXPECT_EQ(exe->analysis_guard_bytes, 4096u);
}

// A bound may equal the text size, or that size rounded up to a 4 KiB page; neither changes the
// image. 0x12344 rounds up to 0x13000, so 0x14000 is a page too far, and 0x3000 is already whole,
// so 0x4000 is refused. A smaller bound truncates, but only at a page boundary and only if the
// entry stays inside: a bound of 0x1000 ends at 0x80011000, below the entry 0x80012000. 0x7F1000
// fails because it would end 0x1000 past the RAM window.
TEST(ExeParser, StaticAnalysisBoundTable) {
    struct B {
        uint32_t text, entry_off, bound;
        const char *message; // null: accepted
        uint32_t size_after;
    } cases[] = {
        {0x12344, 0, 0x13000, nullptr, 0x12344},
        {0x12344, 0, 0x12344, nullptr, 0x12344},
        {0x12344, 0, 0x14000,
         "game.text_size 0x14000 exceeds PS-X EXE size 0x12344 and is not its canonical "
         "page-rounded reservation",
         0x12344},
        {0x12344, 0, 0x12000, nullptr, 0x12000},
        {0x12344, 0, 0x12340, "truncated game.text_size 0x12340 must be 4 KiB page-aligned", 0x12344},
        {0x3000, 0, 0x4000,
         "game.text_size 0x4000 exceeds PS-X EXE size 0x3000 and is not its canonical "
         "page-rounded reservation",
         0x3000},
        {0x12344, 0, 0, "game.text_size must be nonzero", 0x12344},
        {0x12344, 0, 0x12346, "game.text_size 0x12346 is not instruction-aligned", 0x12344},
        {0x12344, 0, 0x7F1000, "game.text_size 0x7F1000 extends past PS1 RAM", 0x12344},
        {0x12344, 0x2000, 0x1000, "game.text_size 0x1000 excludes entry_pc 0x80012000", 0x12344},
    };
    for (const B &c : cases) {
        std::string msg;
        auto exe = PS1ExeParser::parse_buffer(image(0x80010000, c.text, 0x80010000 + c.entry_off), msg);
        ASSERT_TRUE(exe) << msg;
        // A nonzero count is planted so that the check at the end of the loop can tell whether it
        // was cleared.
        exe->analysis_guard_bytes = 8;
        const auto before = exe->code;
        bool ok = apply_static_analysis_bound(*exe, c.bound, msg);
        EXPECT_EQ(ok, c.message == nullptr) << std::hex << c.bound;
        if (c.message) {
            EXPECT_EQ(msg, c.message);
        }
        EXPECT_EQ(exe->header.text_size, c.size_after) << std::hex << c.bound;
        EXPECT_EQ(exe->code.size(), c.size_after);
        // Whether truncated or not, the remaining code must be an unchanged prefix of the
        // original. The range ends with the possibly shorter new code, so the copy is not read
        // past its end.
        EXPECT_TRUE(std::equal(exe->code.begin(), exe->code.end(), before.begin()));
        // Truncation cuts off the end of the text, so the guard count is reset to 0. Accepted
        // bounds that do not shorten the text and refused bounds both keep it at 8.
        EXPECT_EQ(exe->analysis_guard_bytes, c.size_after < c.text ? 0u : 8u);
    }
    // A code length that disagrees with the header is refused before truncation.
    std::string msg;
    auto exe = PS1ExeParser::parse_buffer(image(0x80010000, 0x3000), msg);
    // Shortens the code to 8192 bytes while the header still says 12288. The bound 0x1000 would be
    // acceptable in itself, so only the disagreement can cause the refusal.
    exe->code.resize(0x2000);
    EXPECT_FALSE(apply_static_analysis_bound(*exe, 0x1000, msg));
    EXPECT_EQ(msg, "cannot apply analysis bound: EXE payload is 8192 bytes, header is 12288");
}

class ExeFiles : public qvtest::TempDirTest {};

TEST_F(ExeFiles, FileSizeIsCheckedBeforeTheTextIsRead) {
    std::string msg;
    EXPECT_FALSE(PS1ExeParser::parse_file(tmp.file("missing.exe"), msg));
    EXPECT_EQ(msg, "Failed to open file: " + tmp.file("missing.exe").string());
    EXPECT_FALSE(PS1ExeParser::parse_file(tmp.write("small.exe", std::vector<uint8_t>(2051, 0)), msg));
    EXPECT_EQ(msg, "File too small: 2051 bytes (minimum 2052 bytes)");

    // Larger than any image can be: refused from its size alone.
    fs::path big = tmp.file("big.exe");
    {
        // The inner block closes the stream, so the header is on disk before the file is resized.
        std::ofstream out(big, std::ios::binary);
        auto hdr = image();
        out.write(reinterpret_cast<const char *>(hdr.data()), 2048);
    }
    // Extends the file with zeros to one byte over the limit. Its header still declares 0x800
    // bytes of text, so a check of the header first would report a size mismatch and not "File too
    // large".
    fs::resize_file(big, 2048 + 0x800000 + 1);
    EXPECT_FALSE(PS1ExeParser::parse_file(big, msg));
    EXPECT_EQ(msg, "File too large: 8390657 bytes (maximum 8390656 bytes: 2048 + 8 MiB main-RAM window)");

    // A header whose text size disagrees with the file length.
    auto b = image(0x80010000, 0x800);
    // The file holds 2048 + 2048 = 4096 bytes, while the patched header calls for 2048 + 4096 =
    // 6144.
    put32(b, 0x1C, 0x1000);
    EXPECT_FALSE(PS1ExeParser::parse_file(tmp.write("short.exe", b), msg));
    EXPECT_EQ(msg, "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got 4096");

    auto exe = PS1ExeParser::parse_file(tmp.write("ok.exe", image()), msg);
    ASSERT_TRUE(exe);
    EXPECT_EQ(exe->code.size(), 0x800u);
}

// The guest programs are wrapped by the build with load and entry
// 0x80010000, stack 0x801FFF00 and the text padded to 2048 bytes.
TEST_F(ExeFiles, ReadsEveryGuestProgramTheBuildProduces) {
    int seen = 0;
    for (auto &e : fs::directory_iterator(QV_GUEST_DIR)) {
        if (e.path().extension() != ".exe") continue;
        seen++;
        fs::path bin = e.path();
        bin.replace_extension(".bin");
        // Rounds the raw program up to the next multiple of 2048: 5000 bytes would give 7047
        // before the mask and 6144 after it.
        const uint64_t text = (fs::file_size(bin) + 2047) & ~uint64_t(2047);
        std::string msg;
        auto exe = PS1ExeParser::parse_file(e.path(), msg);
        ASSERT_TRUE(exe) << e.path() << ": " << msg;
        EXPECT_EQ(exe->header.load_address, 0x80010000u) << e.path();
        EXPECT_EQ(exe->header.entry_pc, 0x80010000u);
        EXPECT_EQ(exe->header.stack_base, 0x801FFF00u);
        EXPECT_EQ(exe->header.text_size, text);
        auto raw = qvtest::read_file(bin);
        // The code may be longer than the raw program because of the padding. This has to be an
        // ASSERT, since the comparison that follows reads raw.size() bytes from the code.
        ASSERT_LE(raw.size(), exe->code.size());
        EXPECT_TRUE(std::equal(raw.begin(), raw.end(), exe->code.begin()));
        // One truncated copy is enough, so it is made for the first program only. Removing 4 bytes
        // leaves the header intact, and the length check has to notice the loss.
        if (seen == 1) {
            auto whole = qvtest::read_file(e.path());
            whole.resize(whole.size() - 4);
            EXPECT_FALSE(PS1ExeParser::parse_file(tmp.write("cut.exe", whole), msg));
            EXPECT_EQ(msg, "File size mismatch: header specifies " + std::to_string(2048 + text) +
                               " bytes total (2048 + " + std::to_string(text) + "), got " +
                               std::to_string(2048 + text - 4));
        }
    }
    // Without a minimum count, a folder with no .exe files would let the test pass without
    // checking anything.
    EXPECT_GT(seen, 5);
}

} // namespace
