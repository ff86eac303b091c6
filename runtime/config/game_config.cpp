/*
 * Reads game.toml into one GameConfig and rejects settings that contradict each other.
 * load_game_config settles the path and the project root, parses the document and passes one Load
 * through the section readers, which fill the configuration in place. Their order matters:
 * read_game records the executable text from which read_recompiler_codegen may derive the output
 * stem, and that reader's test for [recompiler] lets read_code_lists use the table without testing
 * again. Broken rules are handed to fail, and the code after those calls relies on it not
 * returning.
 */
#include "config/game_config.h"

#include <cctype>
#include <optional>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "config/code_sites.h"
#include "config/project_paths.h"
#include "config/ps1_exe_parser.h"
#include "config/runtime_files.h"
#include "config/toml_readers.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

using namespace toml_readers;

namespace {

// Used when neither the file nor the executable's header gives a stack base. Its physical address,
// 0x1FFFF0, lies 16 bytes below the 2 MiB mark.
constexpr uint32_t kDefaultStackBase = 0x801FFFF0;

// Drops the segment bits, so 0x80010000 and 0xA0010000 both become 0x00010000. The duplicate
// checks compare this form, while the configuration keeps addresses as they were written.
uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }
// Word-aligned, physically inside the 8 MiB main-RAM window, any segment.
bool aligned_main_ram(uint32_t a) { return (a & 0x1F800003u) == 0; }

// What load_game_config works on: the document, the file, its root.
struct Load {
    // The document and the configuration are held by reference, so a Load must not outlive the
    // locals of load_game_config.
    const toml::value &doc;
    std::string file; // absolute path as narrow text, for messages
    fs::path root;
    GameConfig &cfg;
    std::string exe_text; // [game] exe (or rom) as written
};

// An input file named relative to the project root is taken from there;
// one that is not there but lies beside game.toml is taken from beside it,
// so that a folder holding game.toml and its files works wherever it is
// moved or copied.
fs::path input_path(const Load &L, const fs::path &resolved) {
    // Errors from the file system end up in ec and count as "not there"; they never stop the load
    // at this point.
    std::error_code ec;
    if (fs::exists(resolved, ec)) return resolved;
    const fs::path rel = resolved.lexically_relative(L.root);
    // An empty result or a leading ".." means the path lies outside the project root, so it has no
    // matching place beside game.toml and is left alone.
    if (rel.empty() || *rel.begin() == "..") return resolved;
    const fs::path beside = fs::path(L.file).parent_path() / rel;
    // With root /p and /p/games/x/game.toml, a missing /p/a.exe is tried as /p/games/x/a.exe. If
    // that is missing too, the first path is returned, so later messages name the place under the
    // root.
    return fs::exists(beside, ec) ? beside : resolved;
}

void read_game(Load &L) {
    // When both tables are present [game] is used and [program] is not looked at.
    const toml::value *gp = nullptr;
    if (has(L.doc, "game"))
        gp = &L.doc.at("game");
    else if (has(L.doc, "program"))
        gp = &L.doc.at("program");
    else
        fail(fmt::format("{}: missing [game] (or [program]) block", L.file));
    const toml::value &g = *gp;
    GameConfig &c = L.cfg;

    // toml::find throws when the key is missing or is not a string, so a file without a name does
    // not load.
    c.name = toml::find<std::string>(g, "name");
    c.id = read_string(g, "id");
    c.region = read_string(g, "region");
    c.players = static_cast<int32_t>(read_wide(g, "players", 1));
    if (has(g, "exe"))
        L.exe_text = toml::find<std::string>(g, "exe");
    else if (has(g, "rom"))
        L.exe_text = toml::find<std::string>(g, "rom");
    else
        fail(fmt::format("{}: [game] missing 'exe' or 'rom' field", L.file));
    // The resolved path goes into the configuration, while exe_text keeps the written form for the
    // output stem.
    c.exe = input_path(L, host_resolve(L.root, L.exe_text));

    // Addresses the file leaves out come from the executable's header; a
    // key that is present always wins and is never compared with it.
    const bool all_given = has(g, "load_address") && has(g, "entry_pc") && has(g, "text_size") && has(g, "stack_base");
    std::optional<Quorvalen::PS1Executable> exe;
    if (!all_given) {
        // The parser's error text is dropped on purpose of control flow: a failed parse leaves exe
        // empty, and only load_address and text_size then turn that into a failure.
        std::string ignored;
        exe = Quorvalen::PS1ExeParser::parse_file(c.exe, ignored);
    }
    if (has(g, "load_address"))
        c.load_address = required_hex(g, "game", "load_address");
    else if (exe)
        c.load_address = exe->header.load_address;
    else
        fail("game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
    if (has(g, "entry_pc"))
        c.entry_pc = required_hex(g, "game", "entry_pc");
    else
        c.entry_pc = exe ? exe->header.entry_pc : c.load_address;
    if (has(g, "text_size"))
        c.text_size = required_hex(g, "game", "text_size");
    else if (exe)
        c.text_size = static_cast<uint32_t>((uint64_t(exe->header.text_size) + 0xFFF) & ~uint64_t(0xFFF));
    else
        fail("game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");
    if (has(g, "stack_base"))
        c.stack_base = required_hex(g, "game", "stack_base");
    else
        c.stack_base = exe && exe->header.stack_base ? exe->header.stack_base : kDefaultStackBase;

    // The list form wins over the single key, and a single disc becomes a list of one, so later
    // code handles one shape. With neither key the list keeps its initial value.
    if (has(g, "discs"))
        c.discs = read_path_list(g, "discs", L.root);
    else if (has(g, "disc"))
        c.discs = {read_path(g, "disc", L.root)};
    // Runs after the paths are resolved against the root, because input_path works out the place
    // beside game.toml from the rooted form.
    for (fs::path &d : c.discs) d = input_path(L, d);
    c.disc_serials = read_string_list(g, "disc_serials");
    // The flag tells a checksum of 0 from a missing key, which the number alone cannot do.
    c.has_disc_crc = has(g, "disc_crc");
    c.disc_crc = read_hex(g, "game", "disc_crc");
    c.disc_sha1 = lower(read_string(g, "disc_sha1"));
    c.required_disc_sha256 = read_hash_list(g, "required_disc_sha256");
    c.required_disc_fps = read_hash_list(g, "required_disc_fps");
}

// Without a [netplay] table the fields keep the defaults of GameConfig. The viewport keys form a
// chain: aspect, renderer and state address each need local_viewport, and the width sites need the
// projection renderer.
void read_netplay(Load &L) {
    if (!has(L.doc, "netplay")) return;
    const toml::value &n = L.doc.at("netplay");
    GameConfig &c = L.cfg;
    c.content_negotiation = read_bool(n, "content_negotiation", false);
    c.require_cue = read_bool(n, "require_cue", false);
    c.required_tracks = read_int(n, "required_tracks", 0);
    // Records presence separately, since 0 is also the value read for a missing key.
    c.has_required_leadout_lba = has(n, "required_leadout_lba");
    c.required_leadout_lba = static_cast<int32_t>(read_wide(n, "required_leadout_lba", 0));
    c.required_disc_fp = lower(read_string(n, "required_disc_fp"));
    c.netplay_required_disc_fps = read_string_list(n, "required_disc_fps", true);

    c.local_viewport = lower(read_string(n, "local_viewport"));
    // The text is lower-cased before the comparison, so "Vertical_Split" is accepted and stored in
    // lower case.
    if (!c.local_viewport.empty() && c.local_viewport != "vertical_split")
        fail(fmt::format("[netplay] local_viewport must be \"vertical_split\", got '{}'", c.local_viewport));
    c.local_viewport_aspect = lower(read_string(n, "local_viewport_aspect"));
    if (!c.local_viewport_aspect.empty()) {
        const std::string &a = c.local_viewport_aspect;
        if (a != "16:9" && a != "21:9" && a != "fixed" && a != "adaptive")
            fail(fmt::format("[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", "
                             "got '{}'",
                             a));
        if (c.local_viewport.empty()) fail("[netplay] local_viewport_aspect requires local_viewport");
    }
    c.local_viewport_width_sites = read_hex_list(n, "netplay", "local_viewport_width_sites");
    if (has(n, "local_viewport_renderer")) {
        c.local_viewport_renderer = lower(toml::find<std::string>(n, "local_viewport_renderer"));
        const std::string &r = c.local_viewport_renderer;
        if (r != "native_wide" && r != "projection")
            fail(fmt::format("[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got '{}'",
                             r));
        if (c.local_viewport.empty()) fail("[netplay] local_viewport_renderer requires local_viewport");
    }
    const auto &sites = c.local_viewport_width_sites;
    if (!sites.empty()) {
        // The projection renderer was accepted above only together with local_viewport, so this
        // test also guarantees a viewport without asking for it again.
        if (c.local_viewport_renderer != "projection")
            fail("[netplay] local_viewport_width_sites requires projection renderer");
        if (sites.size() > 16) fail("[netplay] local_viewport_width_sites supports at most 16 sites");
        std::set<uint32_t> seen;
        for (uint32_t s : sites) {
            // 0x80010002 is refused for its low bits and 0x1F800000 for lying beyond the 8 MiB
            // window.
            if (!aligned_main_ram(s)) fail("[netplay] local_viewport_width_sites requires aligned main RAM addresses");
            // insert reports false for a value already in the set. Because physical addresses are
            // stored, 0x80012340 and 0xA0012340 count as the same site.
            if (!seen.insert(phys(s)).second) fail("[netplay] duplicate local_viewport_width_sites address");
        }
    }
    const bool has_addr = has(n, "local_viewport_state_addr"), has_values = has(n, "local_viewport_state_values");
    // One key without the other is refused, and so is an empty value list further down; an
    // accepted state address therefore has at least one value to go with it.
    if (has_addr != has_values)
        fail("[netplay] local_viewport_state_addr and local_viewport_state_values must be set together");
    if (has_addr) {
        if (c.local_viewport.empty()) fail("[netplay] local_viewport_state_addr requires local_viewport");
        c.local_viewport_state_addr = required_hex(n, "netplay", "local_viewport_state_addr");
        c.local_viewport_state_values = read_hex_list(n, "netplay", "local_viewport_state_values");
        if (c.local_viewport_state_values.empty()) fail("[netplay] local_viewport_state_values must not be empty");
    }
}

void read_recompiler_codegen(Load &L) {
    if (!has(L.doc, "recompiler")) fail(fmt::format("{}: missing [recompiler] block", L.file));
    const toml::value &r = L.doc.at("recompiler");
    GameConfig &c = L.cfg;
    if (!has(r, "seeds")) fail(fmt::format("{}: [recompiler] missing 'seeds' field", L.file));
    c.seeds = input_path(L, read_path(r, "seeds", L.root));
    if (has(r, "bios_thunks")) c.bios_thunks = input_path(L, read_path(r, "bios_thunks", L.root));
    if (has(r, "bios_config")) c.bios_config = input_path(L, read_path(r, "bios_config", L.root));
    // An output folder need not exist yet, so it is only resolved against the root and does not
    // get the search beside game.toml that the input files get.
    c.out_dir = host_resolve(L.root, read_string(r, "out_dir", "generated"));
    c.strict = read_bool(r, "strict", true);
    c.discovery = read_string(r, "discovery", "whole-image");
    // The comparison is exact and case-sensitive, unlike the netplay words, which are lower-cased
    // first.
    if (c.discovery != "whole-image" && c.discovery != "reachable")
        fail(fmt::format("{}: [recompiler].discovery must be 'whole-image' or 'reachable'", L.file));
    if (has(r, "out_stem"))
        c.out_stem = toml::find<std::string>(r, "out_stem");
    else
        c.out_stem = derive_out_stem(fs::path(L.exe_text).filename().string());

    // A file without patches leaves the function here, so a setting read further down would be
    // skipped for it; new keys belong above this line.
    if (!has(r, "patch")) return;
    // Both sets live for this one pass and only detect repeats. Identifiers and addresses are
    // tested separately, so two patches with different names still cannot share a site.
    std::set<std::string> ids;
    std::set<uint32_t> sites;
    for (const toml::value &e : toml::find(r, "patch").as_array()) {
        RecompilerPatch p;
        p.id = toml::find<std::string>(e, "id");
        p.address = required_hex(e, "recompiler.patch", "address");
        p.expected = required_hex(e, "recompiler.patch", "expected");
        p.replacement = required_hex(e, "recompiler.patch", "replacement");
        p.note = read_string(e, "note");
        if (p.id.empty()) fail("recompiler.patch.id must not be empty");
        // MIPS instructions are four bytes long and aligned, so both low address bits must be
        // clear.
        if (p.address & 3u)
            fail(fmt::format("{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned", L.file, p.id,
                             p.address));
        if (!ids.insert(p.id).second) fail(fmt::format("{}: duplicate [[recompiler.patch]] id '{}'", L.file, p.id));
        if (!sites.insert(phys(p.address)).second)
            fail(fmt::format("{}: duplicate [[recompiler.patch]] physical address 0x{:08X} (KUSEG/KSEG aliases are "
                             "one site)",
                             L.file, phys(p.address)));
        // Moved in only after the last test that reads p. The list keeps the order of the file.
        c.patches.push_back(std::move(p));
    }
}

void read_code_lists(Load &L) {
    GameConfig &c = L.cfg;
    if (has(L.doc, "data_shards")) c.data_shards_funcs = read_hex_list(L.doc.at("data_shards"), "data_shards", "funcs");
    // Relies on read_recompiler_codegen having run: at throws for a missing table, and the clear
    // message for that case comes from the earlier reader.
    const toml::value &r = L.doc.at("recompiler");
    if (has(r, "mod_instruction_sites")) {
        for (const toml::value &e : toml::find(r, "mod_instruction_sites").as_array()) {
            // as_string throws for a bare TOML integer, so each site has to be written as a quoted
            // string.
            uint32_t v = parse_hex(e.as_string(), "recompiler.mod_instruction_sites");
            // The explicit limit is needed because aligned_main_ram ignores the top three bits:
            // 0xC0010000 would pass it although it lies above the KSEG1 segment.
            if (v > 0xBFFFFFFFu || !aligned_main_ram(v)) fail("mod instruction site must be aligned main RAM");
            c.mod_instruction_sites.push_back(v);
        }
    }
    c.mod_function_entry_funcs = read_hex_list(r, "recompiler", "mod_function_entry_funcs");
    // Has to be read before the batch list is settled, because that list may be copied from this
    // one.
    c.hot_funcs = read_hex_list(r, "recompiler", "hot_funcs");
    c.load_charge_batch = read_bool(r, "load_charge_batch", false);
    c.load_charge_batch_funcs = read_hex_list(r, "recompiler", "load_charge_batch_funcs");
    // Batch charging with no list of its own covers the hot functions.
    if (c.load_charge_batch && c.load_charge_batch_funcs.empty()) c.load_charge_batch_funcs = c.hot_funcs;
}

// Leaves the configuration untouched unless the vsync_query table exists and names its addresses.
void read_load_accel(Load &L) {
    if (!has(L.doc, "load_accel")) return;
    const toml::value &la = L.doc.at("load_accel");
    if (!has(la, "vsync_query")) return;
    const toml::value &v = la.at("vsync_query");
    static const char *const keys[] = {"func", "counter_addr", "gpustat_ptr_addr", "timer1_ptr_addr",
                                       "timer1_cache_addr"};
    int present = 0;
    // has yields true or false, which adds 1 or 0, so present ends between 0 and 5.
    for (const char *k : keys) present += has(v, k);
    // With none of the five keys the table is ignored as a whole, including any event_horizon keys
    // in it.
    if (present == 0) return;
    // The number must stay equal to the length of keys; a key added there without changing it here
    // would make a complete table fail.
    if (present != 5)
        fail(fmt::format("{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
                         "timer1_cache_addr must be set together",
                         L.file));
    GameConfig &c = L.cfg;
    const char *t = "load_accel.vsync_query";
    c.vsync_query_func = required_hex(v, t, "func");
    c.vsync_query_counter_addr = required_hex(v, t, "counter_addr");
    c.vsync_query_gpustat_ptr_addr = required_hex(v, t, "gpustat_ptr_addr");
    c.vsync_query_timer1_ptr_addr = required_hex(v, t, "timer1_ptr_addr");
    c.vsync_query_timer1_cache_addr = required_hex(v, t, "timer1_cache_addr");
    c.event_horizon_sites = read_hex_list(v, t, "event_horizon_sites");
    c.event_horizon_extra_sites = read_hex_list(v, t, "event_horizon_extra_sites");
    c.event_horizon_any = read_bool(v, "event_horizon_any", false);
}

// Each entry names an address and the instruction word expected there. The word is decoded to make
// sure it can load a constant, and the first entry that breaks a rule ends the load.
void read_signed_x_bounds(Load &L, const toml::value &w) {
    if (!has(w, "signed_x_bound")) return;
    std::set<uint32_t> seen;
    for (const toml::value &e : toml::find(w, "signed_x_bound").as_array()) {
        WidescreenSignedBoundSite s;
        s.address = required_hex(e, "widescreen.signed_x_bound", "address");
        s.expected = required_hex(e, "widescreen.signed_x_bound", "expected");
        // Splits a MIPS immediate instruction into opcode, source and target register. 0x24020140
        // gives op 9, rs 0 and rt 2 with the immediate 0x140, which is 320 loaded into register 2,
        // and is accepted.
        const uint32_t op = s.expected >> 26, rs = (s.expected >> 21) & 31, rt = (s.expected >> 16) & 31;
        if (op == 9 || op == 13) { // ADDIU, ORI: an immediate loaded from $zero
            // With another source register the result would depend on what that register holds, so
            // the word would not describe a fixed edge.
            if (rs != 0)
                fail(fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero", L.file));
            // Writes to register 0 are discarded by the processor, so such an instruction would
            // load nothing.
            if (rt == 0)
                fail(fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero", L.file));
            if ((s.expected & 0xFFFF) == 0)
                fail(fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed "
                                 "screen edge",
                                 L.file));
        } else if (op != 15) { // LUI is taken as it is
            fail(fmt::format("{}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI", L.file));
        }
        // Compares physical addresses, so two segment names of one instruction are a repeat; the
        // message shows the address as written.
        if (!seen.insert(phys(s.address)).second)
            fail(fmt::format("{}: duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", L.file, s.address));
        L.cfg.signed_x_bound_sites.push_back(s);
    }
}

void read_bg2d(GameConfig &c, const toml::value &b) {
    const char *t = "widescreen.bg2d";
    c.bg2d_count_site = read_hex(b, t, "count_site");
    c.bg2d_startcol_site = read_hex(b, t, "startcol_site");
    c.bg2d_startx_site = read_hex(b, t, "startx_site");
    c.bg2d_stream_left_site = read_hex(b, t, "stream_left_site");
    c.bg2d_stream_right_site = read_hex(b, t, "stream_right_site");
    c.bg2d_bufbase_site = read_hex(b, t, "bufbase_site");
    c.bg2d_cap_site = read_hex(b, t, "cap_site");
    // Passing the field's present value as the fallback keeps the default from GameConfig when the
    // key is missing. The site keys above have no such fallback argument.
    c.bg2d_layer_base = read_hex(b, t, "layer_base", c.bg2d_layer_base);
    c.bg2d_ring_base = read_hex(b, t, "ring_base", c.bg2d_ring_base);
    c.bg2d_map_size_addr = read_hex(b, t, "map_size_addr", c.bg2d_map_size_addr);
    c.bg2d_layer_stride_addr = read_hex(b, t, "layer_stride_addr", c.bg2d_layer_stride_addr);
    c.bg2d_ring_cols = read_positive_count(b, "ring_cols", c.bg2d_ring_cols);
    c.bg2d_layer_count = read_positive_count(b, "layer_count", c.bg2d_layer_count);
    c.bg2d_layer_struct_stride = read_positive_count(b, "layer_struct_stride", c.bg2d_layer_struct_stride);
    c.bg2d_packet_cap = read_positive_count(b, "packet_cap", c.bg2d_packet_cap);
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47 is 32 and
    // is refused.
    if ((c.bg2d_ring_cols & (c.bg2d_ring_cols - 1)) != 0) fail("widescreen.bg2d.ring_cols must be a power of two");
    c.bg2d_init_func = read_hex(b, t, "init_func");
}

// Without a [widescreen] table nothing here is set and the defaults of GameConfig stay. Paired
// keys are checked by presence before their values are read, so a half-given pair is reported as
// such.
void read_widescreen(Load &L) {
    if (!has(L.doc, "widescreen")) return;
    const toml::value &w = L.doc.at("widescreen");
    GameConfig &c = L.cfg;
    const char *t = "widescreen";
    c.sprite_tag_funcs = read_hex_list(w, t, "sprite_tag_funcs");
    c.sprite_anchor_addr = read_hex(w, t, "sprite_anchor_addr");
    // An address of 0 stands for "not given", so writing 0 explicitly fails in the same way as
    // leaving the key out.
    if (!c.sprite_tag_funcs.empty() && c.sprite_anchor_addr == 0)
        fail(fmt::format("{}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr", L.file));
    c.hud_sprt_squash = read_bool(w, "hud_sprt_squash", false);
    c.auto_ui_squash = read_bool(w, "auto_ui_squash", false);
    if (has(w, "auto_ui_anchor")) {
        std::string a = toml::find<std::string>(w, "auto_ui_anchor");
        // The word is reduced to a flag below, so an unknown one has to be stopped here; otherwise
        // a misspelling would quietly act as "edges".
        if (a != "edges" && a != "in_place")
            fail(fmt::format("{}: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"{}\"", L.file,
                             a));
        c.auto_ui_anchor_in_place = a == "in_place";
    }
    if (has(w, "auto_ui_size")) {
        std::string s = toml::find<std::string>(w, "auto_ui_size");
        if (s != "original" && s != "proportional")
            fail(fmt::format("{}: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"{}\"",
                             L.file, s));
        // Without the key the flag keeps its default; "original" sets it to false explicitly.
        c.auto_ui_size_proportional = s == "proportional";
    }
    c.full_2d = read_bool(w, "full_2d", false);
    c.gte_game_mode = read_bool(w, "gte_game_mode", false);
    c.precise_nclip = read_bool(w, "precise_nclip", false);
    const bool has_state = has(w, "gameplay_state_addr"), has_values = has(w, "gameplay_state_values");
    if (has_state != has_values)
        fail(
            fmt::format("{}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together", L.file));
    if (has_state) {
        c.gameplay_state_addr = required_hex(w, t, "gameplay_state_addr");
        c.gameplay_state_values = read_hex_list(w, t, "gameplay_state_values");
        // The presence test above lets an empty list through, so it needs its own refusal.
        if (c.gameplay_state_values.empty())
            fail(fmt::format("{}: [widescreen] gameplay_state_values must not be empty", L.file));
    }
    c.native_wide = read_bool(w, "native_wide", true);
    c.nw_hud_corners = read_bool(w, "nw_hud_corners", false);
    const bool has_lo = has(w, "nw_left_hud_packet_lo"), has_hi = has(w, "nw_left_hud_packet_hi");
    if (has_lo != has_hi)
        fail(fmt::format("{}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together",
                         L.file));
    if (has_lo) {
        c.nw_left_hud_packet_lo = required_hex(w, t, "nw_left_hud_packet_lo");
        c.nw_left_hud_packet_hi = required_hex(w, t, "nw_left_hud_packet_hi");
        // Equal ends are refused as well as reversed ones. The addresses are compared as written,
        // segment bits included, so 0x80100000 to 0x00110000 counts as reversed.
        if (!(c.nw_left_hud_packet_lo < c.nw_left_hud_packet_hi))
            fail(fmt::format("{}: [widescreen] nw_left_hud_packet range is empty or reversed", L.file));
    }
    c.nw_backdrop = read_bool(w, "nw_backdrop", false);
    c.clear_reveal = read_bool(w, "clear_reveal", false);
    c.nw_flat_backdrop = read_bool(w, "nw_flat_backdrop", false);
    c.nw_phase_backdrop = read_bool(w, "nw_phase_backdrop", false);
    c.nw_textured_edges = read_bool(w, "nw_textured_edges", false);
    c.nw_textured_edge_scale = read_int(w, "nw_textured_edge_scale", 0);
    const int32_t scale = c.nw_textured_edge_scale;
    // 0 is the value of a missing key and has to pass; otherwise both 100 and 400 are still
    // accepted, while 99 and 401 are not.
    if (scale != 0 && (scale < 100 || scale > 400))
        fail(fmt::format("{}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]", L.file));
    c.nw_full_mirror = read_bool(w, "nw_full_mirror", false);
    read_signed_x_bounds(L, w);
    c.offer = read_bool(w, "offer", true);
    c.offer_ultrawide = read_bool(w, "offer_ultrawide", false);
    c.adaptive_view = read_bool(w, "adaptive_view", false);

    // The nested tables are independent of each other, and one that is missing leaves its fields
    // at their defaults. The cull reader takes the file name along because it does not receive the
    // Load.
    if (has(w, "cull")) read_widescreen_cull(w.at("cull"), L.file, c);
    if (has(w, "bg2d")) read_bg2d(c, w.at("bg2d"));
    if (has(w, "backdrop")) {
        const toml::value &b = w.at("backdrop");
        c.backdrop_x_sites = read_hex_list(b, "widescreen.backdrop", "x_sites");
        c.backdrop_unsquash_funcs = read_hex_list(b, "widescreen.backdrop", "unsquash_funcs");
    }
    if (has(w, "dome")) c.dome_call_sites = read_hex_list(w.at("dome"), "widescreen.dome", "call_sites");
}

} // namespace

// Gives a configuration only when every reader has accepted its part. cfg is a local filled
// through the reference in Load, so a load that fails midway hands nothing to the caller.
GameConfig load_game_config(const fs::path &path) {
    std::error_code ec;
    fs::path abs = path.is_absolute() ? path : fs::absolute(path, ec);
    // If the current folder cannot be determined, the path is used as given. For an absolute path
    // ec is still clear, because fs::absolute is not called.
    if (ec) abs = path;
    const std::string file = abs.string();
    fs::file_status st = fs::status(abs, ec);
    // A failed query and a missing file share one message, and the test comes before the type test
    // so that a missing file is not reported as an irregular one.
    if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::none)
        fail(fmt::format("game config not found: {}", file));
    // toml11 sizes its read buffer from the stream's end position, which a
    // folder or a pipe does not give: only a regular file is handed to it.
    if (st.type() != fs::file_type::regular) fail(fmt::format("game config is not a regular file: {}", file));
    GameConfig cfg;
    cfg.config_path = abs;
    // Must be set before the Load is built, which takes its own copy of the root for resolving
    // paths.
    cfg.project_root = find_project_root(abs);

    const toml::value doc = read_toml_file(file);
    // The values follow the field order of Load, so reordering its members means changing this
    // line too. exe_text starts empty and is filled by read_game.
    Load L{doc, file, cfg.project_root, cfg, {}};
    read_game(L);
    read_netplay(L);
    read_recompiler_codegen(L);
    if (has(doc, "video")) cfg.offer_vulkan = read_bool(doc.at("video"), "offer_vulkan", false);
    read_code_lists(L);
    read_load_accel(L);
    read_widescreen(L);
    // The remaining parsers return their part instead of writing through Load, and take the
    // document with the root or the file path directly.
    cfg.runtime = parse_runtime_block(doc, cfg.project_root);
    cfg.draw_distance_clamps = parse_draw_distance_clamps(doc, abs);
    // A leftover [quality] table stops the load, so a file that still carries presets cannot
    // appear to work while they have no effect.
    if (has(doc, "quality"))
        fail(fmt::format("{}: [quality.*] graphics presets are no longer supported; delete the [quality] tables (the "
                         "title's [video] keys are its only look, and players adjust it through the built-in CRT "
                         "Filter and Image Filtering mods, docs/config_schema.md)",
                         file));
    cfg.mod_immediate_sites = parse_mod_immediate_sites(doc, abs);
    return cfg;
}

} // namespace QuorvalenV4
