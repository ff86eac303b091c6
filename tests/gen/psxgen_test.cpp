// The generator's own parts: the ELF reader and the layout description
// refuse bad input with the file (and line) named; discovery finds the
// routines and resume points the ROM's code has; the emitted image facts
// match the ROM image computed independently.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "exec/psx_bios_backend.h"
#include "psxgen.h"
#include "support/test_support.h"

// Checks the generator against two sources, the test ROM's ELF with its symbols and the finished
// ROM binary, so most expected addresses are looked up rather than written down. The ELF is parsed
// once and shared; a test that needs a changed one works on a copy. The parser, layout and
// discovery tests call the generator in process, each stage feeding the next: ELF, then layout,
// then program. The emit tests instead read the backend descriptor linked into this binary, and
// the last test runs the generator as a separate process.
extern "C" const psx_bios_backend QvTestRom_psx_bios_backend;

namespace {

// A file that can't be opened gives an empty vector and no error, so the tests assert the size
// before they index into the bytes.
std::vector<uint8_t> file_bytes(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const psxgen::ElfFile &rom_elf() {
    // Parsed on first use and kept until the process ends, so pointers returned by find_symbol on
    // it stay valid across tests.
    static const psxgen::ElfFile elf = psxgen::elf_read(QV_TEST_ROM_ELF);
    return elf;
}

// An unknown name fails the test but doesn't stop it: the caller goes on with address 0. A fatal
// ASSERT can't be used here because the function returns a value.
uint32_t sym(const char *name) {
    const psxgen::ElfSymbol *s = rom_elf().find_symbol(name);
    EXPECT_NE(s, nullptr) << name;
    return s ? s->value : 0;
}

// An empty result means that no GenError was thrown. An exception of another type isn't caught
// here and reaches the test framework.
std::string error_of(const std::function<void()> &fn) {
    try {
        fn();
    } catch (const psxgen::GenError &e) {
        return e.what();
    }
    return "";
}

// Writes in host byte order, which matches the file's little-endian fields on a little-endian
// host. The four bytes from off must already lie inside b.
void put32(std::vector<uint8_t> &b, size_t off, uint32_t v) { std::memcpy(&b[off], &v, 4); }

TEST(PsxgenElf, ABadElfIsRefusedNamingTheFileAndTheFault) {
    const std::vector<uint8_t> good = file_bytes(QV_TEST_ROM_ELF);
    // 52 bytes is the size of a 32-bit ELF header. The cases below write into it without bounds
    // checks, up to byte 35, so a short or unread file has to stop the test here.
    ASSERT_GT(good.size(), 52u);
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> spoil;
        const char *expect;
    };
    // The offsets are ELF header fields: byte 4 is the class, 5 the byte order, 18 the machine and
    // 32 the section table's file offset. Moving the table to 8 bytes before the end leaves no
    // room for even one 40-byte section header.
    const Case cases[] = {
        {"truncated header", [](std::vector<uint8_t> &b) { b.resize(20); }, "the ELF header runs past the end"},
        {"magic", [](std::vector<uint8_t> &b) { b[1] = 'X'; }, "not an ELF file"},
        {"64-bit", [](std::vector<uint8_t> &b) { b[4] = 2; }, "not a 32-bit ELF file"},
        {"big-endian", [](std::vector<uint8_t> &b) { b[5] = 2; }, "not a little-endian ELF file"},
        {"machine", [](std::vector<uint8_t> &b) { b[18] = 3; }, "not a MIPS ELF file"},
        {"section table", [](std::vector<uint8_t> &b) { put32(b, 32, uint32_t(b.size()) - 8); },
         "the section header table runs past the end"},
        {"section bytes", [](std::vector<uint8_t> &b) { b.resize(b.size() - 1); },
         "runs past the end of the file"},
    };
    for (const Case &c : cases) {
        // Each case spoils a fresh copy, so a fault can't carry over into the next one.
        std::vector<uint8_t> b = good;
        c.spoil(b);
        const std::string err = error_of([&] { psxgen::elf_parse("bad.elf", b); });
        EXPECT_NE(err.find("psxgen: bad.elf: "), std::string::npos) << c.what << ": " << err;
        EXPECT_NE(err.find(c.expect), std::string::npos) << c.what << ": " << err;
    }
    // The control: the same bytes unspoiled parse without an error, so the refusals above come
    // from the spoiled bytes.
    EXPECT_EQ(error_of([] { psxgen::elf_parse("good.elf", file_bytes(QV_TEST_ROM_ELF)); }), "");
}

TEST(PsxgenElf, SectionsKnowWhereTheirBytesAreStored) {
    const psxgen::ElfFile &elf = rom_elf();
    // Without these flags a missing section would pass unnoticed, since the checks in the loop run
    // only on a name match.
    bool kernel = false, shell = false;
    for (const psxgen::ElfSection &s : elf.sections) {
        if (s.name == ".kernel") {
            kernel = true;
            EXPECT_EQ(s.addr, 0x500u);
            // addr is where the code runs and load is where the ROM stores it. 0xBFC10000 is the
            // ROM base 0xBFC00000 plus 0x10000, the same offset the layout gives as
            // kernel_rom_off.
            EXPECT_EQ(s.load, 0xBFC10000u);
            EXPECT_TRUE(s.exec());
        }
        if (s.name == ".shell") {
            shell = true;
            EXPECT_EQ(s.addr, 0x80030000u);
            EXPECT_EQ(s.load, 0xBFC20000u);
        }
        if (s.name == ".kdata") {
            EXPECT_FALSE(s.exec());
        }
    }
    EXPECT_TRUE(kernel && shell);
    uint32_t w = 0;
    // The lookup goes by run address, here in kernel RAM, although the bytes are stored at the
    // section's ROM address.
    ASSERT_TRUE(elf.word_at(sym("k_probe"), &w));
    EXPECT_EQ(w, 0x24020001u) << "li v0, 1";
    // An address that no section covers is reported as a failure, not as a word of zero.
    EXPECT_FALSE(elf.word_at(0x00010000u, &w));
}

TEST(PsxgenLayout, BadLinesAreRefusedWithFileAndLine) {
    const std::string head = "prefix P\nimage_id X\n";
    struct Case {
        std::string text;
        const char *expect;
    };
    const Case cases[] = {
        {head + "colour blue\n", "l.txt:3: unknown key 'colour'"},
        {head + "kernel 0x500 0x900\n", "l.txt:3: 'kernel' takes 3 values, got 2"},
        {head + "shell_entry 0x3zz\n", "l.txt:3: bad number '0x3zz'"},
        {head + "shell_entry 0x123456789\n", "l.txt:3: number '0x123456789' does not fit in 32 bits"},
        {head + "deliver_event_ret no_such_symbol\n", "l.txt:3: no symbol 'no_such_symbol'"},
        {head + "\n# comment\nprefix Q\n", "l.txt:5: 'prefix' given twice"},
        {"prefix 9lives\n", "l.txt:1: prefix '9lives' is not a C identifier"},
        {"image_id a\"b\n", "l.txt:1: image_id holds a character"},
        {head + "kernel 0x500 0x900 0x1000\npatch 0x600 0x610\npatch 0x580 0x590\n",
         "l.txt:5: patch ranges must be sorted"},
        {head + "kernel 0x500 0x900 0x1000\npatch 0x610 0x600\n", "l.txt:4: patch range is empty or reversed"},
        {head + "kernel 0x500 0x900 0x1000\npatch 0x880 0x910\n", "patch range lies outside the kernel window"},
        {head + "kernel 0x500 0x900 0x7FF00\n", "kernel window runs past the ROM"},
        {head + "shell 0x30000 0x100 0x4000\nshell_entry 0x30010\n", "l.txt:4: shell_entry must be the shell's RAM address"},
        {"image_id X\n", "l.txt:1: no 'prefix' given"},
        {"prefix P\n", "no 'image_id' given"},
    };
    for (const Case &c : cases) {
        const std::string err = error_of([&] { psxgen::layout_parse("l.txt", c.text, rom_elf()); });
        EXPECT_NE(err.find(c.expect), std::string::npos) << c.text << "-> " << err;
    }
}

TEST(PsxgenLayout, SymbolsAndNumbersGiveTheWindows) {
    const psxgen::Layout L = psxgen::layout_read(QV_TEST_ROM_LAYOUT, rom_elf());
    EXPECT_EQ(L.prefix, "QvTestRom");
    EXPECT_EQ(L.kernel_lo, 0x500u);
    EXPECT_EQ(L.kernel_rom_off, 0x10000u);
    EXPECT_EQ(L.kernel_hi, sym("__kernel_ram_hi"));
    EXPECT_EQ(L.shell_ram, 0x30000u) << "physical";
    EXPECT_EQ(L.shell_rom_off, 0x20000u);
    EXPECT_EQ(L.deliver_event_ret, sym("k_deliver_ret"));
    ASSERT_EQ(L.patches.size(), 1u);
    EXPECT_EQ(L.patches[0].start, sym("k_probe_patch"));
    // The range covers a single instruction word; its end is the address just past it.
    EXPECT_EQ(L.patches[0].end, sym("k_probe_patch") + 4);
}

// Matches the exact start only: an address inside a routine gives null, which is how a label is
// told from a function. The pointer refers into p.routines, so p must outlive it.
const psxgen::Routine *routine_at(const psxgen::Program &p, uint32_t start) {
    for (const psxgen::Routine &r : p.routines)
        if (r.start == start) return &r;
    return nullptr;
}

TEST(PsxgenDiscovery, RoutinesStartAtFunctionsAndCallTargetsAndResumeAfterCalls) {
    const psxgen::Layout L = psxgen::layout_read(QV_TEST_ROM_LAYOUT, rom_elf());
    const psxgen::Program p = psxgen::discover(rom_elf(), L);
    for (const char *fn : {"_reset", "rom_copy", "k_a0_call", "k_deliver", "k_probe", "shell_entry"})
        EXPECT_NE(routine_at(p, sym(fn)), nullptr) << fn;
    EXPECT_EQ(routine_at(p, sym("k_deliver_ret")), nullptr) << "a label, not a function";
    // The handler call of DeliverEvent comes back after the jalr's slot.
    const psxgen::Routine *deliver = routine_at(p, sym("k_deliver"));
    ASSERT_NE(deliver, nullptr);
    EXPECT_EQ(deliver->resumes.count(sym("k_deliver_ret")), 1u);
    EXPECT_EQ(deliver->end, sym("k_exception")) << "a routine runs up to the next one";
    // The loop head of k_wait_irq is a block leader; the word after the
    // Cause write in k_swi is a resume point.
    EXPECT_EQ(routine_at(p, sym("k_wait_irq"))->labels.count(sym("k_wait_loop")), 1u);
    EXPECT_EQ(routine_at(p, sym("k_swi"))->resumes.count(sym("k_swi_after")), 1u);
    // Every call in the reset code gets a resume point 8 bytes on.
    const psxgen::Routine *reset = routine_at(p, sym("_reset"));
    ASSERT_NE(reset, nullptr);
    uint32_t calls = 0;
    for (uint32_t a = reset->start; a < reset->end; a += 4) {
        uint32_t w = 0;
        rom_elf().word_at(a, &w);
        // Opcode 3 in the top six bits is JAL. The mask keeps the opcode and function fields, and
        // 0 with function 9 is JALR. Both return to a + 8, past the call and its delay slot.
        if ((w >> 26) == 3 || (w & 0xFC00003Fu) == 9) {
            calls++;
            EXPECT_EQ(reset->resumes.count(a + 8), 1u) << std::hex << a;
        }
    }
    // The exact count keeps the loop from passing because it recognised no calls; it has to change
    // when the reset code gains or loses one.
    EXPECT_EQ(calls, 10u);
    // Table keys: kernel by RAM address, shell by ROM address, ROM as is.
    EXPECT_EQ(psxgen::table_key(L, sym("k_probe")), sym("k_probe"));
    // 0x80030008 is physical 0x30008, 8 bytes into the shell window; with the shell's ROM offset
    // 0x20000 and the physical ROM base 0x1FC00000 that makes 0x1FC20008.
    EXPECT_EQ(psxgen::table_key(L, sym("shell_entry") + 8), 0x1FC20008u);
    EXPECT_EQ(psxgen::table_key(L, sym("rom_copy")), sym("rom_copy") & 0x1FFFFFFFu);
}

// A program the kernel loads joins the image's translation: its
// functions (a static one reached only through a pointer too) become
// routines keyed by their RAM address; the ROM image stays the same; a
// second program over the same code is refused, naming it.
TEST(PsxgenProgram, AProgramsRoutinesJoinTheImageAndItsBytesStayOutOfTheRom) {
    const std::string thread = std::string(QV_GUEST_DIR) + "/bios/thread.elf";
    const psxgen::ElfFile program = psxgen::elf_read(thread);
    // elf_add_program changes its first argument in place, so the shared ELF is copied and stays
    // available for the comparison.
    psxgen::ElfFile joined = rom_elf();
    const psxgen::Layout L = psxgen::layout_read(QV_TEST_ROM_LAYOUT, rom_elf());
    psxgen::elf_add_program(joined, program);
    EXPECT_EQ(psxgen::rom_image(joined, L), psxgen::rom_image(rom_elf(), L));
    const psxgen::Program p = psxgen::discover(joined, L);
    for (const char *fn : {"main", "second", "k_probe"}) {
        const psxgen::ElfSymbol *s = joined.find_symbol(fn);
        ASSERT_NE(s, nullptr) << fn;
        EXPECT_NE(routine_at(p, s->value), nullptr) << fn;
    }
    const uint32_t main_at = program.find_symbol("main")->value;
    // The program lies outside the kernel and shell windows, so its key is just the address
    // without its segment bits.
    EXPECT_EQ(psxgen::table_key(L, main_at), main_at & 0x1FFFFFFFu);
    // joined already holds this program, so adding it again collides with its own code.
    EXPECT_NE(error_of([&] { psxgen::elf_add_program(joined, program); }).find(thread + ": section .text overlaps code"),
              std::string::npos);
}

TEST(PsxgenEmit, TheDescriptorDescribesTheRomImageItWrote) {
    const std::vector<uint8_t> rom = file_bytes(QV_TEST_ROM_BIN);
    // Fatal, because the word loop and the kernel lookup below index into the buffer.
    ASSERT_EQ(rom.size(), 0x80000u);
    const struct psx_bios_image &im = *QvTestRom_psx_bios_backend.image;
    EXPECT_EQ(im.size, 0x80000u);
    EXPECT_EQ(im.crc32, uint32_t(crc32(0L, rom.data(), uInt(rom.size()))));
    // The sum wraps modulo 2^32.
    uint32_t sum = 0;
    for (size_t i = 0; i < rom.size(); i += 4) {
        uint32_t w;
        std::memcpy(&w, &rom[i], 4);
        sum += w;
    }
    EXPECT_EQ(im.image_wordsum, sum);
    const qvtest::ProcessResult sha = qvtest::run_process({"/usr/bin/sha256sum", QV_TEST_ROM_BIN});
    ASSERT_EQ(sha.exit_code, 0);
    // sha256sum prints the digest as 64 hex digits before the file name, so only those are
    // compared.
    EXPECT_EQ(std::string(im.sha256), sha.out.substr(0, 64));
    EXPECT_STREQ(im.image_id, "QVTESTROM");
    EXPECT_EQ(im.bundled, 0u);
    EXPECT_EQ(im.kbless_ram_lo, 0x500u);
    EXPECT_EQ(im.kbless_ram_hi, sym("__kernel_ram_hi"));
    EXPECT_EQ(im.kbless_rom_off, 0x10000u);
    EXPECT_EQ(im.shell_entry_phys, 0x30000u);
    EXPECT_EQ(im.deliver_event_ret, sym("k_deliver_ret"));
    // The kernel bytes in the image are those the ELF holds for the kernel.
    uint32_t w = 0;
    ASSERT_TRUE(rom_elf().word_at(sym("k_probe"), &w));
    uint32_t in_rom;
    // RAM address to ROM offset: a routine at 0x600 would be read from 0x10000 + 0x600 - 0x500 =
    // 0x10100.
    std::memcpy(&in_rom, &rom[im.kbless_rom_off + sym("k_probe") - im.kbless_ram_lo], 4);
    EXPECT_EQ(in_rom, w);
}

TEST(PsxgenEmit, KernelBodiesAreSortedAndHoldTheirEntries) {
    const psx_bios_backend &be = QvTestRom_psx_bios_backend;
    ASSERT_GT(be.kernel_body_count, 10u);
    for (uint32_t i = 0; i < be.kernel_body_count; i++) {
        const psx_bios_kernel_body &b = be.kernel_bodies[i];
        if (i) {
            // Strictly ascending, so a duplicate entry fails as well.
            EXPECT_LT(be.kernel_bodies[i - 1].entry, b.entry);
        }
        EXPECT_LE(b.body_lo, b.entry);
        // body_hi is exclusive. Several entries may share one body, as a resume point has the
        // bounds of its whole routine.
        EXPECT_LT(b.entry, b.body_hi);
        EXPECT_GE(b.body_lo, be.image->kbless_ram_lo);
        EXPECT_LE(b.body_hi, be.image->kbless_ram_hi);
    }
    // The DeliverEvent anchor is a key inside DeliverEvent's body.
    bool anchor = false;
    for (uint32_t i = 0; i < be.kernel_body_count; i++)
        if (be.kernel_bodies[i].entry == sym("k_deliver_ret")) {
            anchor = true;
            EXPECT_EQ(be.kernel_bodies[i].body_lo, sym("k_deliver"));
        }
    EXPECT_TRUE(anchor);
    ASSERT_EQ(be.kernel_patch_range_count, 1u);
    EXPECT_EQ(be.kernel_patch_ranges[0].start, sym("k_probe_patch"));
}

TEST(PsxgenTool, ABadLayoutFailsWithItsLineAndWritesNothing) {
    qvtest::TempDir tmp;
    const std::string text = "prefix P\nimage_id X\nkernal 1 2 3\n";
    const std::string layout = tmp.write("bad.layout", std::vector<uint8_t>(text.begin(), text.end())).string();
    const std::string out = (tmp.path() / "out.c").string();
    const qvtest::ProcessResult r =
        qvtest::run_process({QV_PSXGEN_EXE, "--elf", QV_TEST_ROM_ELF, "--layout", layout, "--out", out});
    EXPECT_EQ(r.exit_code, 1);
    // The match starts at the file name because the directory before it is a temporary one.
    EXPECT_NE(r.err.find("bad.layout:3: unknown key 'kernal'"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
    // The same output path works with a good layout, so the file was missing above because of the
    // bad line and not because of the path.
    const qvtest::ProcessResult ok =
        qvtest::run_process({QV_PSXGEN_EXE, "--elf", QV_TEST_ROM_ELF, "--layout", QV_TEST_ROM_LAYOUT, "--out", out});
    EXPECT_EQ(ok.exit_code, 0) << ok.err;
    EXPECT_TRUE(std::filesystem::exists(out));
    std::vector<std::string> leftovers;
    for (const auto &e : std::filesystem::directory_iterator(tmp.path())) leftovers.push_back(e.path().filename());
    // The two are bad.layout and out.c.
    EXPECT_EQ(leftovers.size(), 2u) << "no temporary file is left beside the output";
}

} // namespace
