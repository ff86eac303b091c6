// psxgen's ELF reader on string tables that are not string tables: a
// section-name table or a symbol table's link pointing at a NOBITS section
// with a large offset once made it read far past its buffer.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "psxgen.h"

namespace {

struct Section {
    uint32_t name, type, offset, size, link, entsize, flags = 0, addr = 0;
};

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void put16(std::vector<uint8_t> &b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// A MIPS ELF32 with the given sections (section 0 is the null one) and
// payload bytes placed at offset 52.
std::vector<uint8_t> elf(const std::vector<Section> &sections, uint16_t shstrndx, const std::string &payload) {
    const uint32_t shoff = 52 + uint32_t((payload.size() + 3) & ~size_t(3));
    std::vector<uint8_t> b(shoff + 40 * (sections.size() + 1), 0);
    b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = 1, b[5] = 1, b[6] = 1;
    put16(b, 16, 2);
    put16(b, 18, 8);
    put32(b, 32, shoff);
    put16(b, 40, 52);
    put16(b, 46, 40);
    put16(b, 48, uint16_t(sections.size() + 1));
    put16(b, 50, shstrndx);
    std::copy(payload.begin(), payload.end(), b.begin() + 52);
    for (size_t i = 0; i < sections.size(); i++) {
        const size_t o = shoff + 40 * (i + 1);
        put32(b, o, sections[i].name);
        put32(b, o + 4, sections[i].type);
        put32(b, o + 8, sections[i].flags);
        put32(b, o + 12, sections[i].addr);
        put32(b, o + 16, sections[i].offset);
        put32(b, o + 20, sections[i].size);
        put32(b, o + 24, sections[i].link);
        put32(b, o + 36, sections[i].entsize);
    }
    return b;
}

constexpr uint32_t kStrtab = 3, kSymtab = 2, kNobits = 8;

TEST(PsxgenElfStringTables, OnlyStringTablesInTheFileNameAnything) {
    // Names: "\0.shstrtab\0.bss\0.symtab\0" at offset 52; one symbol after it.
    const std::string names = std::string("\0.shstrtab\0.bss\0.symtab\0", 25);
    std::string payload = names + std::string(3, '\0') + std::string(32, '\0');
    const uint32_t sym_at = 52 + 28;
    const struct {
        const char *what;
        std::vector<Section> sections;
        uint16_t shstrndx;
        const char *error;  // empty: parses
    } cases[] = {
        {"section names in a NOBITS section far away",
         {{11, kNobits, 0x7FFFFF00u, 0x100, 0, 0}}, 1,
         "psxgen: t.elf: the section name table is not a string table (section type 8)"},
        {"section names past the end of the file",
         {{1, kStrtab, 0x7FFFFF00u, 0x100, 0, 0}}, 1,
         "psxgen: t.elf: a section runs past the end of the file"},
        {"symbol names in a NOBITS section far away",
         {{1, kStrtab, 52, 25, 0, 0}, {11, kNobits, 0x7FFFFF00u, 0x100, 0, 0}, {16, kSymtab, sym_at, 32, 2, 16}}, 1,
         "psxgen: t.elf: the symbol table's string table is not a string table (section type 8)"},
        {"symbol names in the section name table",
         {{1, kStrtab, 52, 25, 0, 0}, {11, kNobits, 0x7FFFFF00u, 0x100, 0, 0}, {16, kSymtab, sym_at, 32, 1, 16}}, 1,
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = elf(c.sections, c.shstrndx, payload);
        if (*c.error) {
            try {
                psxgen::elf_parse("t.elf", bytes);
                ADD_FAILURE() << "parsed";
            } catch (const psxgen::GenError &e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
        } else {
            const psxgen::ElfFile f = psxgen::elf_parse("t.elf", bytes);
            ASSERT_EQ(f.sections.size(), 4u);
            EXPECT_EQ(f.sections[1].name, ".shstrtab");
            EXPECT_EQ(f.sections[2].name, ".bss");
            EXPECT_EQ(f.symbols.size(), 1u);
        }
    }
}

// A code word lies wholly inside its section: an address near the top of
// memory must not wrap the range test of a section at address 0.
TEST(PsxgenElfCode, WordsNearTheTopOfMemoryAreNotInASectionAtZero) {
    const std::string names = std::string("\0.shstrtab\0.text\0", 18);
    const std::string payload = names + std::string(2, '\0') + std::string("\x11\x22\x33\x44", 4);
    constexpr uint32_t kAllocExec = 2 | 4;
    const auto bytes = elf({{1, kStrtab, 52, 18, 0, 0}, {11, 1, 52 + 20, 4, 0, 0, kAllocExec, 0}}, 1, payload);
    const psxgen::ElfFile f = psxgen::elf_parse("t.elf", bytes);
    uint32_t w = 0;
    EXPECT_TRUE(f.word_at(0, &w));
    EXPECT_EQ(w, 0x44332211u);
    for (uint32_t a : {0xFFFFFFFFu, 0xFFFFFFFDu, 1u}) EXPECT_FALSE(f.word_at(a, &w)) << std::hex << a;
}

} // namespace
