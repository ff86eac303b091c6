// The overlay codegen configuration hash: its value for a configuration
// that sets nothing it reads, its independence from list order and from
// repeated plain-list values, the physical aliasing of exactly four record
// lists, and every hashed input changing the value.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "config/codegen_hash.h"

using namespace QuorvalenV4;

namespace {

// Pins the absolute value for an untouched GameConfig. The other two tests here compare hashes
// only with one another, so a change of field order or mixing step that keeps those relations
// would pass them and fail here.
TEST(CodegenHash, AConfigurationSettingNothingHashesToItsGoldenValue) {
    EXPECT_EQ(overlay_codegen_config_hash(GameConfig{}), 0xDB6F8884u);
}

using Edit = std::function<void(GameConfig &)>;

// Applies the edit to a freshly built default configuration, so nothing carries over from one edit
// to the next and the result reflects that edit alone.
uint32_t hash_of(const Edit &edit) {
    GameConfig c;
    edit(c);
    return overlay_codegen_config_hash(c);
}

// Runs both edits of a row through hash_of and compares the results as the row's flag asks. The
// rows marked unequal matter as much as the equal ones: they show where the hash must keep a
// distinction, such as repeats in load_charge_batch_funcs or the segment bits of bias_sites.
TEST(CodegenHash, ListOrderAndRepeatedPlainValuesDoNotMatterAndFourListsAreFolded) {
    struct Pair {
        const char *what;
        Edit a, b;
        // True expects the two hashes to be the same, false expects them to differ.
        bool equal;
    };
    // The alias rows rest on the physical address being the low 29 bits: 0x80010000, 0xA0010000
    // and 0x00010000 become 0x00010000 under a mask of 0x1FFFFFFF. The packed_x, masked_reject,
    // mod_immediate and patch records must treat such forms as one site, while bias, cull_keep and
    // cull_angle entries must keep them apart. Moving a list from one group to the other changes
    // the value of configurations that write segment addresses.
    const Pair pairs[] = {
        {"plain list order", [](GameConfig &c) { c.bias_sites = {1, 2, 3}; },
         [](GameConfig &c) { c.bias_sites = {3, 1, 2}; }, true},
        {"plain list repeats", [](GameConfig &c) { c.bias_sites = {5, 5}; }, [](GameConfig &c) { c.bias_sites = {5}; },
         true},
        {"batch function repeats count", [](GameConfig &c) { c.load_charge_batch_funcs = {5, 5}; },
         [](GameConfig &c) { c.load_charge_batch_funcs = {5}; }, false},
        {"batch function order", [](GameConfig &c) { c.load_charge_batch_funcs = {9, 5}; },
         [](GameConfig &c) { c.load_charge_batch_funcs = {5, 9}; }, true},
        {"record order", [](GameConfig &c) { c.cull_angle_sites = {{8, 1}, {4, 2}}; },
         [](GameConfig &c) { c.cull_angle_sites = {{4, 2}, {8, 1}}; }, true},
        {"sxy order",
         [](GameConfig &c) {
             // The two records agree in their first value, in both small triples and in the last
             // value, so their order can be settled only by {0x100, 0x104, 0x108} against {0x10,
             // 0x14, 0x18} or by 0x10C against 0x1C. A sort that compared just the shared fields
             // could leave them as listed, and the hashes would differ.
             c.cull_sxy_sites = {{3, {0x100, 0x104, 0x108}, {1, 2, 3}, {5, 6, 7}, 0x10C, 9},
                                 {3, {0x10, 0x14, 0x18}, {1, 2, 3}, {5, 6, 7}, 0x1C, 9}};
         },
         [](GameConfig &c) {
             c.cull_sxy_sites = {{3, {0x10, 0x14, 0x18}, {1, 2, 3}, {5, 6, 7}, 0x1C, 9},
                                 {3, {0x100, 0x104, 0x108}, {1, 2, 3}, {5, 6, 7}, 0x10C, 9}};
         },
         true},
        {"packed_x alias", [](GameConfig &c) { c.packed_x_sites = {{0x80010000u, 7}}; },
         [](GameConfig &c) { c.packed_x_sites = {{0x00010000u, 7}}; }, true},
        {"masked_reject alias", [](GameConfig &c) { c.masked_reject_sites = {{0x80010000u, 7, 1}}; },
         [](GameConfig &c) { c.masked_reject_sites = {{0xA0010000u, 7, 1}}; }, true},
        {"mod_immediate alias", [](GameConfig &c) { c.mod_immediate_sites = {{0x80010000u, 7, 1, {-1}}}; },
         [](GameConfig &c) { c.mod_immediate_sites = {{0x00010000u, 7, 1, {-1}}}; }, true},
        {"patch alias", [](GameConfig &c) { c.patches = {{"a", 0x80010000u, 1, 2, "x"}}; },
         [](GameConfig &c) { c.patches = {{"b", 0x00010000u, 1, 2, "y"}}; }, true},
        {"bias alias", [](GameConfig &c) { c.bias_sites = {0x80010000u}; },
         [](GameConfig &c) { c.bias_sites = {0x00010000u}; }, false},
        {"keep alias", [](GameConfig &c) { c.cull_keep_sites = {{0x80010000u, 7, 1}}; },
         [](GameConfig &c) { c.cull_keep_sites = {{0x00010000u, 7, 1}}; }, false},
        {"angle alias", [](GameConfig &c) { c.cull_angle_sites = {{0x80010000u, 7}}; },
         [](GameConfig &c) { c.cull_angle_sites = {{0x00010000u, 7}}; }, false},
        {"default forward offsets", [](GameConfig &) {},
         [](GameConfig &c) {
             // Writing out 0, 2 and 4 has to hash like leaving the offsets alone, so a
             // configuration that spells out these defaults keeps its value.
             c.aspect_cone_forward_offsets[0] = 0;
             c.aspect_cone_forward_offsets[1] = 2;
             c.aspect_cone_forward_offsets[2] = 4;
         },
         true},
        {"clip edge width without clip-edge loads", [](GameConfig &) {},
         [](GameConfig &c) { c.clip_edge_width = 200; }, true},
        {"clip edge width from the first stored screen width",
         [](GameConfig &c) {
             // The width enters the hash once this list has an entry; the row above shows that a
             // width of 200 without one changes nothing.
             c.clip_edge_x_load_sites = {1};
             // The widths are out of order on purpose of the check: the first one as stored is
             // 0x150, while after sorting it would be 0x140 and the two sides would differ. The
             // width therefore has to be taken from the list as the configuration holds it.
             c.screen_w_imms = {0x150, 0x140};
         },
         [](GameConfig &c) {
             c.clip_edge_x_load_sites = {1};
             c.screen_w_imms = {0x150, 0x140};
             c.clip_edge_width = 0x150;
         },
         true},
        {"clip edge width 0x140 without screen widths",
         [](GameConfig &c) {
             c.clip_edge_x_load_sites = {1};
             // With the list emptied there is no first width to take, and the value used instead
             // has to match an explicit 0x140.
             c.screen_w_imms = {};
         },
         [](GameConfig &c) {
             c.clip_edge_x_load_sites = {1};
             c.screen_w_imms = {};
             c.clip_edge_width = 0x140;
         },
         true},
        {"ids and notes of patches", [](GameConfig &c) { c.patches = {{"a", 4, 1, 2, "x"}}; },
         [](GameConfig &c) { c.patches = {{"b", 4, 1, 2, "y"}}; }, true},
        {"members outside the hash", [](GameConfig &) {},
         [](GameConfig &c) {
             // These members can change without changing the value. The loader may copy hot_funcs
             // into load_charge_batch_funcs, which is hashed; this edit sets the member directly,
             // without the loader, so the list by itself is seen to have no effect.
             c.name = "other";
             c.hot_funcs = {1};
             c.dome_call_sites = {2};
             c.precise_nclip = true;
         },
         true},
    };
    for (const Pair &p : pairs) {
        // Names the row in a failure, which would otherwise show nothing but two hash values.
        SCOPED_TRACE(p.what);
        if (p.equal)
            EXPECT_EQ(hash_of(p.a), hash_of(p.b));
        else
            EXPECT_NE(hash_of(p.a), hash_of(p.b));
    }
}

// Asks for more than a difference from the default: the results must also differ from one another.
// That catches two lists of the same type being indistinguishable, for example {4} in bias_sites
// hashing like {4} in range_sites.
TEST(CodegenHash, EveryHashedInputChangesTheValue) {
    // Rows that share a prefix vary one part of a record, as packed_x {4, 1} and {4, 2} do. The
    // mod_immediate pair {1} and {1, 1} shows that repeats inside a record's value list count,
    // unlike repeats in a plain list. A new row must differ from the others in something hashed,
    // or its insertion below fails.
    const std::pair<const char *, Edit> edits[] = {
        {"sprite_tag_funcs", [](GameConfig &c) { c.sprite_tag_funcs = {1}; }},
        {"mod_function_entry_funcs", [](GameConfig &c) { c.mod_function_entry_funcs = {1}; }},
        {"packed_x", [](GameConfig &c) { c.packed_x_sites = {{4, 1}}; }},
        {"packed_x word", [](GameConfig &c) { c.packed_x_sites = {{4, 2}}; }},
        {"masked_reject", [](GameConfig &c) { c.masked_reject_sites = {{4, 1, 1}}; }},
        {"masked_reject mask", [](GameConfig &c) { c.masked_reject_sites = {{4, 1, 2}}; }},
        {"mod_instruction_sites", [](GameConfig &c) { c.mod_instruction_sites = {4}; }},
        {"mod_immediate", [](GameConfig &c) { c.mod_immediate_sites = {{4, 1, 0, {1}}}; }},
        {"mod_immediate group", [](GameConfig &c) { c.mod_immediate_sites = {{4, 1, 1, {1}}}; }},
        {"mod_immediate values", [](GameConfig &c) { c.mod_immediate_sites = {{4, 1, 0, {1, 1}}}; }},
        {"bias", [](GameConfig &c) { c.bias_sites = {4}; }},
        {"bias_lower", [](GameConfig &c) { c.bias_lower_sites = {4}; }},
        {"range", [](GameConfig &c) { c.range_sites = {4}; }},
        {"a1", [](GameConfig &c) { c.a1_sites = {4}; }},
        {"screen_x", [](GameConfig &c) { c.screen_x_sites = {4}; }},
        {"slti", [](GameConfig &c) { c.slti_sites = {4}; }},
        {"slti_lower", [](GameConfig &c) { c.slti_lower_sites = {4}; }},
        {"bltz", [](GameConfig &c) { c.bltz_sites = {4}; }},
        {"negsub", [](GameConfig &c) { c.negsub_sites = {4}; }},
        {"vxrange", [](GameConfig &c) { c.vxrange_sites = {4}; }},
        {"depth", [](GameConfig &c) { c.depth_sites = {4}; }},
        {"plane_nx", [](GameConfig &c) { c.plane_nx_sites = {4}; }},
        {"xclip_load", [](GameConfig &c) { c.xclip_load_sites = {4}; }},
        {"nclip_keep", [](GameConfig &c) { c.nclip_keep_sites = {4}; }},
        {"nclip_exact", [](GameConfig &c) { c.nclip_exact_sites = {4}; }},
        {"branch_keep", [](GameConfig &c) { c.branch_keep_sites = {4}; }},
        {"screen_w_imms", [](GameConfig &c) { c.screen_w_imms = {0x140}; }},
        {"screen_h_imms", [](GameConfig &c) { c.screen_h_imms = {0xE0}; }},
        {"backdrop_x", [](GameConfig &c) { c.backdrop_x_sites = {4}; }},
        {"backdrop_unsquash", [](GameConfig &c) { c.backdrop_unsquash_funcs = {4}; }},
        {"bgez", [](GameConfig &c) { c.bgez_sites = {4}; }},
        {"clip_edge_x_load", [](GameConfig &c) { c.clip_edge_x_load_sites = {4}; }},
        {"clip_edge_x_load width", [](GameConfig &c) {
             // Differs from the row before it in the width alone, so the explicit 9 must reach the
             // hash when a load site is present.
             c.clip_edge_x_load_sites = {4};
             c.clip_edge_width = 9;
         }},
        {"local_viewport_width", [](GameConfig &c) { c.local_viewport_width_sites = {4}; }},
        {"auto_screen_x", [](GameConfig &c) { c.auto_screen_x = true; }},
        {"auto_backdrop", [](GameConfig &c) { c.auto_backdrop = true; }},
        {"bg2d_init_func", [](GameConfig &c) { c.bg2d_init_func = 4; }},
        {"guard_pixels", [](GameConfig &c) { c.guard_pixels = 4; }},
        {"activation_guard_pixels", [](GameConfig &c) { c.activation_guard_pixels = 4; }},
        {"signed_x_bounds", [](GameConfig &c) { c.signed_x_bound_sites = {{4, 1}}; }},
        {"cull_keep", [](GameConfig &c) { c.cull_keep_sites = {{4, 1, 0}}; }},
        {"cull_keep result", [](GameConfig &c) { c.cull_keep_sites = {{4, 1, 1}}; }},
        {"cull_sxy", [](GameConfig &c) { c.cull_sxy_sites = {{3, {4, 8, 12}, {1, 2, 3}, {5, 6, 7}, 16, 9}}; }},
        {"cull_sxy register", [](GameConfig &c) { c.cull_sxy_sites = {{3, {4, 8, 12}, {1, 2, 3}, {5, 6, 9}, 16, 9}}; }},
        {"cull_sxy branch", [](GameConfig &c) { c.cull_sxy_sites = {{3, {4, 8, 12}, {1, 2, 3}, {5, 6, 7}, 16, 8}}; }},
        {"cull_scale", [](GameConfig &c) { c.cull_scale_sites = {{4, 1, 0, 8}}; }},
        {"cull_scale operand", [](GameConfig &c) { c.cull_scale_sites = {{4, 1, 1, 8}}; }},
        {"cull_angle", [](GameConfig &c) { c.cull_angle_sites = {{4, 1}}; }},
        {"aspect_cone", [](GameConfig &c) { c.aspect_cone_sites = {{4, 1, 9, 1, 2, 3, 4, true}}; }},
        {"aspect_cone guard", [](GameConfig &c) { c.aspect_cone_sites = {{4, 1, 9, 1, 2, 3, 4, false}}; }},
        {"forward_addr", [](GameConfig &c) { c.aspect_cone_forward_addr = 4; }},
        {"forward_offsets", [](GameConfig &c) {
             // Gives {2, 0, 4}, the default offsets with the first two exchanged. The offsets are
             // positional, so they must not be sorted as the site lists may be.
             c.aspect_cone_forward_offsets[0] = 2;
             c.aspect_cone_forward_offsets[1] = 0;
         }},
        {"object_type_offset", [](GameConfig &c) { c.aspect_cone_object_type_offset = 4; }},
        {"object_reg", [](GameConfig &c) { c.aspect_cone_object_reg = 4; }},
        {"x_reg", [](GameConfig &c) { c.aspect_cone_x_reg = 4; }},
        {"z_reg", [](GameConfig &c) { c.aspect_cone_z_reg = 4; }},
        {"y_reg", [](GameConfig &c) { c.aspect_cone_y_reg = 4; }},
        {"hysteresis", [](GameConfig &c) { c.aspect_cone_hysteresis_pixels = 4; }},
        {"queue_reserve", [](GameConfig &c) { c.aspect_cone_queue_reserve = 4; }},
        {"queue_count_addrs", [](GameConfig &c) { c.aspect_cone_queue_count_addrs[2] = 4; }},
        {"queue_capacities", [](GameConfig &c) { c.aspect_cone_queue_capacities[1] = 4; }},
        {"queue_type_masks", [](GameConfig &c) { c.aspect_cone_queue_type_masks[0] = 4; }},
        {"patches", [](GameConfig &c) { c.patches = {{"p", 4, 1, 2, ""}}; }},
        {"patch replacement", [](GameConfig &c) { c.patches = {{"p", 4, 1, 3, ""}}; }},
        {"load_charge_batch", [](GameConfig &c) { c.load_charge_batch = true; }},
        {"load_charge_batch_funcs", [](GameConfig &c) { c.load_charge_batch_funcs = {4}; }},
    };
    // Starts with the default's hash, so an edit that the hash ignores collides at once.
    std::set<uint32_t> seen = {overlay_codegen_config_hash(GameConfig{})};
    // The second member of insert's result is false when the value is already in the set, and the
    // label then names the later of the two colliding rows.
    for (const auto &[what, edit] : edits) EXPECT_TRUE(seen.insert(hash_of(edit)).second) << what;
}

} // namespace
