/*
 * Folds the members of a GameConfig into one number by feeding them, byte by byte, to a Hasher
 * that lives only for the call. Lists are first brought into sorted order, records by way of a
 * reduce function that picks the key and the words to feed, and scalars follow in a fixed
 * sequence. Each step changes the running state, so moving, adding or dropping a feed changes the
 * result.
 */
#include "config/codegen_hash.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

namespace QuorvalenV4 {

namespace {

// Drops the top three address bits, so 0x80010000 and 0xA0010000 both become 0x00010000 and hash
// alike.
uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }

// 32-bit FNV-1a over the byte forms of the hashed members.
class Hasher {
public:
    void byte(uint8_t b) { h_ = (h_ ^ b) * 0x01000193u; }
    void word(uint32_t v) {
        // Low byte first by shifting, so the value does not depend on the host's byte order.
        for (int i = 0; i < 4; i++) byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void word(int32_t v) { word(static_cast<uint32_t>(v)); }
    void word(bool v) { word(v ? 1u : 0u); }
    void tag(const char *s) {
        for (; *s; s++) byte(static_cast<uint8_t>(*s));
        // The closing zero marks where the name ends, so its last letters cannot run into the data
        // that follows.
        byte(0);
    }
    void count(size_t n) { word(static_cast<uint32_t>(n)); }

    // Sorted, repeated values removed.
    void words_list(const char *name, std::vector<uint32_t> list) {
        tag(name);
        // The list came in by value, so sorting leaves the configuration's own order alone. {8, 4,
        // 8} feeds the count 2, then 4 and 8. Addresses are compared as written, without phys.
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        count(list.size());
        for (uint32_t v : list) word(v);
    }

    // Each entry reduced to its words (the sort key first, then the fed
    // fields); entries go in by their key.
    struct Entry {
        std::vector<uint32_t> key, fields;
    };
    template <typename T>
    void record_list(const char *name, const std::vector<T> &list, const std::function<Entry(const T &)> &reduce) {
        tag(name);
        // Repeated records are kept and counted here, unlike in words_list.
        count(list.size());
        std::vector<Entry> entries;
        entries.reserve(list.size());
        for (const T &e : list) entries.push_back(reduce(e));
        // The key only decides the order and is never hashed, so whatever must affect the value
        // has to stand in fields too. std::sort gives entries with equal keys no fixed order.
        std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.key < b.key; });
        for (const Entry &e : entries)
            for (uint32_t v : e.fields) word(v);
    }

    uint32_t value() const { return h_; }

private:
    uint32_t h_ = 0x811C9DC5u;
};

using Entry = Hasher::Entry;
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

} // namespace

uint32_t overlay_codegen_config_hash(const GameConfig &c) {
    Hasher h;
    h.tag("quorvalen-overlay-config-v1");
    h.words_list("sprite_tag_funcs", c.sprite_tag_funcs);
    h.words_list("mod_function_entry_funcs", c.mod_function_entry_funcs);
    // An empty list skipped this way leaves no trace, not even its tag, whereas an unconditional
    // list feeds its tag and a zero count. Removing such a test changes the value of every
    // configuration where the list is empty.
    if (!c.packed_x_sites.empty())
        h.record_list<WidescreenPackedXSite>("cull_packed_x", c.packed_x_sites, [](const auto &s) {
            return Entry{{phys(s.address)}, {phys(s.address), s.expected}};
        });
    if (!c.masked_reject_sites.empty())
        h.record_list<WidescreenMaskedRejectSite>("cull_masked_reject", c.masked_reject_sites, [](const auto &s) {
            return Entry{{phys(s.address)}, {phys(s.address), s.expected, s.reject_mask}};
        });
    if (!c.mod_instruction_sites.empty()) h.words_list("mod_instruction_sites", c.mod_instruction_sites);
    if (!c.mod_immediate_sites.empty())
        h.record_list<ModImmediateSite>("mod_immediate_sites", c.mod_immediate_sites, [](const auto &s) {
            // The number of values goes in ahead of them, which keeps the border between one entry
            // and the next unambiguous.
            Entry e{{phys(s.address), s.expected}, {phys(s.address), s.expected, u(s.group), u(int32_t(s.values.size()))}};
            // The cast through uint16_t feeds -1 as 0x0000FFFF rather than sign-extended; the
            // values keep their own order.
            for (int16_t v : s.values) e.fields.push_back(static_cast<uint16_t>(v));
            return e;
        });
    h.words_list("cull_bias", c.bias_sites);
    if (!c.bias_lower_sites.empty()) h.words_list("cull_bias_lower", c.bias_lower_sites);
    // Fed even when empty, in this order. Each list has its own tag, so an address moved from
    // range_sites to a1_sites changes the value.
    const std::pair<const char *, const std::vector<uint32_t> *> always[] = {
        {"cull_range", &c.range_sites},
        {"cull_a1", &c.a1_sites},
        {"cull_screen_x", &c.screen_x_sites},
        {"cull_slti", &c.slti_sites},
        {"cull_slti_lower", &c.slti_lower_sites},
        {"cull_bltz", &c.bltz_sites},
        {"cull_negsub", &c.negsub_sites},
        {"cull_vxrange", &c.vxrange_sites},
        {"cull_depth", &c.depth_sites},
        {"cull_plane_nx", &c.plane_nx_sites},
        {"cull_xclip_load", &c.xclip_load_sites},
        {"cull_nclip_keep", &c.nclip_keep_sites},
        {"cull_nclip_exact", &c.nclip_exact_sites},
        {"cull_branch_keep", &c.branch_keep_sites},
        {"cull_w_imms", &c.screen_w_imms},
        {"cull_h_imms", &c.screen_h_imms},
        {"backdrop_x", &c.backdrop_x_sites},
        {"backdrop_unsquash", &c.backdrop_unsquash_funcs},
    };
    for (const auto &[name, list] : always) h.words_list(name, *list);
    if (!c.bgez_sites.empty()) h.words_list("cull_bgez", c.bgez_sites);
    if (!c.clip_edge_x_load_sites.empty()) {
        h.words_list("cull_clip_edge_x_load", c.clip_edge_x_load_sites);
        // The width the clip-edge loads are answered with.
        uint32_t width = 0x140;
        // A nonzero clip_edge_width wins, then the first entry of screen_w_imms in the list's own
        // order, then 0x140. With clip_edge_width 0 and screen_w_imms {0x180, 0x140} the width is
        // 0x180.
        if (c.clip_edge_width != 0)
            width = u(c.clip_edge_width);
        else if (!c.screen_w_imms.empty())
            width = c.screen_w_imms.front();
        h.word(width);
    }
    if (!c.local_viewport_width_sites.empty()) h.words_list("local_viewport_width", c.local_viewport_width_sites);
    // One tag covers the scalars below, which are told apart only by their position.
    h.tag("flags");
    h.word(c.auto_screen_x);
    h.word(c.auto_backdrop);
    h.word(c.bg2d_init_func);
    h.word(c.guard_pixels);
    h.word(c.activation_guard_pixels);
    h.record_list<WidescreenSignedBoundSite>("signed_x_bounds", c.signed_x_bound_sites, [](const auto &s) {
        return Entry{{s.address, s.expected}, {s.address, s.expected}};
    });
    h.record_list<WidescreenCullKeepSite>("cull_keep", c.cull_keep_sites, [](const auto &s) {
        return Entry{{s.address, s.expected, u(s.result)}, {s.address, s.expected, u(s.result)}};
    });
    if (!c.cull_sxy_sites.empty())
        h.record_list<WidescreenSxyCullSite>("cull_sxy", c.cull_sxy_sites, [](const auto &s) {
            // Sorted by the first fold address, or 0 when there is none. The loop stops at kind or
            // at the shortest of the three lists, so no index runs past an end. With kind 3 and
            // full lists an entry feeds 1 + 9 + 2 = 12 words.
            Entry e{{s.fold_addresses.empty() ? 0u : s.fold_addresses[0]}, {s.kind}};
            for (uint32_t i = 0; i < s.kind && i < s.fold_addresses.size() && i < s.fold_expected.size() &&
                                 i < s.vertex_regs.size();
                 i++) {
                e.fields.push_back(s.fold_addresses[i]);
                e.fields.push_back(s.fold_expected[i]);
                e.fields.push_back(s.vertex_regs[i]);
            }
            e.fields.push_back(s.consumer_address);
            e.fields.push_back(s.consumer_expected);
            return e;
        });
    if (!c.cull_scale_sites.empty())
        h.record_list<WidescreenCullScaleSite>("cull_scale", c.cull_scale_sites, [](const auto &s) {
            return Entry{{s.address}, {s.address, s.expected, u(s.operand), u(s.half_extent)}};
        });
    h.record_list<WidescreenAngleSite>("cull_angle", c.cull_angle_sites, [](const auto &s) {
        return Entry{{s.address, s.expected}, {s.address, s.expected}};
    });
    h.record_list<WidescreenAspectConeSite>("aspect_cone", c.aspect_cone_sites, [](const auto &s) {
        return Entry{{s.address, s.expected},
                     {s.address, s.expected, s.cosine_threshold, s.object_reg, s.x_reg, s.z_reg, s.y_reg,
                      s.queue_guard ? 1u : 0u}};
    });
    h.word(c.aspect_cone_forward_addr);
    const uint32_t *off = c.aspect_cone_forward_offsets;
    // Offsets 0, 2, 4 add nothing to the hash. Any other set adds four marker bytes and three
    // words, 16 bytes in all.
    if (!(off[0] == 0 && off[1] == 2 && off[2] == 4)) {
        for (uint8_t m : {0x53, 0x49, 0x58, 0x41}) h.byte(m);
        for (int k = 0; k < 3; k++) h.word(off[k]);
    }
    for (uint32_t v : {c.aspect_cone_object_type_offset, c.aspect_cone_object_reg, c.aspect_cone_x_reg,
                       c.aspect_cone_z_reg, c.aspect_cone_y_reg, c.aspect_cone_hysteresis_pixels,
                       c.aspect_cone_queue_reserve})
        h.word(v);
    // These arrays are fed by index and not sorted, so swapping two elements changes the value.
    for (int k = 0; k < 3; k++) h.word(c.aspect_cone_queue_count_addrs[k]);
    for (int k = 0; k < 3; k++) h.word(c.aspect_cone_queue_capacities[k]);
    for (int k = 0; k < 3; k++) h.word(c.aspect_cone_queue_type_masks[k]);
    h.record_list<RecompilerPatch>("instruction_patches", c.patches, [](const auto &p) {
        return Entry{{phys(p.address), p.expected, p.replacement}, {phys(p.address), p.expected, p.replacement}};
    });
    h.tag("load_charge_batch");
    h.word(c.load_charge_batch);
    // Sorted in a copy like words_list but with repeats kept: {8, 4, 8} feeds the count 3, then 4,
    // 8, 8.
    std::vector<uint32_t> batch = c.load_charge_batch_funcs;
    std::sort(batch.begin(), batch.end());
    h.count(batch.size());
    for (uint32_t v : batch) h.word(v);
    return h.value();
}

} // namespace QuorvalenV4
