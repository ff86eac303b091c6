/*
 * Reads the configuration tables that name single instructions by address, and refuses entries
 * whose instruction word or numbers do not suit the kind of site. A reader takes its entries in
 * file order, decodes the "expected" word, checks its shape and ranges, and appends the result to
 * the GameConfig or to a returned vector. The first bad entry ends the parse through fail, so a
 * GameConfig may be partly filled by then. Where duplicates are refused, addresses are compared in
 * physical form, so two aliases of one place count as the same site. No state is kept between
 * calls.
 */
#include "config/code_sites.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "config/toml_readers.h"
#include "core/mips_decode.h"

namespace QuorvalenV4 {

using namespace toml_readers;

namespace {

// Drops the three segment bits: 0x80012340 and 0xA0012340 both become 0x00012340, which lets the
// duplicate checks see them as one instruction.
uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }
bool aligned(uint32_t a) { return (a & 3u) == 0; }

// SPECIAL with shift amount 0 and the given function: the low 11 bits.
bool special_sa0(uint32_t w, uint32_t funct) {
    // As an example, 0x0085102B (sltu v0,a0,a1) passes for MIPS_FN_SLTU, while 0x0085106B, the
    // same word with a shift amount of 1, does not.
    return mips_op(w) == MIPS_OP_SPECIAL && mips_sa(w) == 0 && mips_funct(w) == funct;
}
// Looser than special_sa0: the shift amount field is ignored.
bool special_funct(uint32_t w, uint32_t funct) { return mips_op(w) == MIPS_OP_SPECIAL && mips_funct(w) == funct; }

// A required TOML integer's low 32 bits.
int32_t required_int(const toml::value &t, const char *key) {
    return static_cast<int32_t>(toml::find<int64_t>(t, key));
}

// The array of tables at key, or none when the key is absent.
const toml::array *table_array(const toml::value &t, const char *key) {
    // The pointer refers into t, so the document must outlive its use. A key that is present but
    // holds something other than an array throws instead of giving null.
    return has(t, key) ? &toml::find(t, key).as_array() : nullptr;
}

// More than 256 sites is a configuration error: the interpreter's table
// holds 256 and the sites past it would silently stay vanilla.
void read_masked_reject(const toml::value &cull, const std::string &file, GameConfig &c) {
    const toml::array *a = table_array(cull, "masked_reject");
    if (!a) return;
    const std::string table = fmt::format("{}: [[widescreen.cull.masked_reject]]", file);
    // Tested on the array's size, before any entry is read, so an oversized list adds no sites at
    // all.
    if (a->size() > 256)
        fail(fmt::format("{} lists {} sites; at most 256 are supported", table, a->size()));
    std::set<uint32_t> seen;
    for (const toml::value &e : *a) {
        WidescreenMaskedRejectSite s;
        s.address = required_hex(e, "widescreen.cull.masked_reject", "address");
        s.expected = required_hex(e, "widescreen.cull.masked_reject", "expected");
        s.reject_mask = required_hex(e, "widescreen.cull.masked_reject", "reject_mask");
        const uint32_t op = mips_op(s.expected);
        // BNE reg, $zero, or REGIMM with rt 0 (BLTZ reg).
        const bool shape = (op == MIPS_OP_BNE || op == MIPS_OP_REGIMM) && mips_rt(s.expected) == 0 &&
                           mips_rs(s.expected) != 0;
        // A zero rs would compare $zero with itself, a branch that does not depend on any value.
        // With REGIMM the rt field selects the branch: 0x04800003 (bltz a0) passes, and 0x04810003
        // (bgez a0) fails because its rt is 1.
        if (!shape || !aligned(s.address) || s.reject_mask == 0)
            fail(fmt::format("{} at 0x{:08X} needs an aligned BNE reg,zero or BLTZ reg and a nonzero reject_mask",
                             table, s.address));
        if (!seen.insert(phys(s.address)).second) fail(fmt::format("{} duplicate address 0x{:08X}", table, s.address));
        c.masked_reject_sites.push_back(s);
    }
}

void read_packed_x(const toml::value &cull, GameConfig &c) {
    const toml::array *a = table_array(cull, "packed_x");
    if (!a) return;
    std::set<uint32_t> seen;
    for (const toml::value &e : *a) {
        WidescreenPackedXSite s;
        s.address = required_hex(e, "widescreen.cull.packed_x", "address");
        s.expected = required_hex(e, "widescreen.cull.packed_x", "expected");
        const uint32_t w = s.expected;
        // A zero rd would throw the comparison's result away, and a zero rs or rt would compare
        // against a constant 0, so the three registers must be real ones.
        if (!special_sa0(w, MIPS_FN_SLTU) || mips_rs(w) == 0 || mips_rt(w) == 0 || mips_rd(w) == 0 ||
            !aligned(s.address))
            fail("packed_x needs aligned SLTU rd,rs,rt with nonzero registers");
        if (!seen.insert(phys(s.address)).second) fail("duplicate packed_x address");
        c.packed_x_sites.push_back(s);
        // Tested after the append, so the 256th site is accepted and the 257th fails.
        if (c.packed_x_sites.size() > 256) fail("packed_x supports at most 256 sites");
    }
}

void read_keep(const toml::value &cull, const std::string &file, GameConfig &c) {
    const toml::array *a = table_array(cull, "keep");
    if (!a) return;
    std::set<uint32_t> seen;
    for (const toml::value &e : *a) {
        WidescreenCullKeepSite s;
        s.address = required_hex(e, "widescreen.cull.keep", "address");
        s.expected = required_hex(e, "widescreen.cull.keep", "expected");
        // Read as 64 bits so that the test for 0 or 1 sees the whole number; narrowed first,
        // 0x100000001 would pass as 1.
        const int64_t result = toml::find<int64_t>(e, "result");
        const uint32_t w = s.expected, op = mips_op(w);
        // These four comparisons write 0 or 1 to their destination, which is why the result given
        // must be one of the two.
        if (!(op == MIPS_OP_SLTI || op == MIPS_OP_SLTIU || special_funct(w, MIPS_FN_SLT) ||
              special_funct(w, MIPS_FN_SLTU)))
            fail(fmt::format("{}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU", file));
        if (result != 0 && result != 1) fail(fmt::format("{}: [[widescreen.cull.keep]] result must be 0 or 1", file));
        s.result = static_cast<int32_t>(result);
        if (!seen.insert(phys(s.address)).second)
            fail(fmt::format("{}: duplicate [[widescreen.cull.keep]] address 0x{:08X}", file, s.address));
        c.cull_keep_sites.push_back(s);
    }
}

void read_sxy(const toml::value &cull, const std::string &file, GameConfig &c) {
    const toml::array *a = table_array(cull, "sxy");
    if (!a) return;
    // One set serves the whole table, so no two sites can share an AND or a consumer branch.
    std::set<uint32_t> claimed;
    for (const toml::value &e : *a) {
        c.cull_sxy_sites.push_back(parse_sxy_cull_site(e, file, claimed));
        if (c.cull_sxy_sites.size() > 64) fail(fmt::format("{}: [[widescreen.cull.sxy]] supports at most 64 sites", file));
    }
}

void read_scale(const toml::value &cull, const std::string &file, GameConfig &c) {
    const toml::array *a = table_array(cull, "scale");
    if (!a) return;
    std::set<uint32_t> seen;
    for (const toml::value &e : *a) {
        WidescreenCullScaleSite s;
        s.address = required_hex(e, "widescreen.cull.scale", "address");
        s.expected = required_hex(e, "widescreen.cull.scale", "expected");
        // Stored as a number that says which compared register the entry means: 0 for rs, 1 for
        // rt.
        const std::string operand = toml::find<std::string>(e, "operand");
        if (operand == "rs")
            s.operand = 0;
        else if (operand == "rt")
            s.operand = 1;
        else
            fail(fmt::format("{}: [[widescreen.cull.scale]] operand must be rs or rt", file));
        const int64_t half = toml::find<int64_t>(e, "half_extent");
        if (half < 1 || half > 1024)
            fail(fmt::format("{}: [[widescreen.cull.scale]] half_extent must be 1..1024", file));
        s.half_extent = static_cast<int32_t>(half);
        // Only the register forms are taken. In SLTI and SLTIU the rt field is the destination, so
        // an operand of "rt" would not name a compared value.
        if (!special_funct(s.expected, MIPS_FN_SLT) && !special_funct(s.expected, MIPS_FN_SLTU))
            fail(fmt::format("{}: [[widescreen.cull.scale]] expected must be SLT/SLTU", file));
        if (!seen.insert(phys(s.address)).second)
            fail(fmt::format("{}: duplicate [[widescreen.cull.scale]] address 0x{:08X}", file, s.address));
        c.cull_scale_sites.push_back(s);
    }
}

void read_angle(const toml::value &cull, const std::string &file, GameConfig &c) {
    const toml::array *a = table_array(cull, "angle");
    if (!a) return;
    std::set<uint32_t> seen;
    for (const toml::value &e : *a) {
        WidescreenAngleSite s;
        s.address = required_hex(e, "widescreen.cull.angle", "address");
        s.expected = required_hex(e, "widescreen.cull.angle", "expected");
        const uint32_t w = s.expected, op = mips_op(w), imm = mips_imm_u(w);
        // This is the usual way to load a small constant: 0x24020155 is addiu v0,zero,341 and
        // passes. The immediate is taken as unsigned, so a negative one such as 0xFFFF counts as
        // 65535 and is refused by the upper bound.
        if (!((op == MIPS_OP_ADDI || op == MIPS_OP_ADDIU) && mips_rs(w) == 0 && imm >= 1 && imm <= 1023))
            fail(fmt::format("{}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, "
                             "1023]",
                             file));
        if (!aligned(s.address))
            fail(fmt::format("{}: cull-angle address 0x{:08X} is not instruction-aligned", file, s.address));
        if (!seen.insert(phys(s.address)).second)
            fail(fmt::format("{}: duplicate cull-angle address 0x{:08X}", file, s.address));
        c.cull_angle_sites.push_back(s);
    }
}

// Reads the settings shared by the whole table first, then the three queues, then the sites. The
// order matters, because the shared registers are the defaults for the sites and the reserve is
// checked against the queue capacities.
void read_aspect_cone(const toml::value &t, const std::string &file, GameConfig &c) {
    const std::string table = fmt::format("{}: [widescreen.cull.aspect_cone]", file);
    c.aspect_cone_forward_addr = required_hex(t, "widescreen.cull.aspect_cone", "forward_addr");
    const int32_t type_offset = required_int(t, "object_type_offset");
    // The order is object, X, Z, Y, with Z before Y. The indices 0 to 3 are used again below, both
    // for the shared fields and for the defaults of each site, so the places must change together.
    const int32_t regs[4] = {required_int(t, "object_reg"), required_int(t, "x_reg"), required_int(t, "z_reg"),
                             required_int(t, "y_reg")};
    const int32_t hysteresis = read_lenient_int(t, "hysteresis_pixels", 0);
    const int32_t reserve = read_lenient_int(t, "queue_reserve", 0);
    // The cast makes one comparison cover both bounds, since -1 becomes 4294967295.
    if (static_cast<uint32_t>(type_offset) > 65535)
        fail(fmt::format("{} object_type_offset must be in [0, 65535]", table));
    for (int32_t r : regs)
        if (r < 0 || r > 31) fail(fmt::format("{} register indices must be in [0, 31]", table));
    if (static_cast<uint32_t>(hysteresis) > 256 || static_cast<uint32_t>(reserve) > 256)
        fail(fmt::format("{} hysteresis_pixels and queue_reserve must be in [0, 256]", table));
    if (c.aspect_cone_forward_addr & 1u) fail(fmt::format("{} forward_addr must be halfword-aligned", table));
    c.aspect_cone_object_type_offset = static_cast<uint32_t>(type_offset);
    c.aspect_cone_object_reg = static_cast<uint32_t>(regs[0]);
    c.aspect_cone_x_reg = static_cast<uint32_t>(regs[1]);
    c.aspect_cone_z_reg = static_cast<uint32_t>(regs[2]);
    c.aspect_cone_y_reg = static_cast<uint32_t>(regs[3]);
    c.aspect_cone_hysteresis_pixels = static_cast<uint32_t>(hysteresis);
    c.aspect_cone_queue_reserve = static_cast<uint32_t>(reserve);

    if (has(t, "forward_offsets")) {
        const std::array<int32_t, 3> offsets = read_three_ints(t, "forward_offsets", file);
        // Sorting a copy and comparing it with 0, 2, 4 proves a permutation: 4, 0, 2 passes and 0,
        // 2, 2 fails. The values are stored in the order given, as the position says which axis an
        // offset belongs to. Without the key the config keeps the offsets it already has.
        std::array<int32_t, 3> sorted = offsets;
        std::sort(sorted.begin(), sorted.end());
        if (sorted != std::array<int32_t, 3>{0, 2, 4})
            fail(fmt::format("{} forward_offsets must be a permutation of [0, 2, 4] for X, Z, Y (Y is world vertical)",
                             table));
        for (int k = 0; k < 3; k++) c.aspect_cone_forward_offsets[k] = static_cast<uint32_t>(offsets[k]);
    }

    // Three parallel lists: index k in each describes the same queue.
    const std::array<uint32_t, 3> counts = read_three_hex(t, "queue_count_addrs", file);
    const std::array<int32_t, 3> capacities = read_three_ints(t, "queue_capacities", file);
    const std::array<uint32_t, 3> masks = read_three_hex(t, "queue_type_masks", file);
    // Gathers the masks of the queues already read, so that a type bit belongs to one queue at
    // most. With masks 0x1, 0x6 and 0x4, the third meets 0x7 and is refused.
    uint32_t earlier_masks = 0;
    for (int k = 0; k < 3; k++) {
        if (counts[k] & 1u) fail(fmt::format("{} queue_count_addrs values must be halfword-aligned", table));
        if (capacities[k] < 1 || capacities[k] > 32767)
            fail(fmt::format("{} queue_capacities values must be in [1, 32767]", table));
        // Keeps at least one place usable once the reserve is taken off: a capacity of 32 allows a
        // reserve of up to 31.
        if (reserve >= capacities[k])
            fail(fmt::format("{} queue_reserve must be smaller than every queue capacity", table));
        if (masks[k] & earlier_masks) fail(fmt::format("{} queue_type_masks must not overlap", table));
        earlier_masks |= masks[k];
        c.aspect_cone_queue_count_addrs[k] = counts[k];
        c.aspect_cone_queue_capacities[k] = capacities[k];
        c.aspect_cone_queue_type_masks[k] = masks[k];
    }

    const toml::array *sites = table_array(t, "sites");
    if (!sites || sites->empty()) fail(fmt::format("{} requires at least one [[...sites]] entry", table));
    const std::string site_table = fmt::format("{}: [[widescreen.cull.aspect_cone.sites]]", file);
    std::set<uint32_t> seen;
    for (const toml::value &e : *sites) {
        WidescreenAspectConeSite s;
        s.address = required_hex(e, "widescreen.cull.aspect_cone.sites", "address");
        s.expected = required_hex(e, "widescreen.cull.aspect_cone.sites", "expected");
        int32_t threshold = 0; // a SLT has no immediate to default from
        // The immediate of a SLTI is its own threshold unless the entry overrides it. It is taken
        // as unsigned, so a negative immediate lands far above 1023 and needs an explicit
        // cosine_threshold. For a SLT the value stays 0 when the key is absent, and the range test
        // below then reports it as required.
        if (mips_op(s.expected) == MIPS_OP_SLTI)
            threshold = static_cast<int32_t>(mips_imm_u(s.expected));
        else if (!special_sa0(s.expected, MIPS_FN_SLT))
            fail(fmt::format("{} expected must be signed SLTI or SLT", site_table));
        threshold = read_lenient_int(e, "cosine_threshold", threshold);
        if (threshold < 1 || threshold > 1023)
            fail(fmt::format("{} cosine_threshold must be in [1, 1023] (and is required for SLT)", site_table));
        s.cosine_threshold = static_cast<uint32_t>(threshold);
        // A site may name its own registers, for code that holds the same values elsewhere; what
        // it leaves out comes from the shared table.
        s.object_reg = static_cast<uint32_t>(read_register(e, "object_reg", regs[0], file));
        s.x_reg = static_cast<uint32_t>(read_register(e, "x_reg", regs[1], file));
        s.z_reg = static_cast<uint32_t>(read_register(e, "z_reg", regs[2], file));
        s.y_reg = static_cast<uint32_t>(read_register(e, "y_reg", regs[3], file));
        s.queue_guard = read_lenient_bool(e, "queue_guard", true);
        if (!aligned(s.address))
            fail(fmt::format("{}: aspect-cone address 0x{:08X} is not instruction-aligned", file, s.address));
        if (!seen.insert(phys(s.address)).second)
            fail(fmt::format("{}: duplicate aspect-cone address 0x{:08X}", file, s.address));
        c.aspect_cone_sites.push_back(s);
    }
}

// A pixel count of 0 to 256; a negative value is out of range as unsigned.
uint32_t read_pixels(const toml::value &cull, const char *key, const std::string &file) {
    const int32_t v = read_int(cull, key, 0);
    if (static_cast<uint32_t>(v) > 256) fail(fmt::format("{}: [widescreen.cull] {} must be in [0, 256]", file, key));
    return static_cast<uint32_t>(v);
}

} // namespace

void read_widescreen_cull(const toml::value &cull, const std::string &file, GameConfig &c) {
    const char *t = "widescreen.cull";
    // The lists here and the names below are paired by position. A new list needs its entry at the
    // same index in both arrays.
    std::vector<uint32_t> *const plain[] = {
        &c.bias_sites,       &c.bias_lower_sites,  &c.range_sites,      &c.a1_sites,         &c.screen_x_sites,
        &c.slti_sites,       &c.slti_lower_sites,  &c.bltz_sites,       &c.negsub_sites,     &c.vxrange_sites,
        &c.depth_sites,      &c.plane_nx_sites,    &c.xclip_load_sites, &c.nclip_keep_sites, &c.nclip_exact_sites,
        &c.branch_keep_sites, &c.bgez_sites,       &c.clip_edge_x_load_sites};
    static const char *const keys[] = {
        "bias_sites",       "bias_lower_sites",  "range_sites",      "a1_sites",         "screen_x_sites",
        "slti_sites",       "slti_lower_sites",  "bltz_sites",       "negsub_sites",     "vxrange_sites",
        "depth_sites",      "plane_nx_sites",    "xclip_load_sites", "nclip_keep_sites", "nclip_exact_sites",
        "branch_keep_sites", "bgez_sites",       "clip_edge_x_load_sites"};
    // Catches a missing entry but not a wrong order: two swapped names would still compile and
    // would fill each other's list.
    static_assert(std::size(keys) == std::size(plain));
    // Assigns rather than appends, so what the config held before is replaced. These entries are
    // bare addresses with no instruction word to check.
    for (size_t k = 0; k < std::size(keys); k++) *plain[k] = read_hex_list(cull, t, keys[k]);

    // Read only when present, so absence keeps the config's own default, whereas an explicit 0 is
    // an error.
    if (has(cull, "clip_edge_width")) {
        const int64_t w = read_wide(cull, "clip_edge_width", 0);
        if (w < 1 || w > 1024) fail(fmt::format("{}: [widescreen.cull] clip_edge_width must be 1..1024", file));
        c.clip_edge_width = static_cast<int32_t>(w);
    }
    read_masked_reject(cull, file, c);
    read_packed_x(cull, c);
    read_keep(cull, file, c);
    read_sxy(cull, file, c);
    read_scale(cull, file, c);
    read_angle(cull, file, c);
    if (has(cull, "aspect_cone")) read_aspect_cone(cull.at("aspect_cone"), file, c);
    c.guard_pixels = read_pixels(cull, "guard_pixels", file);
    c.activation_guard_pixels = read_pixels(cull, "activation_guard_pixels", file);
    // Unlike the plain lists above, these two are assigned only when the key is there, so values
    // already in the config survive its absence.
    if (has(cull, "screen_w_imms")) c.screen_w_imms = read_hex_list(cull, t, "screen_w_imms");
    if (has(cull, "screen_h_imms")) c.screen_h_imms = read_hex_list(cull, t, "screen_h_imms");
    c.auto_screen_x = read_bool(cull, "auto_screen_x", false);
    c.auto_backdrop = read_bool(cull, "auto_backdrop", false);
}

// Checks one fold: 3 or 4 ANDs that gather the vertex registers into one register, then a branch
// that tests it against zero. With vertex registers 8, 9 and 10, this passes: and v0,t0,v1; and
// v0,v0,t1; and v0,v0,t2; bne v0,zero. The caller owns claimed and passes the same set for each
// entry of a table.
WidescreenSxyCullSite parse_sxy_cull_site(const toml::value &e, const std::string &file,
                                          std::set<uint32_t> &claimed) {
    // The checks below count on this not returning: once one has passed, later code indexes and
    // decodes without testing again.
    auto bad = [&file](const std::string &reason) { fail(fmt::format("{}: [[widescreen.cull.sxy]] {}", file, reason)); };
    WidescreenSxyCullSite s;
    const std::string kind = toml::find<std::string>(e, "kind");
    if (kind == "tri")
        s.kind = 3;
    else if (kind == "quad")
        s.kind = 4;
    else
        bad("kind must be \"tri\" or \"quad\"");
    for (const toml::value &r : toml::find(e, "vertex_regs").as_array()) {
        const int64_t v = r.as_integer();
        if (v < 1 || v > 31) bad(fmt::format("vertex_regs: {} is not a GPR 1..31", v));
        s.vertex_regs.push_back(static_cast<uint32_t>(v));
    }
    for (const toml::value &a : toml::find(e, "fold_addresses").as_array())
        s.fold_addresses.push_back(parse_hex(a.as_string(), "widescreen.cull.sxy.fold_addresses"));
    for (const toml::value &a : toml::find(e, "fold_expected").as_array())
        s.fold_expected.push_back(parse_hex(a.as_string(), "widescreen.cull.sxy.fold_expected"));
    s.consumer_address = required_hex(e, "widescreen.cull.sxy", "consumer_address");
    s.consumer_expected = required_hex(e, "widescreen.cull.sxy", "consumer_expected");

    // The kind is also the number of vertices. This check must come before the loops, which index
    // the three lists up to n.
    const size_t n = s.kind;
    if (s.vertex_regs.size() != n || s.fold_addresses.size() != n || s.fold_expected.size() != n)
        bad(fmt::format("{} needs exactly {} vertex_regs, fold_addresses and fold_expected", kind, n));
    for (size_t i = 0; i < n; i++)
        for (size_t j = i + 1; j < n; j++)
            if (s.vertex_regs[i] == s.vertex_regs[j]) bad("vertex_regs must be distinct");

    std::vector<uint32_t> walk = s.fold_addresses;
    walk.push_back(s.consumer_address);
    // The top three bits give the segment: 4 for 0x80012340, 5 for 0xA0012340. One segment and
    // strictly rising addresses together mean that the subtractions below cannot wrap.
    const uint32_t segment = walk[0] >> 29;
    for (size_t i = 0; i < walk.size(); i++) {
        if (!aligned(walk[i]) || (walk[i] >> 29) != segment)
            bad(fmt::format("0x{:08X} must be word-aligned and in the segment of the first AND", walk[i]));
        if (i > 0 && walk[i] <= walk[i - 1]) bad(fmt::format("0x{:08X} must follow 0x{:08X}", walk[i], walk[i - 1]));
        // Addresses within a site already differ, because they rise inside one segment, so a
        // failed insert means that an earlier site holds the address.
        if (!claimed.insert(phys(walk[i])).second)
            bad(fmt::format("address 0x{:08X} is already used by another sxy site", walk[i]));
    }
    // The limit is in bytes between the first and last AND: 60 is 15 steps of 4, or 16
    // instructions counting both ends. A fold that starts at 0x80010000 may end at 0x8001003C, and
    // its branch may then be no later than 0x8001004C.
    if (s.fold_addresses[n - 1] - s.fold_addresses[0] > 60) bad("the AND fold spans more than 16 instructions");
    if (s.consumer_address - s.fold_addresses[n - 1] > 16)
        bad("consumer_address must be within 4 instructions of the last AND");

    // The destination of the first AND defines the fold register; the other ANDs and the branch
    // are held to it.
    const uint32_t fold = mips_rd(s.fold_expected[0]);
    if (fold == 0) bad("the AND fold must not write $zero");
    for (size_t j = 0; j < n; j++) {
        const uint32_t k = s.fold_expected[j], v = s.vertex_regs[j];
        if (!special_sa0(k, MIPS_FN_AND) || mips_rd(k) != fold)
            bad(fmt::format("fold_expected 0x{:08X} must be `and r, ...` with the same destination as the first AND",
                            k));
        // A vertex register that is also the destination would be overwritten by the first AND, so
        // its own value would be gone for code that follows.
        if (v == fold) bad(fmt::format("vertex register {} is the fold register", fold));
        uint32_t other = 0;
        // AND gives the same result either way round, so the vertex may sit in rs or rt; the
        // remaining field is the other input.
        if (mips_rs(k) == v)
            other = mips_rt(k);
        else if (mips_rt(k) == v)
            other = mips_rs(k);
        else
            bad(fmt::format("fold_expected 0x{:08X} does not read vertex register {}", k, v));
        // The first AND starts the fold from a mask. $zero would make the whole result 0, the fold
        // register has no gathered value yet, and another vertex would leave no mask in the chain.
        // Later ANDs must read the fold register instead, or the bits gathered so far would be
        // lost.
        if (j == 0) {
            const bool vertex = std::find(s.vertex_regs.begin(), s.vertex_regs.end(), other) != s.vertex_regs.end();
            if (other == 0 || other == fold || vertex)
                bad(fmt::format("first AND 0x{:08X} must combine vertex register {} with a separate mask register", k,
                                v));
        } else if (other != fold) {
            bad(fmt::format("fold_expected 0x{:08X} must combine vertex register {} with the fold register {}", k, v,
                            fold));
        }
    }
    const uint32_t b = s.consumer_expected, op = mips_op(b);
    // beq and bne are symmetric, so $zero may stand on either side.
    const bool compares_fold = (mips_rs(b) == fold && mips_rt(b) == 0) || (mips_rs(b) == 0 && mips_rt(b) == fold);
    if (!((op == MIPS_OP_BEQ || op == MIPS_OP_BNE) && compares_fold))
        bad(fmt::format("consumer_expected 0x{:08X} must be beq/bne of the fold register {} against $zero", b, fold));
    return s;
}

// True when an arithmetic, logic, compare or shift instruction takes reg as an input. For
// 0x0085102A (slt v0,a0,a1) it holds for registers 4 and 5 but not for 2, which is only written.
bool draw_distance_clamp_reads(uint32_t insn, uint32_t reg) {
    if (reg < 1 || reg > 31) return false;
    const uint32_t op = mips_op(insn);
    // LUI, the next opcode after XORI, is left out because it reads no register. In the immediate
    // forms rt is the destination, so only rs counts.
    if (op >= MIPS_OP_ADDI && op <= MIPS_OP_XORI) return mips_rs(insn) == reg;
    if (op != MIPS_OP_SPECIAL) return false;
    const uint32_t fn = mips_funct(insn);
    // Shifts by a constant read rt alone; their amount is in the instruction.
    if (fn == MIPS_FN_SLL || fn == MIPS_FN_SRL || fn == MIPS_FN_SRA) return mips_rt(insn) == reg;
    const bool variable_shift = fn == MIPS_FN_SLLV || fn == MIPS_FN_SRLV || fn == MIPS_FN_SRAV;
    const bool alu = fn >= MIPS_FN_ADD && fn <= MIPS_FN_SLTU && fn != 0x28 && fn != 0x29;
    return (variable_shift || alu) && (mips_rs(insn) == reg || mips_rt(insn) == reg);
}

std::vector<DrawDistanceClamp> parse_draw_distance_clamps(const toml::value &root, const std::filesystem::path &path) {
    std::vector<DrawDistanceClamp> out;
    if (!has(root, "draw_distance")) return out;
    const toml::value &dd = root.at("draw_distance");
    if (!has(dd, "clamp")) return out;
    const std::string file = path.string();
    std::set<uint32_t> seen;
    for (const toml::value &e : toml::find(dd, "clamp").as_array()) {
        const uint32_t address = required_hex(e, "draw_distance.clamp", "address");
        const uint32_t expected = required_hex(e, "draw_distance.clamp", "expected");
        const int64_t reg = toml::find<int64_t>(e, "reg");
        const int64_t max = toml::find<int64_t>(e, "max");
        if (!aligned(address))
            fail(fmt::format("{}: draw-distance clamp address 0x{:08X} is not instruction-aligned", file, address));
        if (!seen.insert(phys(address)).second)
            fail(fmt::format("{}: duplicate draw-distance clamp address 0x{:08X}", file, address));
        // Must come before the cast in the instruction check: -4294967292 would narrow to 4 and
        // pass as a valid register.
        if (reg < 1 || reg > 31) fail(fmt::format("{}: draw-distance clamp at 0x{:08X}: reg must be 1..31", file, address));
        if (max < std::numeric_limits<int32_t>::min() || max > std::numeric_limits<int32_t>::max())
            fail(fmt::format("{}: draw-distance clamp at 0x{:08X}: max is not a signed 32-bit value", file, address));
        // With 0x28820400 (slti v0,a0,1024) reg must be 4; naming 2, the destination, is refused.
        if (!draw_distance_clamp_reads(expected, static_cast<uint32_t>(reg)))
            fail(fmt::format("{}: draw-distance clamp at 0x{:08X}: expected 0x{:08X} must be an ALU instruction that "
                             "reads reg {}",
                             file, address, expected, reg));
        out.push_back({address, expected, static_cast<uint32_t>(reg), static_cast<int32_t>(max)});
    }
    return out;
}

// Returns the first reason found, or an empty string for a usable site. The caller adds the file
// and the address.
std::string mod_immediate_site_error(const ModImmediateSite &s) {
    if (!aligned(s.address)) return "address is not instruction-aligned";
    // Bits 23 to 28 must be clear, which limits the physical address to the first 8 MB. So
    // 0x80012340 passes, while 0x1F800000 and 0xBFC00000 fail on those bits; the upper bound
    // refuses the top segment, from 0xC0000000.
    if ((s.address & 0x1F800000u) != 0 || s.address > 0xBFFFFFFFu) return "address is not main RAM";
    const uint32_t op = mips_op(s.expected);
    const bool alu = op >= MIPS_OP_ADDI && op <= MIPS_OP_LUI;
    const bool memory = op >= MIPS_OP_LB && op <= MIPS_OP_SW && op != 0x27;
    if (!alu && !memory) return "expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)";
    if (static_cast<uint32_t>(s.group) > 63) return "group must be 0..63";
    if (s.values.empty()) return "values must list at least one immediate";
    if (s.values.size() > 15) return "at most 15 values";
    return "";
}

std::vector<ModImmediateSite> parse_mod_immediate_sites(const toml::value &root, const std::filesystem::path &path) {
    std::vector<ModImmediateSite> out;
    if (!has(root, "mod_immediate")) return out;
    const toml::value &mi = root.at("mod_immediate");
    if (!has(mi, "sites")) return out;
    const std::string file = path.string();
    // The key is the address together with the expected word: one address may be listed again with
    // a different word, but the same pair is refused.
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (const toml::value &e : toml::find(mi, "sites").as_array()) {
        ModImmediateSite s;
        s.address = required_hex(e, "mod_immediate.sites", "address");
        s.expected = required_hex(e, "mod_immediate.sites", "expected");
        s.group = required_int(e, "group");
        for (const toml::value &v : toml::find(e, "values").as_array()) {
            const int64_t n = v.as_integer();
            // Both ways of writing a 16-bit immediate are accepted, signed and unsigned.
            if (n < -32768 || n > 65535)
                fail(fmt::format("{}: mod_immediate site 0x{:08X}: value {} does not fit 16 bits", file, s.address, n));
            // Stored by bit pattern: 65535 and -1 both become -1, and 40000 becomes -25536.
            s.values.push_back(static_cast<int16_t>(static_cast<uint16_t>(n)));
        }
        // Runs once the entry is complete, because it also judges the group and the number of
        // values.
        const std::string reason = mod_immediate_site_error(s);
        if (!reason.empty()) fail(fmt::format("{}: mod_immediate site 0x{:08X}: {}", file, s.address, reason));
        if (!seen.insert({phys(s.address), s.expected}).second)
            fail(fmt::format("{}: duplicate mod_immediate site 0x{:08X}", file, s.address));
        out.push_back(std::move(s));
    }
    return out;
}

} // namespace QuorvalenV4
