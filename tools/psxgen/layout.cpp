// The layout description: one "key value..." line per fact about the
// image, '#' starting a comment. Values are numbers or ELF symbol names.
#include <fstream>
#include <sstream>

#include "psxgen.h"

namespace psxgen {

namespace {

// Holds the path by reference, so it must not outlive the string it was built from. Since fail
// never returns, callers need no return after it.
struct LineCtx {
    const std::string &path;
    int line;
    [[noreturn]] void fail(const std::string &what) const {
        throw GenError("psxgen: " + path + ":" + std::to_string(line) + ": " + what);
    }
};

// The first character decides: a digit means a number, anything else a symbol name, so "-1" is
// looked up as a symbol. Base 0 takes the radix from the prefix: 0x10 is 16, and 010 is octal 8.
uint32_t value_of(const LineCtx &lc, const std::string &tok, const ElfFile &elf) {
    if (!tok.empty() && tok[0] >= '0' && tok[0] <= '9') {
        size_t used = 0;
        unsigned long long v = 0;
        try {
            v = std::stoull(tok, &used, 0);
        } catch (const std::exception &) {
            lc.fail("bad number '" + tok + "'");
        }
        // stoull stops quietly at the first character it cannot use: "12ab" yields 12 with used at
        // 2, and "08" yields 0 with used at 1.
        if (used != tok.size()) lc.fail("bad number '" + tok + "'");
        if (v > 0xFFFFFFFFull) lc.fail("number '" + tok + "' does not fit in 32 bits");
        return (uint32_t)v;
    }
    const ElfSymbol *s = elf.find_symbol(tok);
    if (!s) lc.fail("no symbol '" + tok + "' in " + elf.path);
    return s->value;
}

bool c_identifier(const std::string &s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (char ch : s)
        if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'))
            return false;
    return true;
}

} // namespace

// Keys may come in any order, so each line is checked alone as it is read, and rules that tie
// several keys together wait until the loop has ended.
Layout layout_parse(const std::string &path, const std::string &text, const ElfFile &elf) {
    Layout L;
    L.path = path;
    std::istringstream in(text);
    std::string raw;
    std::set<std::string> seen;
    int line = 0;
    while (std::getline(in, raw)) {
        line++;
        LineCtx lc{path, line};
        size_t hash = raw.find('#');
        // The cut is made before splitting, so no value can contain '#', image_id included.
        if (hash != std::string::npos) raw.resize(hash);
        std::istringstream ls(raw);
        std::vector<std::string> tok;
        // Splits on any whitespace, which also drops the carriage return of a CRLF line and means
        // no value can hold a space.
        for (std::string t; ls >> t;) tok.push_back(t);
        if (tok.empty()) continue;
        const std::string key = tok[0];
        // Must be called before v(), which indexes tok without a check.
        auto args = [&](size_t n) {
            if (tok.size() != n + 1)
                lc.fail("'" + key + "' takes " + std::to_string(n) + " value" + (n == 1 ? "" : "s") + ", got " +
                        std::to_string(tok.size() - 1));
        };
        auto v = [&](size_t i) { return value_of(lc, tok[i], elf); };
        if (key != "patch" && !seen.insert(key).second) lc.fail("'" + key + "' given twice");
        if (key == "prefix") {
            args(1);
            if (!c_identifier(tok[1])) lc.fail("prefix '" + tok[1] + "' is not a C identifier");
            L.prefix = tok[1];
        } else if (key == "image_id") {
            args(1);
            for (char ch : tok[1])
                if (ch == '"' || ch == '\\' || (unsigned char)ch < 0x20 || (unsigned char)ch > 0x7E)
                    lc.fail("image_id holds a character that cannot stand in a C string");
            L.image_id = tok[1];
        } else if (key == "bundled") {
            args(1);
            L.bundled = v(1);
            if (L.bundled > 1) lc.fail("bundled is 0 or 1");
        } else if (key == "rom_size") {
            args(1);
            L.rom_size = v(1);
            if (L.rom_size == 0 || L.rom_size > 0x80000u || (L.rom_size & 3u)) lc.fail("rom_size must be a multiple of 4 up to 0x80000");
        } else if (key == "kernel") {
            args(3);
            // Masking folds the KSEG0 and KSEG1 views into one physical address: 0x80000500 and
            // 0xA0000500 both become 0x500. ROM offsets are not addresses and stay unmasked.
            L.kernel_lo = v(1) & 0x1FFFFFFFu;
            L.kernel_hi = v(2) & 0x1FFFFFFFu;
            L.kernel_rom_off = v(3);
            if (L.kernel_hi < L.kernel_lo) lc.fail("kernel window ends before it starts");
        } else if (key == "shell") {
            args(3);
            L.shell_ram = v(1) & 0x1FFFFFFFu;
            L.shell_size = v(2);
            L.shell_rom_off = v(3);
        } else if (key == "shell_entry") {
            args(1);
            L.shell_entry = v(1) & 0x1FFFFFFFu;
        } else if (key == "deliver_event_ret") {
            args(1);
            // Kept with its segment bits, unlike the addresses masked above.
            L.deliver_event_ret = v(1);
        } else if (key == "patch") {
            args(2);
            PatchRange r{v(1) & 0x1FFFFFFFu, v(2) & 0x1FFFFFFFu};
            if (r.end <= r.start) lc.fail("patch range is empty or reversed");
            // Comparing with the last range is enough because the earlier ones passed the same
            // test. The end is exclusive, so a range may start exactly where the previous one
            // stopped.
            if (!L.patches.empty() && r.start < L.patches.back().end)
                lc.fail("patch ranges must be sorted and must not overlap");
            L.patches.push_back(r);
        } else {
            lc.fail("unknown key '" + key + "'");
        }
    }
    // Errors found after the loop have no line of their own and are reported at the last line
    // read.
    LineCtx end{path, line};
    if (L.prefix.empty()) end.fail("no 'prefix' given");
    if (L.image_id.empty()) end.fail("no 'image_id' given");
    // Summed in 64 bits so that a large offset cannot wrap. A window 0x500 to 0x8500 at ROM offset
    // 0x10000 ends at 0x18000, which rom_size must reach.
    if ((uint64_t)L.kernel_rom_off + (L.kernel_hi - L.kernel_lo) > L.rom_size) end.fail("kernel window runs past the ROM");
    // A shell_size of 0 means there is no shell, and both shell checks are skipped.
    if (L.shell_size && (uint64_t)L.shell_rom_off + L.shell_size > L.rom_size) end.fail("shell window runs past the ROM");
    // The dispatch loop finds the shell's RAM copy at its entry.
    if (L.shell_size && L.shell_entry != L.shell_ram) end.fail("shell_entry must be the shell's RAM address");
    // Checked here rather than at the patch line, since the kernel line may follow it.
    for (const PatchRange &r : L.patches)
        if (r.start < L.kernel_lo || r.end > L.kernel_hi) end.fail("patch range lies outside the kernel window");
    return L;
}

// The ELF must be parsed beforehand, because symbol names in the text are resolved while it is
// read.
Layout layout_read(const std::string &path, const ElfFile &elf) {
    std::ifstream in(path);
    if (!in) throw GenError("psxgen: " + path + ": cannot open");
    std::stringstream ss;
    ss << in.rdbuf();
    return layout_parse(path, ss.str(), elf);
}

} // namespace psxgen
