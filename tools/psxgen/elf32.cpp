// Little-endian MIPS ELF32 reader: sections (with the address their bytes
// are stored at, from the program headers), symbols and load segments.
// Every offset and size read from the file is checked before it is used.
#include <cstring>
#include <fstream>
#include <iterator>

#include "psxgen.h"

namespace psxgen {

namespace {

// Does no bounds check of its own, so callers must have passed the range through need() first. The
// offset is 64-bit so that sums of 32-bit file fields cannot wrap before they get here. Each byte
// is widened before its shift because a byte of 0x80 or more shifted by 24 would not fit a signed
// int. Bytes 78 56 34 12 give 0x12345678.
uint32_t rd32(const std::vector<uint8_t> &b, uint64_t off) {
    return (uint32_t)b[off] | (uint32_t)b[off + 1] << 8 | (uint32_t)b[off + 2] << 16 | (uint32_t)b[off + 3] << 24;
}
uint16_t rd16(const std::vector<uint8_t> &b, uint64_t off) { return (uint16_t)(b[off] | b[off + 1] << 8); }

[[noreturn]] void fail(const std::string &path, const std::string &what) {
    throw GenError("psxgen: " + path + ": " + what);
}

// Tests off first so that the subtraction cannot go below zero, and never forms off + len, which
// could wrap. In a 100-byte file, off 96 with len 8 fails because 8 > 4, while off 100 with len 0
// passes.
void need(const ElfFile &f, uint64_t off, uint64_t len, const char *what) {
    if (off > f.bytes.size() || len > f.bytes.size() - off) fail(f.path, std::string(what) + " runs past the end of the file");
}

// Only a string table whose bytes lie in the file can name anything: a
// header or symbol table pointing elsewhere (a NOBITS section with any
// offset, say) is damage.
void need_string_table(const ElfFile &f, const ElfSection &tab, const char *what) {
    if (tab.type != 3) fail(f.path, std::string(what) + " is not a string table (section type " + std::to_string(tab.type) + ")");
    need(f, tab.offset, tab.size, what);
}

// The table must already have passed need_string_table, since the bytes are read here without
// another check against the file size. An empty table rejects even index 0.
std::string str_at(const ElfFile &f, const ElfSection &tab, uint32_t idx) {
    if (idx >= tab.size) fail(f.path, "string index " + std::to_string(idx) + " outside its string table");
    uint64_t start = (uint64_t)tab.offset + idx, end = start;
    uint64_t lim = (uint64_t)tab.offset + tab.size;
    while (end < lim && f.bytes[end]) end++;
    if (end == lim) fail(f.path, "unterminated string in a string table");
    return std::string(reinterpret_cast<const char *>(&f.bytes[start]), end - start);
}

} // namespace

// The first match in table order wins. The result points into symbols, so it is good only while
// this ElfFile lives and its symbol list is left alone.
const ElfSymbol *ElfFile::find_symbol(const std::string &name) const {
    for (const ElfSymbol &s : symbols)
        if (s.name == name) return &s;
    return nullptr;
}

// Looks at executable sections only and takes the first that holds all four bytes. When it returns
// false, *out is untouched, so a caller that ignores the result must set a default beforehand.
bool ElfFile::word_at(uint32_t vaddr, uint32_t *out) const {
    for (const ElfSection &s : sections) {
        // In 64 bits: an address near the top of memory must not wrap the test.
        if (!s.exec() || vaddr < s.addr || (uint64_t)(vaddr - s.addr) + 4u > s.size) continue;
        *out = rd32(bytes, (uint64_t)s.offset + (vaddr - s.addr));
        return true;
    }
    return false;
}

// The order matters: segments come first because each section's load address is derived from them,
// names wait until every section header is read because the name table may be any of them, and
// symbols come last because they need their string table's section.
ElfFile elf_parse(const std::string &path, std::vector<uint8_t> bytes) {
    ElfFile f;
    f.path = path;
    f.bytes = std::move(bytes);
    // 52 bytes is the whole ELF32 header, so this one check covers every fixed offset read below,
    // up to the two bytes at 50.
    need(f, 0, 52, "the ELF header");
    static const uint8_t magic[4] = {0x7F, 'E', 'L', 'F'};
    if (std::memcmp(f.bytes.data(), magic, 4) != 0) fail(path, "not an ELF file");
    if (f.bytes[4] != 1) fail(path, "not a 32-bit ELF file");
    if (f.bytes[5] != 1) fail(path, "not a little-endian ELF file");
    if (rd16(f.bytes, 18) != 8) fail(path, "not a MIPS ELF file (machine " + std::to_string(rd16(f.bytes, 18)) + ")");
    f.entry = rd32(f.bytes, 24);
    uint32_t phoff = rd32(f.bytes, 28), shoff = rd32(f.bytes, 32);
    uint16_t phentsize = rd16(f.bytes, 42), phnum = rd16(f.bytes, 44);
    uint16_t shentsize = rd16(f.bytes, 46), shnum = rd16(f.bytes, 48), shstrndx = rd16(f.bytes, 50);

    if (phnum) {
        // Entries may be larger than the 32 bytes used here, and the file's own entry size is the
        // stride. A smaller one would let the field reads run past the range checked next.
        if (phentsize < 32) fail(path, "program header entries are too small");
        need(f, phoff, (uint64_t)phentsize * phnum, "the program header table");
        for (uint16_t i = 0; i < phnum; i++) {
            uint64_t o = (uint64_t)phoff + (uint64_t)i * phentsize;
            if (rd32(f.bytes, o) != 1) continue; // PT_LOAD only
            ElfSegment s;
            s.offset = rd32(f.bytes, o + 4);
            s.vaddr = rd32(f.bytes, o + 8);
            s.paddr = rd32(f.bytes, o + 12);
            s.filesz = rd32(f.bytes, o + 16);
            s.memsz = rd32(f.bytes, o + 20);
            need(f, s.offset, s.filesz, "a load segment");
            f.segments.push_back(s);
        }
    }
    if (!shnum) fail(path, "has no section headers");
    if (shentsize < 40) fail(path, "section header entries are too small");
    need(f, shoff, (uint64_t)shentsize * shnum, "the section header table");
    // Header fields needed only while parsing, indexed like f.sections.
    std::vector<uint32_t> link(shnum), entsize(shnum), name_idx(shnum);
    for (uint16_t i = 0; i < shnum; i++) {
        uint64_t o = (uint64_t)shoff + (uint64_t)i * shentsize;
        ElfSection s;
        name_idx[i] = rd32(f.bytes, o);
        s.type = rd32(f.bytes, o + 4);
        s.flags = rd32(f.bytes, o + 8);
        s.addr = rd32(f.bytes, o + 12);
        s.offset = rd32(f.bytes, o + 16);
        s.size = rd32(f.bytes, o + 20);
        link[i] = rd32(f.bytes, o + 24);
        entsize[i] = rd32(f.bytes, o + 36);
        if (s.type != 8) need(f, s.offset, s.size, "a section"); // NOBITS has no file bytes
        s.load = s.addr;
        // Maps an allocated section (flag 2, SHF_ALLOC) from its run address to its stored address
        // through the first load segment that holds it. With a segment at vaddr 0x80030000 and
        // paddr 0x1FC10000, a section at 0x80030400 gets load 0x1FC10400. Other sections keep load
        // equal to addr.
        for (const ElfSegment &seg : f.segments)
            if (s.addr >= seg.vaddr && s.addr - seg.vaddr < seg.memsz && (s.flags & 2u)) {
                s.load = seg.paddr + (s.addr - seg.vaddr);
                break;
            }
        f.sections.push_back(s);
    }
    if (shstrndx >= shnum) fail(path, "section name table index out of range");
    need_string_table(f, f.sections[shstrndx], "the section name table");
    for (uint16_t i = 0; i < shnum; i++) f.sections[i].name = str_at(f, f.sections[shstrndx], name_idx[i]);

    for (uint16_t i = 0; i < shnum; i++) {
        const ElfSection &st = f.sections[i];
        if (st.type != 2) continue; // SHT_SYMTAB
        if (entsize[i] < 16) fail(path, "symbol entries are too small");
        if (link[i] >= shnum) fail(path, "symbol table names a string table out of range");
        const ElfSection &strtab = f.sections[link[i]];
        need_string_table(f, strtab, "the symbol table's string table");
        // Entry 0 is the reserved null symbol. The division drops a partial entry at the end, so
        // each entry read lies wholly inside the section, whose range was checked when its header
        // was read.
        for (uint32_t k = 1; k < st.size / entsize[i]; k++) {
            uint64_t o = (uint64_t)st.offset + (uint64_t)k * entsize[i];
            ElfSymbol sym;
            sym.name = str_at(f, strtab, rd32(f.bytes, o));
            sym.value = rd32(f.bytes, o + 4);
            sym.size = rd32(f.bytes, o + 8);
            // The low four bits hold the type and the high four the binding: 0x12 is a global (1)
            // function (2).
            sym.type = f.bytes[o + 12] & 15u;
            sym.shndx = rd16(f.bytes, o + 14);
            f.symbols.push_back(sym);
        }
    }
    return f;
}

ElfFile elf_read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw GenError("psxgen: " + path + ": cannot open");
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw GenError("psxgen: " + path + ": read error");
    return elf_parse(path, std::move(bytes));
}

// Appends the program's whole file to image.bytes and rebases its section offsets, so word_at then
// reads its code like the image's own. All checks come before the first change, so a rejected
// program leaves the image as it was. Programs added earlier are already in image.sections and are
// checked against too.
void elf_add_program(ElfFile &image, const ElfFile &program) {
    const uint64_t base = image.bytes.size();
    // Section offsets are 32-bit, so the joined size must fit for the cast below to lose nothing.
    if (base + program.bytes.size() > 0xFFFFFFFFu) fail(program.path, "too large to join " + image.path);
    // Ranges are half-open and summed in 64 bits: 0x100 bytes at 0x80010000 do not overlap a
    // section at 0x80010100. Only code against code counts.
    auto overlaps = [](const ElfSection &a, const ElfSection &b) {
        return a.exec() && b.exec() && a.size && b.size && (uint64_t)a.addr < (uint64_t)b.addr + b.size &&
               (uint64_t)b.addr < (uint64_t)a.addr + a.size;
    };
    for (const ElfSection &s : program.sections) {
        if (!(s.flags & 2u) || s.type != 1) continue; // ALLOC, PROGBITS: code, constants, data
        for (const ElfSection &t : image.sections)
            if (overlaps(s, t)) fail(program.path, "section " + s.name + " overlaps code of " + image.path);
    }
    image.bytes.insert(image.bytes.end(), program.bytes.begin(), program.bytes.end());
    for (ElfSection s : program.sections) {
        if (!(s.flags & 2u) || s.type != 1) continue;
        // With 0x5000 bytes in the image beforehand, a section at file offset 0x1000 moves to
        // 0x6000.
        s.offset = static_cast<uint32_t>(base + s.offset);
        s.load = s.addr; // in RAM only
        s.name = program.path + ":" + s.name;
        image.sections.push_back(s);
    }
    // Names are not prefixed as section names are. Appending keeps the image's symbols ahead, so
    // find_symbol still prefers them when a name occurs in both.
    for (const ElfSymbol &sym : program.symbols)
        if (sym.type == 2) image.symbols.push_back(sym); // STT_FUNC: entries of the program
}

} // namespace psxgen
