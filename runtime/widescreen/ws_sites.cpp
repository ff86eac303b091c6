// Guest-code site tables: fixed arrays (nothing allocates), each setter
// replacing its whole list. Counts are published after their entries with
// release ordering so that a reader that loads the count first never sees
// an unwritten entry.
#include "widescreen/ws_sites.h"

#include <algorithm>
#include <cstdio>

#include "widescreen/widescreen.h"
#include "widescreen/ws_cull.h"
#include "widescreen/ws_site_hooks.h"

namespace {

// Dropping the top three address bits makes the segment mirrors of one location equal: 0x80010008
// and 0xA0010008 both become 0x00010008. The mask is applied when a site is stored and again when
// a pc is looked up; leaving out either side would make such addresses miss.
constexpr uint32_t kPhys = 0x1FFFFFFFu;

// Pairs with the release store in publish_count, so the entries must be read after this load and
// never before it.
int load_count(const int &n) { return __atomic_load_n(&n, __ATOMIC_ACQUIRE); }
// The interpreter asks the sites only while some are configured.
void publish_count(int &n, int value) {
    // The store comes before the refresh because ws_sites_configured, which tells whether there is
    // anything to ask about, reads these counts. A setter that publishes 0 and then n therefore
    // refreshes the hooks twice.
    __atomic_store_n(&n, value, __ATOMIC_RELEASE);
    ws_site_hooks_refresh();
}

// The first count entries are physical addresses in strictly ascending order. explicit_store
// establishes that order and the binary search in sorted_has depends on it, so nothing may be
// appended in place.
struct SortedList {
    uint32_t entry[WS_SITE_CAP];
    int count;
};


// Entries keep the order in which the caller gave them, and duplicates stay. Lookups scan from
// index 0, so the earlier of two equal records wins.
template <typename T, int N> struct Records {
    T entry[N];
    int count;
};
// The module's state: the settings the evaluators read, the sorted address
// lists, the record tables and the small lists, all empty at the start
// except the default cull immediates and clip-edge width.
struct Sites {
    // The margin override needs an explicit start value: the zero left by the value initialisation
    // would read as an override of 0 pixels, not as none.
    WsSiteSettings settings = [] {
        WsSiteSettings s{};
        s.margin_override = -1;
        s.cull_w_imms[0] = 320, s.cull_w_imms[1] = 321;
        s.cull_h_imms[0] = 224, s.cull_h_imms[1] = 241;
        s.cull_w_n = s.cull_h_n = 2;
        return s;
    }();
    SortedList screen_x, bias, slti, range, bias_lower, slti_lower, negsub, vxrange, depth, plane_nx, xclip_load, bltz,
        bgez, branch_keep, clip_edge_x_load;
    // One width shared by the whole clip_edge_x_load list; it is not kept per site.
    int clip_edge_width = 320;
    Records<WsMaskedRejectSite, WS_SITE_CAP> masked_reject;
    Records<WsPackedXSite, WS_SITE_CAP> packed_x;
    Records<WsCullKeepSite, WS_SITE_CAP> cull_keep;
    Records<WsCullScaleSite, WS_SITE_CAP> cull_scale;
    Records<WsAngleSite, WS_SITE_CAP> angle;
    Records<WsSxyCullSite, 64> sxy_cull;
    Records<WsNclipSite, WS_SITE_CAP> nclip, nclip_zero;
    // Runs parallel to nclip.entry: element i is the flag of record i. It means nothing apart from
    // that table, so replacing the table must clear it.
    uint8_t nclip_previous[WS_SITE_CAP];
    uint32_t signed_bound_addr[64], signed_bound_expected[64];
    int signed_bound_count;
    uint32_t backdrop[WS_SITE_SMALL_CAP];
    int backdrop_n;
    uint32_t local_width[WS_SITE_SMALL_CAP];
    int local_width_count;
};
// Static storage zeroes the counts that have no initialiser of their own. A Sites created
// elsewhere needs the braces, as in ws_sites_reset, or its counts would be indeterminate.
Sites s_sites;

// Checks neither the count nor the pointers: the caller must have passed the lists through
// nclip_list_valid first. The count drops to 0 while the entries are rewritten, so a lookup that
// starts in between finds an empty table.
void store_nclip(Records<WsNclipSite, WS_SITE_CAP> &t, const uint32_t *addresses, const uint32_t *words, int count) {
    publish_count(t.count, 0);
    for (int i = 0; i < count; i++) t.entry[i] = WsNclipSite{addresses[i] & kPhys, words[i]};
    publish_count(t.count, count);
}

// The index of the stored NCLIP record of (pc, word), -1 when none.
int nclip_index(const Records<WsNclipSite, WS_SITE_CAP> &t, uint32_t pc, uint32_t word) {
    // The address alone does not decide. The word must match as well, so a site does not fire when
    // different code has been loaded at the same address.
    const uint32_t a = pc & kPhys;
    const int n = load_count(t.count);
    for (int i = 0; i < n; i++)
        if (t.entry[i].address == a && t.entry[i].word == word) return i;
    return -1;
}

// Masks, sorts and de-duplicates the first 256 addresses; past the cap a
// named kind says so once (the bias-lower kind drops silently).
int explicit_store(SortedList &list, const uint32_t *addresses, int count, const char *name) {
    // A null list or a negative count is a request to empty the kind, not an error, and gives no
    // message.
    if (count < 0 || !addresses) {
        publish_count(list.count, 0);
        return 0;
    }
    if (count > WS_SITE_CAP) {
        if (name)
            std::fprintf(stderr,
                         "[widescreen] %s: %d sites exceed the interpreter cap of %d; sites past the cap stay "
                         "vanilla in interpreted code\n",
                         name, count, WS_SITE_CAP);
        // The cut happens before sorting, so the sites kept are the first 256 in the caller's
        // order, not the 256 lowest addresses.
        count = WS_SITE_CAP;
    }
    // Sorting is done in a local copy, so the published list is empty only for the short final
    // copy.
    uint32_t tmp[WS_SITE_CAP];
    for (int i = 0; i < count; i++) tmp[i] = addresses[i] & kPhys;
    std::sort(tmp, tmp + count);
    // For example 0x80010008, 0x00010004 and 0xA0010008 are masked and sorted to 0x10004, 0x10008,
    // 0x10008, and n becomes 2. The returned number can thus be lower than the count passed in
    // without anything having been cut.
    const int n = static_cast<int>(std::unique(tmp, tmp + count) - tmp);
    publish_count(list.count, 0);
    std::copy(tmp, tmp + n, list.entry);
    publish_count(list.count, n);
    return n;
}

// Finds the first entry not below the address by halving [lo, hi). With entries 0x100, 0x200,
// 0x300 and pc 0x80000200, mid 1 moves hi to 1, then mid 0 moves lo to 1, and entry 1 matches.
bool sorted_has(const SortedList &list, uint32_t pc) {
    const uint32_t a = pc & kPhys;
    int lo = 0, hi = load_count(list.count);
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (list.entry[mid] < a)
            lo = mid + 1;
        else
            hi = mid;
    }
    // When every entry is below the address, lo equals the count and must not be used as an index.
    // The count is loaded anew, so a list emptied during the search also answers no.
    return lo < load_count(list.count) && list.entry[lo] == a;
}

int clamp_count(int count, int cap) { return count < 0 ? 0 : count > cap ? cap : count; }

// fill(i) reads the caller's arrays without a check, so each caller sets the count to 0 first when
// one of its arrays is null. A negative count empties the table, and records past N are dropped
// without a message.
template <typename T, int N, typename Fill> void store_records(Records<T, N> &r, int count, Fill fill) {
    count = clamp_count(count, N);
    publish_count(r.count, 0);
    for (int i = 0; i < count; i++) r.entry[i] = fill(i);
    publish_count(r.count, count);
}

// The result points into the table itself, not to a copy: a later call of the setter changes what
// it points at.
template <typename T, int N> const T *find_record(const Records<T, N> &r, uint32_t pc, uint32_t word) {
    const uint32_t a = pc & kPhys;
    const int n = load_count(r.count);
    for (int i = 0; i < n; i++)
        if (r.entry[i].address == a && r.entry[i].expected == word) return &r.entry[i];
    return nullptr;
}

// Keeps the caller's order and any duplicates, since small_has scans linearly. Addresses past the
// cap of 16 are dropped silently; the return value is the number stored.
int store_small(uint32_t *list, int &n, const uint32_t *addresses, int count) {
    count = addresses ? clamp_count(count, WS_SITE_SMALL_CAP) : 0;
    publish_count(n, 0);
    for (int i = 0; i < count; i++) list[i] = addresses[i] & kPhys;
    publish_count(n, count);
    return count;
}

bool small_has(const uint32_t *list, const int &n, uint32_t pc) {
    const uint32_t a = pc & kPhys;
    const int k = load_count(n);
    for (int i = 0; i < k; i++)
        if (list[i] == a) return true;
    return false;
}

void store_imms(int32_t *list, int &n, const uint32_t *values, int count) {
    // Unlike the site setters, an empty or null list leaves the present values alone.
    // gpu_ws_set_cull_imms relies on this to let a caller replace the width immediates and keep
    // the height ones, or the reverse.
    if (!values || count <= 0) return;
    count = clamp_count(count, WS_SITE_IMM_CAP);
    publish_count(n, 0);
    for (int i = 0; i < count; i++) list[i] = static_cast<int32_t>(values[i]);
    publish_count(n, count);
}

// Compares all 32 bits. The detection code passes the instruction's immediate field zero-extended,
// so an encoded -1 arrives here as 0xFFFF.
bool imm_in(const int32_t *list, const int &n, uint32_t imm) {
    const int k = load_count(n);
    for (int i = 0; i < k; i++)
        if (static_cast<uint32_t>(list[i]) == imm) return true;
    return false;
}

uint32_t opcode(uint32_t w) { return w >> 26; }
uint32_t rs_of(uint32_t w) { return (w >> 21) & 31; }
uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
uint32_t rd_of(uint32_t w) { return (w >> 11) & 31; }
uint32_t funct(uint32_t w) { return w & 63; }
// Opcodes 10 and 11 are SLTI and SLTIU, the MIPS compares against an immediate.
bool is_slti_family(uint32_t w) { return opcode(w) == 10 || opcode(w) == 11; }
// With the default immediates 0x28420140 qualifies: its opcode is 10 and its low half is 0x140,
// which is 320. The register compared plays no part.
bool width_compare(uint32_t w) {
    return is_slti_family(w) && imm_in(s_sites.settings.cull_w_imms, s_sites.settings.cull_w_n, w & 0xFFFF);
}

int clamp_px(int px) { return px < 0 ? 0 : px > 256 ? 256 : px; }

// The message promises that the previous sites stay, so a caller must refuse before it has stored
// anything.
void nclip_refused(const char *call, int index, const char *why) {
    std::fprintf(stderr, "[widescreen] invalid native-wide NCLIP site %d in %s: %s; the previous sites stay\n", index,
                 call, why);
}

// A native-wide NCLIP list is checked whole before anything is stored.
bool nclip_list_valid(const char *call, const uint32_t *addresses, const uint32_t *words, int count,
                      const char *(*entry_problem)(uint32_t address, uint32_t word)) {
    // A list over the cap is refused outright here, where the other setters keep the part that
    // fits.
    if (count < 0 || count > WS_SITE_CAP) {
        nclip_refused(call, count, "count outside 0..256");
        return false;
    }
    // Null lists are accepted with a count of 0, which is how a mod clears its sites.
    if (count && (!addresses || !words)) {
        nclip_refused(call, 0, "null list");
        return false;
    }
    // entry_problem returns null for an acceptable entry and otherwise the reason to print. The
    // first bad entry ends the check, so one call reports at most one.
    for (int i = 0; i < count; i++)
        if (const char *why = entry_problem(addresses[i], words[i])) {
            nclip_refused(call, i, why);
            return false;
        }
    return true;
}

} // namespace

extern "C" {

// Hands out the live record. Writing through it does not refresh the hooks, which the setters for
// the automatic detection and the margin override do.
WsSiteSettings *ws_site_settings(void) { return &s_sites.settings; }

void ws_sites_reset(void) {
    s_sites = Sites{};
    // The assignment clears the counts without publish_count, so the refresh has to be made here.
    ws_site_hooks_refresh();
}

// Defines the setter and lookup of a kind that is configured by a single list. A null name turns
// off the message about sites past the cap.
#define QV_WS_SORTED_KIND(setter, lookup, list, name)                                                                  \
    int setter(const uint32_t *sites, int count) { return explicit_store(list, sites, count, name); }                 \
    int lookup(uint32_t pc) { return sorted_has(list, pc) ? 1 : 0; }
QV_WS_SORTED_KIND(gpu_ws_set_cull_screen_x_sites, psx_ws_is_cull_screen_x_site, s_sites.screen_x,
                  "screen_x_sites")
QV_WS_SORTED_KIND(gpu_ws_set_slti_lower_cull_sites, psx_ws_is_cull_slti_lower_site, s_sites.slti_lower,
                  "slti_lower_sites")
QV_WS_SORTED_KIND(gpu_ws_set_negsub_cull_sites, psx_ws_is_cull_negsub_site, s_sites.negsub, "negsub_sites")
QV_WS_SORTED_KIND(gpu_ws_set_vxrange_cull_sites, psx_ws_is_cull_vxrange_site, s_sites.vxrange,
                  "vxrange_sites")
QV_WS_SORTED_KIND(gpu_ws_set_depth_cull_sites, psx_ws_is_cull_depth_site, s_sites.depth, "depth_sites")
QV_WS_SORTED_KIND(gpu_ws_set_plane_nx_sites, psx_ws_is_cull_plane_nx_site, s_sites.plane_nx,
                  "plane_nx_sites")
QV_WS_SORTED_KIND(gpu_ws_set_xclip_load_sites, psx_ws_is_cull_xclip_load_site, s_sites.xclip_load,
                  "xclip_load_sites")
QV_WS_SORTED_KIND(gpu_ws_set_bias_lower_cull_sites, psx_ws_is_cull_bias_lower_site, s_sites.bias_lower,
                  nullptr)
#undef QV_WS_SORTED_KIND

int psx_ws_is_cull_bias_site(uint32_t pc) { return sorted_has(s_sites.bias, pc); }
int psx_ws_is_cull_slti_site(uint32_t pc) { return sorted_has(s_sites.slti, pc); }
int psx_ws_is_cull_range_site(uint32_t pc) { return sorted_has(s_sites.range, pc); }
int psx_ws_is_cull_bltz_site(uint32_t pc) { return sorted_has(s_sites.bltz, pc); }
int psx_ws_is_cull_bgez_site(uint32_t pc) { return sorted_has(s_sites.bgez, pc); }
int psx_ws_is_cull_branch_keep_site(uint32_t pc) { return sorted_has(s_sites.branch_keep, pc); }
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc) { return sorted_has(s_sites.clip_edge_x_load, pc); }
int psx_ws_clip_edge_width(void) { return s_sites.clip_edge_width; }

// Replaces all three lists on each call, so a null list empties its kind. The result is the sum of
// the sites stored: three bias addresses of which two are equal, two slti addresses and no range
// list give 2 + 2 + 0 = 4.
int gpu_ws_set_explicit_cull_sites(const uint32_t *bias, int bias_count, const uint32_t *slti, int slti_count,
                                   const uint32_t *range, int range_count) {
    return explicit_store(s_sites.bias, bias, bias_count, "bias_sites") +
           explicit_store(s_sites.slti, slti, slti_count, "slti_sites") +
           explicit_store(s_sites.range, range, range_count, "range_sites");
}

// All three branch lists are replaced together; a caller that changes one must pass the other two
// again.
int gpu_ws_set_branch_cull_sites(const uint32_t *bltz, int bltz_count, const uint32_t *bgez, int bgez_count,
                                 const uint32_t *keep, int keep_count) {
    return explicit_store(s_sites.bltz, bltz, bltz_count, "bltz_sites") +
           explicit_store(s_sites.bgez, bgez, bgez_count, "bgez_sites") +
           explicit_store(s_sites.branch_keep, keep, keep_count, "branch_keep_sites");
}

int gpu_ws_set_clip_edge_x_load_sites(const uint32_t *sites, int count, int width) {
    // A width of 0 selects 320. It is written before the list is published, so a lookup that finds
    // a new site also sees its width.
    s_sites.clip_edge_width = width ? width : 320;
    return explicit_store(s_sites.clip_edge_x_load, sites, count, "clip_edge_x_load_sites");
}

// More than 256 masked-reject sites (a negative count included) is a
// configuration error: the first 256 are kept and the rest stay vanilla.
void gpu_ws_set_masked_reject_sites(const uint32_t *addresses, const uint32_t *expected, const uint32_t *masks,
                                    int count) {
    if (count < 0 || count > WS_SITE_CAP) {
        std::fprintf(stderr,
                     "[widescreen] masked_reject: %d sites exceed the interpreter cap of %d; sites past the cap stay "
                     "vanilla in interpreted code\n",
                     count, WS_SITE_CAP);
        // A negative count leaves the table empty, so only a count over the cap keeps any sites.
        count = count < 0 ? 0 : WS_SITE_CAP;
    }
    // Has to come before store_records, whose fill reads all three arrays.
    if (!addresses || !expected || !masks) count = 0;
    store_records(s_sites.masked_reject, count, [&](int i) {
        return WsMaskedRejectSite{addresses[i] & kPhys, expected[i], masks[i]};
    });
}

void gpu_ws_set_packed_x_sites(const uint32_t *addresses, const uint32_t *expected, int count) {
    if (!addresses || !expected) count = 0;
    store_records(s_sites.packed_x, count, [&](int i) { return WsPackedXSite{addresses[i] & kPhys, expected[i]}; });
}

void gpu_ws_set_cull_keep_sites(const uint32_t *addresses, const uint32_t *expected, const int32_t *results,
                                int count) {
    if (!addresses || !expected || !results) count = 0;
    store_records(s_sites.cull_keep, count, [&](int i) {
        // Any nonzero result is stored as 1, so readers see just 0 or 1.
        return WsCullKeepSite{addresses[i] & kPhys, expected[i], results[i] ? 1u : 0u};
    });
}

void gpu_ws_set_cull_scale_sites(const uint32_t *addresses, const uint32_t *expected, const int32_t *operand_flags,
                                 const int32_t *half_extents, int count) {
    if (!addresses || !expected || !operand_flags || !half_extents) count = 0;
    store_records(s_sites.cull_scale, count, [&](int i) {
        // A nonzero operand flag, whatever its value, becomes 1 and selects the rt operand; the
        // half extent keeps its sign.
        return WsCullScaleSite{addresses[i] & kPhys, expected[i], operand_flags[i] ? 1u : 0u, half_extents[i]};
    });
}

void gpu_ws_set_angle_sites(const uint32_t *addresses, const uint32_t *expected, int count) {
    if (!addresses || !expected) count = 0;
    store_records(s_sites.angle, count, [&](int i) { return WsAngleSite{addresses[i] & kPhys, expected[i]}; });
    // The angle statistics restart with each new list, an empty one included.
    ws_angle_stats_reset();
}

// Sites whose vertex count is not 3 or 4 are skipped without using a slot.
void gpu_ws_set_sxy_cull_sites(const uint32_t *kinds, const uint32_t *fold_addresses, const uint32_t *fold_expected,
                               const uint32_t *vertex_regs, const uint32_t *consumer_addresses,
                               const uint32_t *consumer_expected, int count) {
    auto &t = s_sites.sxy_cull;
    publish_count(t.count, 0);
    int n = 0;
    // A null array leaves the table empty, as it was published just above. A negative count does
    // the same, because the loop never runs.
    if (kinds && fold_addresses && fold_expected && vertex_regs && consumer_addresses && consumer_expected)
        for (int i = 0; i < count && n < 64; i++) {
            // From here i counts the caller's records and n the stored ones. With kinds 3, 5, 4
            // the second stored record comes from i = 2 and reads elements 8 to 11 of the
            // per-vertex arrays.
            if (kinds[i] != 3 && kinds[i] != 4) continue;
            WsSxyCullSite &s = t.entry[n++];
            s = WsSxyCullSite{};
            s.kind = kinds[i];
            // Four elements are read for every record, those with three vertices too, so the
            // per-vertex arrays must hold 4 * count elements.
            for (int k = 0; k < 4; k++) {
                s.fold_address[k] = fold_addresses[4 * i + k] & kPhys;
                s.fold_expected[k] = fold_expected[4 * i + k];
                // Keeps the register number within 0 to 31, so that 33 becomes 1.
                s.vertex_reg[k] = vertex_regs[4 * i + k] & 31;
            }
            s.consumer_address = consumer_addresses[i] & kPhys;
            s.consumer_expected = consumer_expected[i];
        }
    publish_count(t.count, n);
}

void gpu_ws_set_signed_x_bound_sites(const uint32_t *addresses, const uint32_t *expected, int count) {
    // At most 64 sites fit; further ones are dropped without a message. Addresses and words go to
    // two parallel arrays that share one count.
    count = addresses && expected ? clamp_count(count, 64) : 0;
    publish_count(s_sites.signed_bound_count, 0);
    for (int i = 0; i < count; i++) {
        s_sites.signed_bound_addr[i] = addresses[i] & kPhys;
        s_sites.signed_bound_expected[i] = expected[i];
    }
    publish_count(s_sites.signed_bound_count, count);
}

int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word) {
    const uint32_t a = pc & kPhys;
    const int n = load_count(s_sites.signed_bound_count);
    for (int i = 0; i < n; i++)
        if (s_sites.signed_bound_addr[i] == a && s_sites.signed_bound_expected[i] == word) return 1;
    return 0;
}

void gpu_ws_set_cull_imms(const uint32_t *w, int w_count, const uint32_t *h, int h_count) {
    store_imms(s_sites.settings.cull_w_imms, s_sites.settings.cull_w_n, w, w_count);
    store_imms(s_sites.settings.cull_h_imms, s_sites.settings.cull_h_n, h, h_count);
}

int psx_ws_is_cull_w_imm(uint32_t imm) {
    return imm_in(s_sites.settings.cull_w_imms, s_sites.settings.cull_w_n, imm) ? 1 : 0;
}

void gpu_ws_set_auto_hooks(int auto_screen_x, int auto_backdrop) {
    s_sites.settings.auto_cull = auto_screen_x != 0;
    s_sites.settings.auto_backdrop = auto_backdrop != 0;
    // The automatic cull switch counts as configured even when every list is empty, so turning it
    // on or off can change whether the hooks are wanted.
    ws_site_hooks_refresh();
}

int psx_ws_auto_cull_on(void) { return s_sites.settings.auto_cull; }

void gpu_ws_set_cull_guard_pixels(int px) { s_sites.settings.cull_guard_pixels = clamp_px(px); }
void gpu_ws_set_activation_guard_pixels(int px) { s_sites.settings.activation_guard_pixels = clamp_px(px); }

void psx_ws_set_backdrop_sites(const uint32_t *sites, int count) {
    store_small(s_sites.backdrop, s_sites.backdrop_n, sites, count);
}
int psx_ws_is_backdrop_site(uint32_t pc) { return small_has(s_sites.backdrop, s_sites.backdrop_n, pc); }

void gpu_ws_set_local_viewport_width_sites(const uint32_t *sites, int count) {
    store_small(s_sites.local_width, s_sites.local_width_count, sites, count);
}
int psx_ws_is_local_viewport_width_site(uint32_t pc) {
    return small_has(s_sites.local_width, s_sites.local_width_count, pc);
}

// Turning the preload off writes 0, no margin, and not the automatic setting -1.
void gpu_ws_set_adaptive_backdrop_preload(int on) { s_sites.settings.backdrop_margin = on ? -2 : 0; }
void gpu_ws_set_margin_override(int px) {
    s_sites.settings.margin_override = px;
    ws_site_hooks_refresh();
}

int gpu_ws_set_view_bounds_override(int enable, int32_t min, int32_t max) {
    s_sites.settings.view_bounds_min = min;
    s_sites.settings.view_bounds_max = max;
    // The bounds are recorded in either case, but they take effect only when they are in order.
    // Enabling with min 100 and max 50 returns 0, while min equal to max is accepted.
    ws_config.view_bounds_override = enable && max >= min;
    return ws_config.view_bounds_override;
}

// A new site table must be added to one of the two arrays below. Otherwise a configuration that
// uses only that table would count as empty, and its sites would not be asked about.
int ws_sites_configured(void) {
    const SortedList *const sorted[] = {
        &s_sites.screen_x, &s_sites.bias,       &s_sites.slti,
        &s_sites.range,    &s_sites.bias_lower, &s_sites.slti_lower,
        &s_sites.negsub,   &s_sites.vxrange,    &s_sites.depth,
        &s_sites.plane_nx, &s_sites.xclip_load, &s_sites.bltz,
        &s_sites.bgez,     &s_sites.branch_keep, &s_sites.clip_edge_x_load};
    for (const SortedList *l : sorted)
        if (load_count(l->count) > 0) return 1;
    const int *const counts[] = {&s_sites.masked_reject.count, &s_sites.packed_x.count,
                                 &s_sites.cull_keep.count,     &s_sites.cull_scale.count,
                                 &s_sites.angle.count,         &s_sites.sxy_cull.count,
                                 &s_sites.nclip.count,         &s_sites.nclip_zero.count,
                                 &s_sites.signed_bound_count,        &s_sites.backdrop_n,
                                 &s_sites.local_width_count};
    for (const int *n : counts)
        if (load_count(*n) > 0) return 1;
    return s_sites.settings.auto_cull;
}

const WsMaskedRejectSite *ws_masked_reject_find(uint32_t pc, uint32_t word) {
    return find_record(s_sites.masked_reject, pc, word);
}
const WsPackedXSite *ws_packed_x_find(uint32_t pc, uint32_t word) { return find_record(s_sites.packed_x, pc, word); }
const WsCullKeepSite *ws_cull_keep_find(uint32_t pc, uint32_t word) {
    return find_record(s_sites.cull_keep, pc, word);
}
const WsCullScaleSite *ws_cull_scale_find(uint32_t pc, uint32_t word) {
    return find_record(s_sites.cull_scale, pc, word);
}
const WsAngleSite *ws_angle_find(uint32_t pc, uint32_t word) { return find_record(s_sites.angle, pc, word); }

const WsSxyCullSite *ws_sxy_cull_sites(int *count) {
    // The count is optional, but without it a caller cannot tell how many of the 64 slots are
    // filled.
    if (count) *count = load_count(s_sites.sxy_cull.count);
    return s_sites.sxy_cull.entry;
}

// ---- Native-wide NCLIP sites (mod interface) --------------------------------

int psx_mod_set_native_wide_nclip_sites(const uint32_t *addresses, const uint32_t *words, int count) {
    const bool ok = nclip_list_valid("psx_mod_set_native_wide_nclip_sites", addresses, words, count,
                                     [](uint32_t, uint32_t w) -> const char * {
                                         // Opcode 1 with rt 0 is BLTZ and with rt 1 BGEZ; the
                                         // linking forms use rt 16 and 17 and are refused. For
                                         // example 0x04400003 passes as a BLTZ of register 2, and
                                         // 0x04510003 fails because its rt is 17.
                                         const bool regimm = opcode(w) == 1 && rt_of(w) <= 1;
                                         const bool blez_bgtz = (opcode(w) == 6 || opcode(w) == 7) && rt_of(w) == 0;
                                         return regimm || blez_bgtz ? nullptr : "not a BLTZ, BGEZ, BLEZ or BGTZ";
                                     });
    if (!ok) return 0;
    store_nclip(s_sites.nclip, addresses, words, count);
    // The flags are tied to positions in the old list and would mark unrelated sites of the new
    // one. A mod therefore has to call psx_mod_set_native_wide_nclip_previous_site after this
    // function, again for each new list.
    for (int i = 0; i < count; i++) s_sites.nclip_previous[i] = 0;
    s_sites.settings.nclip_rescues = 0;
    return 1;
}

int psx_mod_set_native_wide_nclip_zero_sites(const uint32_t *addresses, const uint32_t *words, int count) {
    const bool ok = nclip_list_valid("psx_mod_set_native_wide_nclip_zero_sites", addresses, words, count,
                                     [](uint32_t a, uint32_t w) -> const char * {
                                         if (a & 3u) return "address not word-aligned";
                                         // A BLEZ of register 0 is always taken and so tests no
                                         // value. 0x18400004, which tests register 2, passes;
                                         // 0x18000004 is refused.
                                         if (opcode(w) != 6 || rt_of(w) != 0 || rs_of(w) == 0)
                                             return "not a BLEZ of a register";
                                         return nullptr;
                                     });
    if (!ok) return 0;
    store_nclip(s_sites.nclip_zero, addresses, words, count);
    return 1;
}

int psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t word) {
    // The address may carry segment bits, since the lookup masks it, but the word must equal the
    // stored one exactly. If the list holds the same site twice, the first is marked, which is
    // also the one ws_nclip_find returns.
    const int i = nclip_index(s_sites.nclip, address, word);
    if (i < 0) {
        nclip_refused("psx_mod_set_native_wide_nclip_previous_site", 0, "no such stored site");
        return 0;
    }
    s_sites.nclip_previous[i] = 1;
    return 1;
}

const WsNclipSite *ws_nclip_find(uint32_t pc, uint32_t word, int *previous) {
    const int i = nclip_index(s_sites.nclip, pc, word);
    if (i < 0) return nullptr;
    // Written only on a match: after a null result the caller's variable still holds its old
    // value.
    if (previous) *previous = s_sites.nclip_previous[i];
    return &s_sites.nclip.entry[i];
}

const WsNclipSite *ws_nclip_zero_find(uint32_t pc, uint32_t word) {
    const int i = nclip_index(s_sites.nclip_zero, pc, word);
    return i < 0 ? nullptr : &s_sites.nclip_zero.entry[i];
}

// ---- Automatic screen-cull detection ---------------------------------------

int psx_ws_func_has_screen_cull(const uint32_t *words, int count) {
    // The two compares may come in either order and at any distance, and their registers are not
    // related to each other. An SLTI with 224 followed later by an SLTIU with 320 is enough under
    // the default immediates.
    bool width = false, height = false;
    for (int i = 0; words && i < count; i++) {
        const uint32_t w = words[i];
        if (!is_slti_family(w)) continue;
        const uint32_t imm = w & 0xFFFF;
        // One instruction can satisfy only one side. An immediate present in both lists counts as
        // a width.
        if (imm_in(s_sites.settings.cull_w_imms, s_sites.settings.cull_w_n, imm))
            width = true;
        else if (imm_in(s_sites.settings.cull_h_imms, s_sites.settings.cull_h_n, imm))
            height = true;
        if (width && height) return 1;
    }
    return 0;
}

// Recognises two shapes around a BLTZ: a width compare directly after it, or a sum tested for
// negative whose matching difference is then compared with the width. The second is the usual pair
// of edge tests, x + e < 0 and x - e against the screen width.
int psx_ws_cull_bltz_at(const uint32_t *words, int count, int index) {
    if (!words || index < 0 || index >= count) return 0;
    const uint32_t b = words[index];
    // Opcode 1 also covers other branches; rt 0 is what makes it a plain BLTZ.
    if (opcode(b) != 1 || rt_of(b) != 0) return 0;
    // The next word is the branch's delay slot, which runs whether or not the branch is taken, so
    // a compare placed there belongs to the same test.
    if (index + 1 < count && width_compare(words[index + 1])) return 1;
    if (index == 0) return 0;
    const uint32_t add = words[index - 1];
    // Function 0x21 is ADDU. It must write the very register the branch tests, or the sign tested
    // is not that of this sum.
    if (opcode(add) != 0 || funct(add) != 0x21 || rd_of(add) != rs_of(b)) return 0;
    bool sub = false;
    // Looks at no more than four words after the branch, delay slot included, and stops at the end
    // of the buffer. With the branch at index 5, a SUBU at 7 and a width compare at 8 give 1; a
    // SUBU at 9 leaves no word for the compare and gives 0.
    for (int k = index + 1; k <= index + 4 && k < count; k++) {
        const uint32_t w = words[k];
        // Function 0x23 is SUBU. Its operands must be those of the ADDU in the same order, because
        // swapping them would negate the difference. A width compare seen before the SUBU does not
        // count.
        if (!sub && opcode(w) == 0 && funct(w) == 0x23 && rs_of(w) == rs_of(add) && rt_of(w) == rt_of(add))
            sub = true;
        else if (sub && width_compare(w))
            return 1;
    }
    return 0;
}

} // extern "C"
