/*
 * Turns one BIOS profile in TOML into a filled BiosConfig and ends with an exception at the first
 * entry that does not hold. The profile's own path is made absolute first, because the project
 * root is searched from it and it prefixes the messages. Paths written inside the profile are then
 * resolved against that root. The ROM path also passes through the same-model lookup, so the path
 * stored can differ from the one written. The generator's tables come last and keep the order of
 * the file.
 */
#include "config/bios_config.h"

#include <cctype>
#include <system_error>

#include <fmt/format.h>

#include "config/project_paths.h"
#include "config/runtime_files.h"
#include "config/toml_readers.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

using namespace toml_readers;

namespace {

// A network path (two leading separators) or a rooted path stands; any
// other is taken against the current directory.
fs::path profile_absolute(const fs::path &p) {
    const std::string s = p.string();
    if (p.is_absolute() || (s.size() >= 2 && s[0] == '/' && s[1] == '/')) return p;
    std::error_code ec;
    // An error here hands the path back as it was given, so a failure to find the current
    // directory does not end the load by itself.
    fs::path a = fs::absolute(p, ec);
    return ec ? p : a;
}

// The pointer refers into t and is good only while that document lives; null means the key is
// absent.
const toml::value *sub_table(const toml::value &t, const char *key) {
    return has(t, key) ? &t.at(key) : nullptr;
}

// Keeps the low 32 bits, so -1 in the profile reads as 0xFFFFFFFF. A missing key or a value that
// is not an integer throws.
uint32_t low32(const toml::value &t, const char *key) { return static_cast<uint32_t>(toml::find<int64_t>(t, key)); }

// The same-model scan of one folder; false when nothing matched.
bool scan_same_model(const fs::path &folder, const std::string &token, fs::path &found) {
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return false;
    // The order of a directory listing is unspecified, so with two dumps of one model in the
    // folder the file system decides which is found. An error while listing ends the scan as "no
    // match".
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        // A separate error code keeps one unreadable entry from ending the loop, which stops as
        // soon as ec is set.
        std::error_code fec;
        if (!fs::is_regular_file(p, fec)) continue;
        const std::string ext = lower(p.extension().string());
        if (ext != ".bin" && ext != ".rom") continue;
        // Both sides come from the same function, so case and a prefix do not matter:
        // "SCPH5501.bin" matches a request for "psx-scph5501.rom".
        if (bios_model_token(p) == token) {
            found = p;
            return true;
        }
    }
    return false;
}

// Each table is optional, and an absent one leaves its vector empty. Entries are appended, so the
// caller passes a fresh config.
void read_recompiler_tables(const toml::value &r, const std::string &file, BiosConfig &c) {
    if (has(r, "bios_vectors"))
        for (const toml::value &e : toml::find(r, "bios_vectors").as_array()) {
            BiosVector v;
            v.ram_addr = required_hex(e, "bios_vectors", "ram_addr");
            v.index_reg = low32(e, "index_reg");
            v.table_rom_addr = required_hex(e, "bios_vectors", "table_rom_addr");
            v.table_count = low32(e, "table_count");
            v.table_ram_addr = read_hex(e, "bios_vectors", "table_ram_addr", 0);
            c.bios_vectors.push_back(v);
        }
    if (has(r, "bios_aliases"))
        for (const toml::value &e : toml::find(r, "bios_aliases").as_array())
            c.bios_aliases.push_back(
                {required_hex(e, "bios_aliases", "ram_addr"), required_hex(e, "bios_aliases", "target_key")});
    if (const toml::value *m = sub_table(r, "address_model")) {
        // The mask clears the top three address bits, so 0x80001000 and 0xA0001000 both become
        // 0x00001000. It is the one value accepted and is not stored; leaving the key out is the
        // same as writing it.
        if (has(*m, "normalize_mask") && read_hex(*m, "address_model", "normalize_mask") != 0x1FFFFFFFu)
            fail(fmt::format("{}: address_model.normalize_mask must be 0x1FFFFFFF", file));
        if (has(*m, "copy"))
            for (const toml::value &e : toml::find(*m, "copy").as_array()) {
                BiosAddressCopy a;
                a.name = toml::find<std::string>(e, "name");
                a.rom_lo = required_hex(e, "address_model.copy", "rom_lo");
                a.rom_hi = required_hex(e, "address_model.copy", "rom_hi");
                a.ram_lo = required_hex(e, "address_model.copy", "ram_lo");
                a.runtime_base = required_hex(e, "address_model.copy", "runtime_base");
                const std::string key = toml::find<std::string>(e, "dispatch_key");
                if (key != "ram" && key != "rom")
                    fail(fmt::format("{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'",
                                     file, a.name, key));
                // The test above admits two spellings, so false here means "rom".
                a.dispatch_ram = key == "ram";
                a.kernel_bless = read_bool(e, "kernel_bless", false);
                c.address_copies.push_back(a);
            }
    }
    if (has(r, "install_slots"))
        for (const toml::value &e : toml::find(r, "install_slots").as_array()) {
            BiosInstallSlot s;
            s.ram_addr = required_hex(e, "install_slots", "ram_addr");
            s.len = read_hex(e, "install_slots", "len", 0x10);
            const std::string resume = read_string(e, "resume", "jalr");
            if (resume == "jalr") s.resume = BiosInstallSlot::Resume::Jalr;
            else if (resume == "fallthrough") s.resume = BiosInstallSlot::Resume::Fallthrough;
            else if (resume == "none") s.resume = BiosInstallSlot::Resume::None;
            else
                fail(fmt::format("{}: install_slots 0x{:08X}: resume must be \"jalr\", \"fallthrough\" or \"none\", "
                                 "got '{}'",
                                 file, s.ram_addr, resume));
            c.install_slots.push_back(s);
        }
    // Without this table both addresses stay 0.
    if (const toml::value *x = sub_table(r, "runtime_exports")) {
        c.shell_entry_phys = read_hex(*x, "runtime_exports", "shell_entry_phys", 0);
        c.deliver_event_ret = read_hex(*x, "runtime_exports", "deliver_event_ret", 0);
    }
}

} // namespace

std::string bios_model_token(const fs::path &path) {
    std::string s = path.stem().string();
    // A name without '-' is used whole, and one that ends in '-' gives an empty token.
    const size_t dash = s.rfind('-');
    if (dash != std::string::npos) s = s.substr(dash + 1);
    // toupper is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast.
    for (char &ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

fs::path resolve_bios_rom(const fs::path &path) {
    if (path.empty()) return path;
    std::error_code ec;
    if (fs::exists(path, ec) && !fs::is_directory(path, ec)) return path;
    const std::string token = bios_model_token(path);
    // An empty token names no model, yet it would equal the token of a file such as "x-.bin".
    if (token.empty()) return path;
    const fs::path parent = path.parent_path();
    fs::path found;
    if (scan_same_model(parent, token, found)) return found;
    // For a bare file name the parent is empty, and parent / "bios" would then be a "bios" folder
    // under the current directory; the test keeps that from being searched.
    if (!parent.empty() && scan_same_model(parent / "bios", token, found)) return found;
    return path;
}

BiosConfig load_bios_config(const fs::path &path) {
    BiosConfig c;
    c.config_path = profile_absolute(path);
    const std::string file = c.config_path.string();
    std::error_code ec;
    const fs::file_status st = fs::status(c.config_path, ec);
    // A missing path gives not_found and a failed query gives none; both end the load before the
    // project root is searched.
    if (st.type() == fs::file_type::not_found || st.type() == fs::file_type::none)
        fail(fmt::format("config file not found: {}", file));
    c.project_root = find_project_root(c.config_path);

    const toml::value doc = read_toml_file(file);
    if (has(doc, "runtime"))
        fail(fmt::format("{}: a BIOS profile has no [runtime] block \xE2\x80\x94 it describes an image, not a "
                         "preference. Runtime options belong in game.toml / settings.toml. (The BIOS-dependent HLE "
                         "gating is expressed by [recompiler.runtime_exports]: shell_entry_phys enables the "
                         "boot-skip, deliver_event_ret enables the kernel-call HLE tier.)",
                         file));
    const toml::value *prog = sub_table(doc, "program");
    // [game] is looked at only when there is no [program], so [program] wins when both are
    // present.
    if (!prog) prog = sub_table(doc, "game");
    if (!prog) fail(fmt::format("{}: missing [program] (or [game]) block", file));

    c.name = toml::find<std::string>(*prog, "name");
    c.id = read_string(*prog, "id");
    // Kept as written because the output stem below is derived from it. A same-model dump found
    // under another name then leaves the names of the generated files unchanged.
    std::string rom_text;
    if (has(*prog, "rom")) rom_text = toml::find<std::string>(*prog, "rom");
    else if (has(*prog, "exe")) rom_text = toml::find<std::string>(*prog, "exe");
    else fail(fmt::format("{}: [program] missing 'rom' or 'exe' field", file));
    // When neither the file nor a same-model one is found, the path stays as written and the load
    // goes on.
    c.rom = resolve_bios_rom(host_resolve(c.project_root, rom_text));

    c.load_address = required_hex(*prog, "program", "load_address");
    // Needs load_address to be read first, since that is the default entry point.
    c.entry_pc = read_hex(*prog, "program", "entry_pc", c.load_address);
    c.text_size = required_hex(*prog, "program", "text_size");
    if (const toml::value *img = sub_table(*prog, "image")) {
        c.image_sha256 = read_string(*img, "sha256");
        c.image_redistributable = read_bool(*img, "redistributable", false);
    }

    const toml::value *r = sub_table(doc, "recompiler");
    if (!r) fail(fmt::format("{}: missing [recompiler] block", file));
    if (!has(*r, "seeds")) fail(fmt::format("{}: [recompiler] missing 'seeds' field", file));
    c.seeds = read_path(*r, "seeds", c.project_root);
    c.out_dir = host_resolve(c.project_root, read_string(*r, "out_dir", "generated"));
    c.strict = read_bool(*r, "strict", true);
    c.out_stem = has(*r, "out_stem") ? toml::find<std::string>(*r, "out_stem")
                                     : derive_out_stem(fs::path(rom_text).filename().string());
    read_recompiler_tables(*r, file, c);
    return c;
}

} // namespace QuorvalenV4
