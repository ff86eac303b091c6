// The UI grouping prepass. It reads the ordering table the way the DMA
// walker will (headers, then payload words), remembers every node so the
// walk can be checked node by node, and turns the frame's 2D primitives
// into UI items that the HUD code scales around their group's anchor.
// Everything is static storage; the only allocation is the union-find
// array of the grouping, which falls back to one group per item.
#include "widescreen/ws_prepass.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/dma.h"
#include "core/memory.h"
#include "core/mod_memory.h"
#include "core/psx_ram_geometry.h"
#include "gpu/gpu.h"
#include "gpu/gpu_stats.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_gpu_stage.h"
#include "widescreen/ws_present.h"
#include "widescreen/ws_tags.h"

namespace {

// A 16-bit mark for "no ordering-table rank", used by the entries and the live walk. The list's
// 32-bit rank may also hold -1, so test that one with rank_none.
constexpr uint16_t kNoRank = 0xFFFF;
constexpr uint32_t kListEnd = 0xFFFFFFu;
// Bounds the walk so that a list whose links form a loop still ends.
constexpr uint32_t kWalkLimit = 262144;
// Largest horizontal distance in pixels at which two items may still join; kTouchGap is the
// vertical counterpart. A negative distance means overlap.
constexpr int kJoinGap = 24;
constexpr int kTouchGap = 4;
// More UI candidates than this in one frame is a text page or a menu
// grid: moving its groups apart would scatter it, so all stay centred.
constexpr int kDenseItems = 256;
// Limits the diagnostic record alone; stats.rank keeps counting drops beyond it.
constexpr int kRankDropMax = 256;

struct RankDrop {
    uint8_t op;
    uint16_t rank;
    int32_t x, w, y, h;
};

// The module's state: the UI list, the walk's rank and nodes, the
// rejection statistics and rank drops of the last prepass, and the node
// indices sorted by key (ties by index), rebuilt when the generation or
// the node count moved since the last build.
struct Prepass {
    WsUiList list; // its rank starts at -1 (s_pp_init)
    uint16_t ot_rank = 0xFFFF;
    WsUiPrepassNode nodes[WS_UI_PREPASS_NODES];
    WsUiPrepassStats stats;
    RankDrop rankdrop[kRankDropMax];
    int rankdrop_count;
    // Node indices are stored in 16 bits, so WS_UI_PREPASS_NODES must not exceed 65536.
    uint16_t order[WS_UI_PREPASS_NODES];
    int32_t order_gen = -1;
    int32_t order_count = -1;
    // Scratch of the grouping, the walk and the stale check, off the stack.
    WsUiGroupItem group_items[WS_UI_PREPASS_MAX];
    // Indexed by a group's root, which is itself an item index, so one slot per item is enough.
    int32_t group_top[WS_UI_PREPASS_MAX], group_bottom[WS_UI_PREPASS_MAX];
    // A node's count comes from the header's top byte, so a header plus at most 255 payload words,
    // 256 in total, must fit here.
    uint32_t walk_payload[257];
    uint32_t check_payload[257];
};
Prepass s_pp;
// Only the fields with a start value are written at start-up: the list's
// items, the nodes and the scratch stay zero pages until a prepass runs
// (it runs only while automatic UI squashing is on).
const struct PrepassInit {
    PrepassInit() { s_pp.list.rank = -1; }
} s_pp_init;

bool rank_none(int32_t r) { return r < 0 || r == kNoRank; }

// Empties the list and moves the generation on, which makes the sorted node index rebuild before
// its next use. With count at 0 both validators return at once, so a single prepass records at
// most one stale event.
void drop_prepass() {
    s_pp.list.count = 0;
    s_pp.list.node_count = 0;
    s_pp.list.gen++;
    s_pp.list.rank = kNoRank;
    s_pp.list.dense = 0;
}

void invalidate(uint32_t key, int why) {
    s_pp.stats.stale_addr = key;
    drop_prepass();
    s_pp.stats.stale++;
    s_pp.stats.stale_why[why]++;
}

// The header and payload words of the node at addr (count words) into
// words[0..count]: straight from RAM when the node lies in it (the walk
// reads thousands of nodes per frame), else through the bus.
void read_node(uint32_t addr, uint32_t count, uint32_t *words) {
    // The sum is made in 64 bits so an address near the top of the 32-bit range cannot wrap:
    // 0xFFFFFFFC plus 8 bytes gives 0x100000004, which fails the RAM test and goes through the
    // bus.
    const uint64_t end = static_cast<uint64_t>(addr) + 4u * (count + 1u);
    if (end <= psx_ram_size()) {
        std::memcpy(words, memory_get_ram_ptr() + addr, 4u * (count + 1u));
        return;
    }
    for (uint32_t i = 0; i <= count; i++) words[i] = psx_read_word(addr + 4 * i);
}

uint32_t read_header(uint32_t addr) {
    uint32_t w;
    if (static_cast<uint64_t>(addr) + 4u <= psx_ram_size()) {
        std::memcpy(&w, memory_get_ram_ptr() + addr, 4);
        return w;
    }
    return psx_read_word(addr);
}

// The payload words of the node at addr and their content hash; words
// receives the header first.
uint64_t payload_hash(uint32_t addr, uint32_t count, uint32_t *words) {
    read_node(addr, count, words);
    // The hash starts after the header, so a changed link or count is reported by the header check
    // and not as a content change.
    return ws_content_hash(words + 1, count);
}

int picture_height_or(int fallback) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return d.picture_height > 0 ? d.picture_height : fallback;
}

// What the walk keeps of the frame while it parses packets.
struct Walk {
    int W, H, base, display_width;
    // Follows the drawing-area commands met in the list, so an item is judged by the area in force
    // at its own place in the walk.
    int area_left, area_right;
    int32_t rank;         // local ordering-table rank, -1 before the first empty node
    int32_t highest;      // highest rank holding a drawing packet, -1 none
    bool drew;
};

// Builds the grouping key from a 24-line height band, the CLUT, the texture page and the kind of
// primitive. An item at y 90 with height 20 has centre 100, so its band is 8 * (100 / 24) = 32.
// The band is cut to 8 bits and repeats from centre 768 on. A key is never 0.
uint32_t item_key(int opcode, const uint32_t *w, int y, int h, bool polygon, int stride) {
    const int cy = y + h / 2;
    const uint32_t band = cy < 0 ? 0u : static_cast<uint8_t>(8 * (cy / 24));
    const bool textured = (opcode & 0x04) != 0;
    // Untextured polygons are keyed by height alone, whatever their colour: band 32 gives key 33.
    // An untextured rectangle in that band gets 34, so the two kinds stay apart.
    if (polygon && !textured) return band + 1;
    const uint32_t clut = textured ? (w[2] >> 16) : 0u;
    // The page sits in the upper half of the second vertex's texture word, one stride after the
    // CLUT word. The mask keeps the low nine bits of that half.
    const uint32_t page = polygon ? ((w[2 + stride] >> 16) * 2048u) & 0xFFFFFu : 0u;
    const uint32_t kind = polygon ? 1u : 2u;
    // Multiplying by an odd constant modulo 2^32 maps different CLUT values to different results,
    // so the palette separates items before the band and page are mixed in.
    const uint32_t k = (0u - clut * 0x61C8864Fu) ^ band ^ page;
    return k == kind ? 1u : kind ^ k;
}

// The bounds of a drawing packet; 0 when the packet is rejected (counted).
bool packet_bounds(int opcode, const uint32_t *w, int *x, int *y, int *bw, int *bh, bool *not_axis) {
    *not_axis = false;
    if (opcode >= 0x20 && opcode <= 0x3F) {
        // Words per vertex: the position, one more for Gouraud colour and one more for texture
        // coordinates. The first colour shares the command word, so opcode 0x2C has stride 2 and
        // its vertices at words 1, 3, 5 and 7.
        const int stride = 1 + ((opcode >> 4) & 1) + ((opcode >> 2) & 1);
        const int n = (opcode & 0x08) ? 4 : 3;
        int xs[4], ys[4];
        for (int k = 0; k < n; k++) parse_vertex(w[1 + k * stride], &xs[k], &ys[k]);
        // A rotated or skewed quad is counted but kept. The flag merely stops it from choosing the
        // candidate rank later; it can still join a group.
        if (n == 4 && !ws_axis_aligned_quad(xs, ys)) {
            s_pp.stats.not_axis++;
            *not_axis = true;
        }
        if (n == 3) *not_axis = true;
        int x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
        for (int k = 1; k < n; k++) {
            x0 = std::min(x0, xs[k]), x1 = std::max(x1, xs[k]);
            y0 = std::min(y0, ys[k]), y1 = std::max(y1, ys[k]);
        }
        *x = x0, *y = y0, *bw = x1 - x0, *bh = y1 - y0;
        return true;
    }
    if (opcode >= 0x60 && opcode <= 0x7F) {
        parse_vertex(w[1], x, y);
        switch ((opcode >> 3) & 3) {
        case 0: {
            // A textured rectangle has its texture word before the size, which moves the size from
            // word 2 to word 3. The masks turn a width of 1024 into 0, which the test below then
            // rejects.
            const uint32_t size = w[(opcode & 0x04) ? 3 : 2];
            *bw = static_cast<int>(size & 0x3FFu);
            *bh = static_cast<int>((size >> 16) & 0x1FFu);
            break;
        }
        case 1: *bw = *bh = 1; break;
        case 2: *bw = *bh = 8; break;
        default: *bw = *bh = 16; break;
        }
        if (*bw == 0 || *bh == 0) {
            s_pp.stats.degenerate++;
            return false;
        }
        return true;
    }
    // Line packets (0x40 to 0x5F) end here. They give no item, although parse_node has already
    // counted them as drawing for the highest rank.
    s_pp.stats.opcode++;
    return false;
}

// Turns one drawing packet into a list entry, unless the list is full, the bounds are rejected or
// the item is too large for UI. Items beyond the cap are just counted; those already taken stay
// valid.
void take_item(Walk &k, int opcode, const uint32_t *w, int len, uint32_t source) {
    if (s_pp.list.count >= WS_UI_PREPASS_MAX) {
        s_pp.stats.cap++;
        return;
    }
    int x = 0, y = 0, bw = 0, bh = 0;
    bool not_axis = false;
    if (!packet_bounds(opcode, w, &x, &y, &bw, &bh, &not_axis)) return;
    // The margin lets a nearly full-width item count as spanning. At W = 320 it is 5 pixels, so an
    // item from 5 to 315 is rejected whatever its height.
    const int margin = k.W / 64;
    const bool spans = x <= k.base + margin && x + bw >= k.base + k.W - margin;
    // Both limits must be passed: on a 320x240 picture 161x61 is too big, while 161x60 is kept as
    // a wide, low bar.
    if (spans || (bw > k.W / 2 && bh > k.H / 4)) {
        s_pp.stats.too_big++;
        return;
    }
    const bool polygon = opcode < 0x40;
    const int stride = 1 + ((opcode >> 4) & 1) + ((opcode >> 2) & 1);
    WsUiPrepassEntry &e = s_pp.list.items[s_pp.list.count++];
    e = WsUiPrepassEntry{};
    e.key = item_key(opcode, w, y, bh, polygon, stride);
    // x is stored relative to the viewport's left edge because the grouping compares it with
    // thirds of 0..W.
    e.x = x - k.base, e.w = bw, e.y = y, e.h = bh;
    // ws_auto_ui_item finds the entry by this key while the packet is drawn, then requires the
    // same word count and hash. Those two cover this one packet and not its whole node.
    e.src = psx_gpu_packet_key(source);
    e.rank = k.rank < 0 ? kNoRank : static_cast<uint16_t>(k.rank);
    e.y_raw = y, e.h_raw = bh;
    e.opcode = static_cast<uint8_t>(opcode);
    // The area's edges are inclusive, hence the + 1: 0 to 319 is 320 pixels wide and counts as the
    // full display.
    e.shared = k.area_right - k.area_left + 1 >= k.display_width ? 1 : 0;
    e.not_axis = not_axis ? 1 : 0;
    e.words = static_cast<uint32_t>(len);
    e.hash = ws_content_hash(w, static_cast<uint32_t>(len));
}

// Parses the packets of one non-empty node.
void parse_node(Walk &k, uint32_t addr, const uint32_t *payload, uint32_t count) {
    uint32_t i = 0;
    while (i < count) {
        const uint32_t *w = payload + i;
        const int opcode = static_cast<int>(w[0] >> 24);
        const int len = gp0_command_word_count(opcode);
        // Parsing stops at a packet that has no usable length or runs past the node, and at an
        // image upload, whose following words are pixel data and would be misread as commands.
        // Items found earlier in the node are kept.
        if (len < 1 || i + static_cast<uint32_t>(len) > count || (opcode >= 0xA0 && opcode <= 0xBF)) return;
        if (opcode == 0xE3) k.area_left = static_cast<int>(w[0] & 0x3FFu);
        if (opcode == 0xE4) k.area_right = static_cast<int>(w[0] & 0x3FFu);
        if (opcode >= 0x20 && opcode <= 0x7F) {
            // Set before take_item, so packets that yield no item still count towards the highest
            // rank.
            k.drew = true;
            k.highest = std::max(k.highest, k.rank);
            // The source is the address of the packet's first word, past the node header: word
            // index 3 in a node at 0x1000 gives 0x1010.
            take_item(k, opcode, w, len, addr + 4 + 4 * i);
        }
        i += static_cast<uint32_t>(len);
    }
}

// Accepts flat and Gouraud untextured quads and untextured rectangles of free size; triangles and
// textured shapes do not qualify.
bool is_backing_panel(int opcode) {
    return (opcode >= 0x28 && opcode <= 0x2B) || (opcode >= 0x38 && opcode <= 0x3B) ||
           (opcode >= 0x60 && opcode <= 0x63);
}

bool x_overlap(const WsUiPrepassEntry &a, const WsUiPrepassEntry &b) { return a.x < b.x + b.w && b.x < a.x + a.w; }

// Negative when the two overlap vertically, 0 when they touch: 10..20 against 23..30 gives 3.
int vertical_gap(const WsUiPrepassEntry &a, const WsUiPrepassEntry &b) {
    return std::max(a.y, b.y) - std::min(a.y + a.h, b.y + b.h);
}

// Keeps the items at the candidate rank (the highest rank that holds an
// axis-aligned item), listing the others as dropped for their rank.
void filter_by_rank(int32_t candidate) {
    // Compacts the list in place. The write index never passes the read index, and the survivors
    // keep their drawing order, which ws_ui_group_assign relies on when it tests neighbours in the
    // list.
    int n = 0;
    for (int i = 0; i < s_pp.list.count; i++) {
        const WsUiPrepassEntry &e = s_pp.list.items[i];
        const int32_t r = e.rank == kNoRank ? -1 : e.rank;
        if (r == candidate) {
            s_pp.list.items[n++] = e;
            continue;
        }
        s_pp.stats.rank++;
        if (s_pp.rankdrop_count < kRankDropMax)
            s_pp.rankdrop[s_pp.rankdrop_count++] = RankDrop{e.opcode, e.rank, e.x, e.w, e.y, e.h};
    }
    s_pp.list.count = n;
}

// An untextured panel behind parts takes them into its group: the parts
// get the panel's key, which joins every part whose x range overlaps it.
void attach_to_panels(const Walk &k) {
    const int small_h = (picture_height_or(0) > 0 ? picture_height_or(0) : 240) / 4;
    // Panels are taken in list order and may be re-keyed themselves. A panel inside an earlier,
    // larger one therefore hands the larger one's key on to its own parts.
    for (int p = 0; p < s_pp.list.count; p++) {
        WsUiPrepassEntry &panel = s_pp.list.items[p];
        if (!is_backing_panel(panel.opcode)) continue;
        const bool small = panel.w <= k.W / 4 && panel.h <= small_h;
        int taken = 0;
        for (int i = 0; i < s_pp.list.count; i++) {
            if (i == p) continue;
            WsUiPrepassEntry &e = s_pp.list.items[i];
            const bool inside = e.x >= panel.x && e.x + e.w <= panel.x + panel.w && e.y >= panel.y &&
                                e.y + e.h <= panel.y + panel.h;
            // A small panel also takes parts that lie just above or below it, such as a label
            // within 4 pixels of its edge. Larger panels take only what they enclose.
            const bool beside = small && x_overlap(e, panel) && vertical_gap(e, panel) <= kTouchGap;
            if (!inside && !beside) continue;
            e.key = panel.key;
            taken++;
        }
        if (taken) {
            s_pp.stats.backing_panels++;
            s_pp.stats.enclosed_parts += static_cast<uint32_t>(taken);
        }
    }
}

void assign_groups(const Walk &k) {
    WsUiGroupItem *const items = s_pp.group_items;
    const int n = s_pp.list.count;
    for (int i = 0; i < n; i++) {
        const WsUiPrepassEntry &e = s_pp.list.items[i];
        items[i] = WsUiGroupItem{e.key, e.x, e.w, e.y, e.h, 0, i};
    }
    // When the list is dense every item comes back as its own root, so the vertical centre
    // computed below is then simply the item's own.
    ws_ui_group_assign(items, n, k.W, s_pp.list.dense, ws_config.auto_ui_in_place);
    // The group's vertical centre, for proportional scaling.
    int32_t *const top = s_pp.group_top, *const bottom = s_pp.group_bottom;
    for (int i = 0; i < n; i++) top[i] = INT32_MAX, bottom[i] = INT32_MIN;
    for (int i = 0; i < n; i++) {
        const int r = items[i].root;
        top[r] = std::min(top[r], items[i].y);
        bottom[r] = std::max(bottom[r], items[i].y + items[i].height);
    }
    for (int i = 0; i < n; i++) {
        WsUiPrepassEntry &e = s_pp.list.items[i];
        const int r = items[i].root;
        e.anchor_x = items[i].anchor;
        e.root = r;
        // A group reaching from 10 to 31 gets 10 + 21 / 2 = 20.
        e.anchor_y = top[r] + (bottom[r] - top[r]) / 2;
    }
}

// Follows the parents up to the entry that is its own parent, pointing the entries it visits at
// their grandparents so that later searches are shorter.
int find_root(int *parent, int i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

int gap(int a0, int a1, int b0, int b1) { return std::max(a0, b0) - std::min(a1, b1); }

// Compares six times the group's centre with 2W and 4W, which avoids division. With W = 320 the
// limits are 640 and 1280: 10..90 gives 300 and anchors at 0, 120..200 gives 960 and anchors at
// 160, 240..310 gives 1650 and anchors at 320. A centre exactly on a limit belongs to the middle.
int third_anchor(int left, int right, int W) {
    const int64_t s = 3 * static_cast<int64_t>(left) + 3 * static_cast<int64_t>(right);
    return s < 2 * static_cast<int64_t>(W) ? 0 : s > 4 * static_cast<int64_t>(W) ? W : W / 2;
}

int group_anchor(int left, int right, int W, int in_place) {
    // In place, the group scales about its own centre and stays where it is; otherwise it is drawn
    // towards an edge or the middle of the screen.
    return in_place ? left + (right - left) / 2 : third_anchor(left, right, W);
}


// Runs the whole prepass at the start of the list, so the nodes are recorded before the walk's
// callbacks compare against them.
void observe_begin(uint32_t start) {
    gpu_ws_begin_linked_list();
    gpu_ws_prepass_linked_list(start);
}

void observe_node(uint32_t addr, uint32_t count) {
    gpu_set_gp0_linked_list_node(addr, count);
    gpu_ws_validate_linked_list_node(addr, count);
}

const DmaGpuListObserver kListObserver = {observe_begin, gpu_ws_validate_linked_list_header, observe_node,
                                          gpu_ws_end_linked_list, gpu_ws_restore_linked_list_rank};

// snprintf into the rest of a buffer; the position never passes the end.
struct Out {
    char *buf;
    size_t size, pos;
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (pos + 1 >= size) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf + pos, size - pos, fmt, ap);
        va_end(ap);
        // vsnprintf returns the length it wanted, not what fitted. Clamping to size - 1 keeps the
        // terminator in the buffer and makes later calls return at once.
        if (n > 0) pos = std::min(size - 1, pos + static_cast<size_t>(n));
    }
    size_t left() const { return size - pos; }
};

} // namespace

extern "C" {

// The list is handed out writable: ws_auto_ui_item empties it and raises gen itself when a packet
// no longer matches.
WsUiList *ws_ui_list(void) { return &s_pp.list; }
uint16_t gpu_ws_ot_rank(void) { return s_pp.ot_rank; }
const WsUiPrepassNode *ws_ui_prepass_node(int index) {
    return index >= 0 && index < s_pp.list.node_count && index < WS_UI_PREPASS_NODES ? &s_pp.nodes[index] : nullptr;
}

// ---- Rank of the walk --------------------------------------------------------

void gpu_ws_begin_linked_list(void) { s_pp.ot_rank = kNoRank; }
void gpu_ws_end_linked_list(void) { s_pp.ot_rank = kNoRank; }

void gpu_set_gp0_linked_list_node(uint32_t, uint32_t count) {
    // Only empty nodes advance the rank, the first one to 0, which is the same count the prepass
    // keeps in Walk::rank.
    if (count != 0) return;
    s_pp.ot_rank = s_pp.ot_rank == kNoRank ? 0 : static_cast<uint16_t>(s_pp.ot_rank + 1);
}

// The cast turns -1 into 0xFFFF, which is kNoRank, so a saved "none" survives the round trip.
void gpu_ws_restore_linked_list_rank(int32_t rank) { s_pp.ot_rank = static_cast<uint16_t>(rank); }

void gpu_ws_set_auto_ui_squash(int on) {
    s_pp.list.count = 0;
    s_pp.list.node_count = 0;
    s_pp.list.dense = 0;
    ws_auto_ui_counters()->transforms = 0;
    ws_auto_ui_counters()->candidates = 0;
    s_pp.list.gen++;
    ws_config.auto_ui_squash = on != 0;
    s_pp.list.rank = -1;
    // The DMA hears of the prepass only while there is one to run.
    dma_set_gpu_list_observer(ws_config.auto_ui_squash ? &kListObserver : nullptr);
}

// ---- The prepass ----------------------------------------------------------------

void gpu_ws_prepass_linked_list(uint32_t start_address) {
    // The reset comes before the early returns, so a frame that needs no scaling leaves an empty
    // list and not the items of the previous frame.
    s_pp.list.gen++;
    s_pp.list.rank = kNoRank;
    s_pp.list.count = 0;
    s_pp.list.node_count = 0;
    s_pp.list.dense = 0;
    s_pp.stats = WsUiPrepassStats{};
    s_pp.rankdrop_count = 0;
    if (!ws_config.auto_ui_squash || ws_config.xnum == ws_config.xden) return;
    if (ws_config.mode != 0 && gpu_ws_present_native_43()) return;

    Walk k{};
    k.W = ws_disp_w();
    k.H = picture_height_or(240);
    k.base = gpu_ws_netplay_local_viewport_base_x();
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    k.display_width = d.width > 0 ? d.width : k.W;
    GpuDrawArea area{};
    gpu_get_draw_area(&area);
    // Starts from the GPU's current area, which holds until the list sets another one.
    k.area_left = area.left, k.area_right = area.right;
    k.rank = -1, k.highest = -1;

    uint32_t *const payload = s_pp.walk_payload;
    uint32_t addr = psx_mod_gpu_dma_resolve_address(start_address);
    for (uint32_t walked = 0; walked < kWalkLimit; walked++) {
        // A partly recorded list cannot be used, since validation would report the remaining nodes
        // as unknown. The prepass is dropped as a whole.
        if (s_pp.list.node_count >= WS_UI_PREPASS_NODES) {
            drop_prepass();
            return;
        }
        const uint32_t header = read_header(addr);
        const uint32_t count = header >> 24;
        WsUiPrepassNode &n = s_pp.nodes[s_pp.list.node_count++];
        // payload_hash also fills the payload buffer, and parse_node below reads the packets from
        // there.
        n = WsUiPrepassNode{psx_gpu_packet_key(addr), header, count, payload_hash(addr, count, payload)};
        if (count == 0)
            k.rank = k.rank < 0 ? 0 : k.rank + 1;
        else
            parse_node(k, addr, payload + 1, count);
        // Tested after the node has been recorded and parsed, because the last node may carry
        // packets too.
        if ((header & kListEnd) == kListEnd) break;
        addr = psx_mod_gpu_dma_resolve_address(header & kListEnd);
    }
    if (!k.drew) {
        s_pp.list.count = 0;
        return;
    }
    s_pp.list.rank = rank_none(k.highest) ? kNoRank : k.highest;
    // -2 lies below -1, the value for items met before the first empty node, so "no axis-aligned
    // item" differs from "unranked".
    int32_t candidate = -2;
    for (int i = 0; i < s_pp.list.count; i++) {
        const WsUiPrepassEntry &e = s_pp.list.items[i];
        const int32_t r = e.rank == kNoRank ? -1 : e.rank;
        if (!e.not_axis && r <= k.highest) candidate = std::max(candidate, r);
    }
    // With nothing but triangles or skewed quads, the highest drawing rank is used. If that rank
    // holds only lines, no item survives.
    if (candidate == -2) candidate = k.highest;
    // The order matters: panels and the dense count must see only the surviving rank, and panel
    // keys must be in place before the groups are formed.
    filter_by_rank(candidate);
    attach_to_panels(k);
    s_pp.list.dense = s_pp.list.count > kDenseItems ? 1 : 0;
    assign_groups(k);
}

// ---- Validation ----------------------------------------------------------------

const WsUiPrepassNode *ws_ui_prepass_find_node(uint32_t key) {
    const int n = s_pp.list.node_count;
    if (n <= 0) return nullptr;
    // Sorts once per generation, on the first lookup; after that each lookup is a binary search.
    if (s_pp.order_gen != s_pp.list.gen || s_pp.order_count != n) {
        for (int i = 0; i < n; i++) s_pp.order[i] = static_cast<uint16_t>(i);
        std::sort(s_pp.order, s_pp.order + n, [](uint16_t a, uint16_t b) {
            const uint32_t ka = s_pp.nodes[a].key, kb = s_pp.nodes[b].key;
            // std::sort is not stable, so the index decides between equal keys. The lookup then
            // returns the node visited first.
            return ka != kb ? ka < kb : a < b;
        });
        s_pp.order_gen = s_pp.list.gen;
        s_pp.order_count = n;
    }
    const uint16_t *it = std::lower_bound(s_pp.order, s_pp.order + n, key,
                                          [](uint16_t i, uint32_t k) { return s_pp.nodes[i].key < k; });
    if (it == s_pp.order + n || s_pp.nodes[*it].key != key) return nullptr;
    return &s_pp.nodes[*it];
}

void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header) {
    // With no items there is nothing to scale, so the lookup is skipped.
    if (s_pp.list.count <= 0) return;
    const uint32_t key = psx_gpu_packet_key(address);
    const WsUiPrepassNode *n = ws_ui_prepass_find_node(key);
    if (!n)
        invalidate(key, WS_UI_STALE_UNKNOWN);
    else if (n->header != header)
        invalidate(key, WS_UI_STALE_HEADER);
}

void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t count) {
    if (s_pp.list.count <= 0) return;
    const uint32_t key = psx_gpu_packet_key(address);
    const WsUiPrepassNode *n = ws_ui_prepass_find_node(key);
    if (!n) {
        invalidate(key, WS_UI_STALE_UNKNOWN);
        return;
    }
    // Checked before the hash, because a different count would hash a different range of words.
    if (n->count != count) {
        invalidate(key, WS_UI_STALE_COUNT);
        return;
    }
    uint32_t *const payload = s_pp.check_payload;
    // The mask keeps the read within the scratch buffer, whatever count the caller passes.
    if (payload_hash(address, count & 0xFFu, payload) != n->hash) invalidate(key, WS_UI_STALE_HASH);
}

// ---- Grouping ----------------------------------------------------------------

int ws_ui_anchor_for_bounds(int x, int width, int W) {
    // Works from x and width, but is the same test as in third_anchor: x 10 and width 80 give 60 +
    // 240 = 300, which is below 640 at W = 320.
    const int64_t s = 6 * static_cast<int64_t>(x) + 3 * static_cast<int64_t>(width);
    if (s < 2 * static_cast<int64_t>(W)) return 0;
    if (s > 4 * static_cast<int64_t>(W)) return W;
    return W / 2;
}

// Joins items pairwise with union-find and gives every member its group's root and anchor. On a
// null list, a non-positive count or a non-positive W the items are left untouched. assign_groups
// asks for centre_only above 256 items, so its pair loop handles at most 32640 pairs.
void ws_ui_group_assign(WsUiGroupItem *items, int count, int W, int centre_only, int in_place) {
    if (!items || count <= 0 || W <= 0) return;
    if (centre_only) {
        for (int i = 0; i < count; i++) items[i].anchor = W / 2, items[i].root = i;
        return;
    }
    // parent, then each root's left and right edge.
    int *parent = static_cast<int *>(std::malloc(3 * sizeof(int) * static_cast<size_t>(count)));
    if (!parent) {
        for (int i = 0; i < count; i++) {
            items[i].root = i;
            items[i].anchor = group_anchor(items[i].x, items[i].x + items[i].width, W, in_place);
        }
        return;
    }
    int *left = parent + count, *right = parent + 2 * count;
    for (int i = 0; i < count; i++) parent[i] = i;
    for (int i = 0; i < count; i++) {
        const WsUiGroupItem &a = items[i];
        for (int k = i + 1; k < count; k++) {
            const WsUiGroupItem &b = items[k];
            const int hgap = gap(a.x, a.x + a.width, b.x, b.x + b.width);
            const int vgap = gap(a.y, a.y + a.height, b.y, b.y + b.height);
            const bool same = a.key == b.key;
            // Items that overlap horizontally join when they nearly touch vertically or share a
            // key. Items side by side need the same key and at most 24 pixels between them: 10..18
            // and 30..38 are 12 apart and join. No vertical test applies there, as the key
            // normally carries the height band.
            bool join = hgap < 0 ? (vgap <= kTouchGap || same) : (same && hgap <= kJoinGap);
            // Neighbours in drawing order may join without sharing a key, such as an icon followed
            // directly by its number, if they are close in both directions.
            if (!join && k == i + 1) join = hgap <= kJoinGap && vgap <= kTouchGap;
            if (!join) continue;
            const int ri = find_root(parent, i), rk = find_root(parent, k);
            if (ri != rk) parent[rk] = ri;
        }
    }
    for (int i = 0; i < count; i++) left[i] = INT32_MAX, right[i] = INT32_MIN;
    for (int i = 0; i < count; i++) {
        const int r = parent[i] = find_root(parent, i);
        left[r] = std::min(left[r], items[i].x);
        right[r] = std::max(right[r], items[i].x + items[i].width);
    }
    // A second pass is needed because a group's edges are known only after all its members have
    // been seen.
    for (int i = 0; i < count; i++) {
        const int r = parent[i];
        items[i].root = r;
        items[i].anchor = group_anchor(left[r], right[r], W, in_place);
    }
    std::free(parent);
}

// ---- Diagnostics ---------------------------------------------------------------

void ws_ui_prepass_stats(WsUiPrepassStats *out) {
    if (out) *out = s_pp.stats;
}

// Writes JSON members without enclosing braces, so the caller must supply them. Returns the length
// written, excluding the terminator.
int psx_ws_ui_groups_json(char *buf, size_t size) {
    if (!buf || size == 0) return 0;
    buf[0] = '\0';
    Out o{buf, size, 0};
    const int lw = gpu_ws_netplay_local_viewport_width();
    const int dw = lw > 0 ? lw : ws_disp_w();
    const WsUiPrepassStats &s = s_pp.stats;
    o.add("\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,\"join_gap\":%d,"
          "\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,\"too_big\":%u,\"cap\":%u,\"rank\":%u,"
          "\"stale\":%u},\"stale_why\":[%u,%u,%u,%u,%u],\"stale_addr\":\"0x%08X\",\"backing_panels\":%u,"
          "\"enclosed_parts\":%u,\"n\":%u,",
          s_pp.list.count > 0 ? 1 : 0, ws_config.auto_ui_squash, s_pp.list.dense,
          rank_none(s_pp.list.rank) ? -1 : s_pp.list.rank, gpu_ws_netplay_local_viewport_base_x(),
          dw ? dw : 320, kJoinGap, s.opcode, s.not_axis, s.degenerate, s.too_big, s.cap, s.rank, s.stale,
          s.stale_why[1], s.stale_why[2], s.stale_why[3], s.stale_why[4], s.stale_why[5], s.stale_addr,
          s.backing_panels, s.enclosed_parts, static_cast<unsigned>(s_pp.list.count));
    o.add("\"rank_dropped\":[");
    // Stops while there is still room for a whole entry, so a small buffer shortens the array
    // instead of cutting an object in half. The item loop does the same with a larger reserve, and
    // "n" still gives the full item count.
    for (int i = 0; i < s_pp.rankdrop_count && o.left() >= 120; i++) {
        const RankDrop &r = s_pp.rankdrop[i];
        o.add("%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", i ? "," : "", r.op, r.rank, r.x,
              r.w, r.y, r.h);
    }
    o.add("],\"items\":[");
    for (int i = 0; i < s_pp.list.count && o.left() >= 220; i++) {
        const WsUiPrepassEntry &e = s_pp.list.items[i];
        const int cy = e.y + e.h / 2;
        // This is the band's index, 0 to 31; item_key uses eight times this value. Centre 100
        // prints 4 where the key was built from 32.
        const unsigned band = cy < 0 ? 0u : static_cast<unsigned>((cy / 24) & 31);
        o.add("%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d,"
              "\"band\":%u,\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
              i ? "," : "", static_cast<unsigned>(i), e.opcode, e.key, static_cast<unsigned>(e.root), e.x, e.w, e.y,
              e.h, band, e.opcode < 0x60 ? 1u : 2u, e.anchor_x, e.src);
    }
    o.add("]");
    return static_cast<int>(o.pos);
}

} // extern "C"
