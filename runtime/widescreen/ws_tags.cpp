// Primitive tags: per-frame tables keyed by the GPU packet key of a
// packet's link word. Each table is open-addressed from a home slot with a
// short probe; an insert reuses the key's slot or an empty one, else the
// last probed slot that is at least 3 frames old, else the home slot. The
// tables are part of the engine's per-frame presentation state, so a
// render-pass rollback replays a frame with the same tags.
#include "widescreen/ws_tags.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/mod_memory.h"
#include "diag/debug_server.h"
#include "gpu/gpu.h"
#include "platform/zero_pages.h"
#include "widescreen/widescreen.h"
#include "widescreen/widescreen_diag.h"
#include "widescreen/ws_gpu_stage.h"

extern "C" {
}

namespace {

// No current packet. It is not 4-aligned, so it can't be confused with the address of a command
// word.
constexpr uint32_t kNoPacket = 0xFFFFFFFFu;
constexpr uint32_t kRamBytes = 0x200000u;
constexpr uint32_t kMaxWords = 12;
// Lookups accept an entry 0 to 2 frames old, and inserts may evict one from 3 frames on. The two
// limits must stay adjacent: a smaller kStaleFrames would let an insert evict a tag that still
// matches while other slots are free to reuse.
constexpr uint32_t kLiveFrames = 2;
constexpr uint32_t kStaleFrames = 3;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
constexpr uint64_t kFnvSeed = 0x14650fb0739d0383ull;

// One table holds two sorts of tag. Packet tags carry a content hash and set hash_checked; sprite
// tags leave it 0 and match on the key alone.
struct ScreenTagEntry {
    uint32_t key, frame;
    WsScreenTag tag; // anchor, repeat period, repeat width
    uint32_t hash_checked;
    uint32_t words;
    uint64_t hash;
    // {x0, x1, a, b}. The range counts as present when x0 < x1, so the all-zero default means no
    // stretch.
    int32_t stretch[4];
};

struct HudAnchorTag {
    uint32_t key, frame;
    uint8_t anchor; // 255 = none given, else 0 or 1
    uint8_t projected;
    uint16_t reserved;
    uint32_t words;
    uint64_t hash;
};

// The common 32-byte shape of the native-wide tables.
struct ShapeTag {
    uint32_t key, frame;
    uint8_t kind, valid;
    uint16_t reserved;
    uint32_t words;
    uint64_t hash;
    uint64_t reserved2;
};

// The shape holds the key, so the generic probe reaches it through shape_of instead of self.
struct RadialTag {
    ShapeTag shape;
    float radius;
};

struct CountTag {
    uint32_t key, frame;
    uint32_t value; // repeat count, or the feedback flag
    uint32_t words;
    uint64_t hash;
};

// Plain data throughout, because it is cleared, saved and restored as one block of bytes. Key 0
// marks an empty slot, so a zeroed table is an empty one. Entry counts must be powers of two for
// the slot masks to work.
struct Tables {
    ScreenTagEntry tags[4096];
    HudAnchorTag hud_anchor[4096];
    ShapeTag background[4096];
    ShapeTag reveal_clear[4096];
    ShapeTag screen_mask[4096];
    RadialTag radial_mask[4096];
    CountTag repeat_rect[256];
    CountTag feedback_rect[256];
    // Indexed [y + 256][x + 512]. Each cell holds the low 15 bits of the frame that last marked
    // the point, with bit 15 set, so 0 means unmarked.
    uint16_t gte_sxy[512][1024];
    uint64_t hud_stats[6];
    uint64_t background_stats[6];
    int32_t background_used, background_frame;
    WsPrimitiveRole roles[4096];
};

Tables s_t;

// What the tag tables' clears leave, kept apart from them: the tables are
// zero at start and over a megabyte, and a record with any non-zero
// initial value is stored whole in the program file. The last frame a
// sprite tag was written (the GPU reset moves it to the far past), the
// GTE screen-coordinate tracking switch and the sprite functions.
struct TagMarks {
    int32_t last_tag_frame = -1000;
    int gte_sxy_tracking = 0;
    std::vector<uint32_t> sprite_funcs;
};
TagMarks s_marks;

// Indexes into the six-element hud_stats and background_stats arrays.
enum { kCalls, kRejected, kHits, kStale, kLastHit, kLastAccepted };

uint32_t frame_now() { return static_cast<uint32_t>(s_frame_count); }
// The subtraction is unsigned. After a rollback, an entry stamped in a later frame gives a huge
// age and is not live: at frame 100, an entry from 101 has age 0xFFFFFFFF.
bool live(uint32_t entry_frame) { return frame_now() - entry_frame <= kLiveFrames; }
// Cross-multiplied to stay in integers: 16:9 gives 36 < 48, true; 4:3 gives 12 < 12, false.
bool wider_than_43() { return 4 * ws_config.den < 3 * ws_config.num; }
bool configured() { return ws_config.xnum != ws_config.xden; }
bool gate_wide() { return !gpu_ws_present_native_43(); }

// Slot for key in a table of n entries (a power of two) probed depth deep.
template <typename E, typename KeyOf>
uint32_t insert_slot(E *table, uint32_t n, uint32_t depth, uint32_t key, KeyOf key_of) {
    // The low two bits are dropped before masking. With n = 4096, key 0x1000 has home slot 0x400,
    // and probes past the last slot wrap to 0.
    const uint32_t home = (key >> 2) & (n - 1);
    const uint32_t now = frame_now();
    int stale = -1;
    for (uint32_t i = 0; i < depth; i++) {
        const uint32_t s = (home + i) & (n - 1);
        const auto &k = key_of(table[s]);
        // Stopping at an empty slot can't miss the key further on: single entries are overwritten
        // but not emptied, so a key is placed behind an empty slot by no insert. This also keeps a
        // key from occupying two slots of its probe range.
        if (k.key == 0 || k.key == key) return s;
        if (now - k.frame >= kStaleFrames) stale = static_cast<int>(s);
    }
    // With no reusable slot, the home entry is lost even though it may still be live.
    return stale >= 0 ? static_cast<uint32_t>(stale) : home;
}

template <typename E> const E &self(const E &e) { return e; }
const ShapeTag &shape_of(const RadialTag &r) { return r.shape; }

// A tag address a mod may hand in: 4-aligned, not the end marker, a GPU
// packet. Returns its key, 0 when refused.
uint32_t packet_key(uint32_t packet) {
    // The end marker is 4-aligned, so it needs its own test; adding 4 to it to reach the command
    // words would wrap to address 0.
    if ((packet & 3u) || packet == 0xFFFFFFFCu) return 0;
    return psx_gpu_packet_key(packet);
}

struct Words {
    uint32_t w[kMaxWords];
    uint32_t n;
    uint64_t hash;
};

bool read_packet(uint32_t packet, Words *out) {
    // The link word takes the first 4 bytes, so the command words start at packet + 4.
    const int n = ws_hud_command_words(packet + 4, out->w);
    if (n <= 0) return false;
    out->n = static_cast<uint32_t>(n);
    out->hash = ws_content_hash(out->w, out->n);
    return true;
}

// The command code is the top byte of the first word. Valid after read_packet has succeeded.
uint32_t command(const Words &w) { return w.w[0] >> 24; }

// The current packet's source address (the first command word), or none.
uint32_t current_source() { return gpu_gp0_current_packet(nullptr, nullptr); }

// Finds a live entry of key in a table probed 8 deep whose contents match
// the current packet.
template <typename E, typename KeyOf>
const E *find_hashed(const E *table, uint32_t n, uint32_t key, KeyOf key_of) {
    if (!key) return nullptr;
    uint32_t words = 0;
    uint64_t hash = 0;
    bool have = false;
    const uint32_t home = (key >> 2) & (n - 1);
    for (uint32_t i = 0; i < 8; i++) {
        const E &e = table[(home + i) & (n - 1)];
        const auto &k = key_of(e);
        if (k.key != key || !live(k.frame)) continue;
        // The packet is hashed at the first live entry with the right key, and at most once, so
        // untagged packets cost just the probe.
        if (!have) {
            if (!ws_current_packet_hash(&words, &hash)) return nullptr;
            have = true;
        }
        if (k.words == words && k.hash == hash) return &e;
    }
    return nullptr;
}

template <typename E, typename KeyOf> const E *find_current(const E *table, uint32_t n, KeyOf key_of) {
    const uint32_t source = current_source();
    if (source == kNoPacket) return nullptr;
    // Tags are keyed by the link word, which sits 4 bytes before the first command word.
    return find_hashed(table, n, psx_gpu_packet_key(source - 4), key_of);
}

void store_shape(ShapeTag *table, uint32_t key, const Words &w, uint8_t kind) {
    ShapeTag &e = table[insert_slot(table, 4096, 8, key, self<ShapeTag>)];
    // Reset first, so that nothing of the entry previously in this slot survives.
    e = ShapeTag{};
    e.key = key;
    e.frame = frame_now();
    e.kind = kind;
    e.valid = 1;
    e.words = w.n;
    e.hash = w.hash;
}

bool native_wide_tagging() { return ws_config.mode == 2 && wider_than_43(); }

// A screen tag entry matching the current packet: probe the link word's
// key, then the packet's own. Hash-checked entries match only on the
// first key, in screen mode, with the same contents.
const ScreenTagEntry *match_screen_tag(bool first_key_only, bool hash_checked_only) {
    const uint32_t source = current_source();
    if (source == kNoPacket) return nullptr;
    uint32_t words = 0;
    uint64_t hash = 0;
    bool have = false;
    for (int pass = 0; pass < (first_key_only ? 1 : 2); pass++) {
        const uint32_t key = psx_gpu_packet_key(pass == 0 ? source - 4 : source);
        if (!key) continue;
        const uint32_t home = (key >> 2) & 0xFFFu;
        for (uint32_t i = 0; i < 8; i++) {
            const ScreenTagEntry &e = s_t.tags[(home + i) & 0xFFFu];
            if (e.key != key || !live(e.frame)) continue;
            // Sprite tags have no hash to compare, so key and age decide, on either pass.
            if (!e.hash_checked) {
                if (hash_checked_only) continue;
                return &e;
            }
            // Packet tags are stored in any mode but 0, yet they match in mode 1 only.
            if (pass != 0 || ws_config.mode != 1) continue;
            if (!have) {
                if (!ws_current_packet_hash(&words, &hash)) return nullptr;
                have = true;
            }
            if (e.words == words && e.hash == hash) return &e;
        }
    }
    return nullptr;
}

// Shared by the plain, tiled and stretched tags. It uses the same table as the sprite tags, so the
// later of two tags for one packet replaces the earlier. It leaves last_tag_frame alone, which
// tracks sprite tags.
void tag_screen_packet(uint32_t packet, int32_t a, int32_t b, int32_t c, const int32_t *stretch) {
    if (ws_config.mode == 0) return;
    const uint32_t key = packet_key(packet);
    Words w{};
    if (!key || !read_packet(packet, &w)) return;
    ScreenTagEntry &e = s_t.tags[insert_slot(s_t.tags, 4096, 8, key, self<ScreenTagEntry>)];
    e = ScreenTagEntry{};
    e.key = key;
    e.frame = frame_now();
    e.tag = WsScreenTag{a, b, c};
    e.hash_checked = 1;
    e.words = w.n;
    e.hash = w.hash;
    if (stretch) std::memcpy(e.stretch, stretch, sizeof e.stretch);
}

void tag_hud_prim(uint32_t packet, int anchor, int projected) {
    // Counted before any test, so calls include the rejected ones.
    s_t.hud_stats[kCalls]++;
    const uint32_t key = packet_key(packet);
    Words w{};
    if (!(native_wide_tagging() || configured()) || !key || !read_packet(packet, &w)) {
        s_t.hud_stats[kRejected]++;
        return;
    }
    HudAnchorTag &e = s_t.hud_anchor[insert_slot(s_t.hud_anchor, 4096, 8, key, self<HudAnchorTag>)];
    e = HudAnchorTag{};
    e.key = key;
    e.frame = frame_now();
    // A negative anchor is stored as 255 and turned back into -1 by the lookup; any positive value
    // becomes 1.
    e.anchor = anchor < 0 ? 255 : (anchor ? 1 : 0);
    e.projected = projected ? 1 : 0;
    e.words = w.n;
    e.hash = w.hash;
    s_t.hud_stats[kLastAccepted] = e.frame;
}

// The role slot of key (probe depth 4), written this frame.
WsPrimitiveRole *role_slot(uint32_t packet) {
    const uint32_t key = packet_key(packet);
    if (!key) return nullptr;
    return &s_t.roles[insert_slot(s_t.roles, 4096, 4, key, self<WsPrimitiveRole>)];
}

// Sets the HUD or the world byte of packet's role for this frame; the other
// byte survives only when the slot was already written this frame. Returns
// the slot, -1 when refused.
int tag_role(uint32_t packet, bool hud, uint8_t value) {
    WsPrimitiveRole *r = role_slot(packet);
    if (!r) return -1;
    const uint32_t key = packet_key(packet);
    const uint32_t now = frame_now();
    // These two tests must come before key and frame are overwritten, since they compare with the
    // slot's previous owner. The flags last longer than the other byte: they are kept across
    // frames while the key stays the same.
    if (r->key != key || r->frame != now) (hud ? r->world : r->hud) = 0;
    if (r->key != key) r->flags = 0;
    r->key = key;
    r->frame = now;
    (hud ? r->hud : r->world) = value;
    return static_cast<int>(r - s_t.roles);
}

// The engine's per-frame presentation state as a render-pass checkpoint
// copies it: the tag tables, the roles, the UI list and the sprite stamp.
struct StatePart {
    void *data;
    size_t size;
};
// The order of this list is the layout of a saved checkpoint. Size, save and load all walk it, so
// a part added here is covered by all three. The tracking switch and the sprite function list are
// not part of a checkpoint.
std::array<StatePart, 4> presentation_parts() {
    return {{{&s_t, sizeof s_t},
             {ws_ui_list()->items, sizeof ws_ui_list()->items},
             {&ws_ui_list()->count, sizeof ws_ui_list()->count},
             {&s_marks.last_tag_frame, sizeof s_marks.last_tag_frame}}};
}

// Probes 4 slots, matching role_slot. Roles have no content hash, so key and age alone decide.
const WsPrimitiveRole *current_role() {
    const uint32_t source = current_source();
    if (source == kNoPacket) return nullptr;
    const uint32_t key = psx_gpu_packet_key(source - 4);
    if (!key) return nullptr;
    for (uint32_t i = 0; i < 4; i++) {
        const WsPrimitiveRole &r = s_t.roles[((key >> 2) + i) & 0xFFFu];
        if (r.key == key && live(r.frame)) return &r;
    }
    return nullptr;
}

} // namespace

extern "C" {

// FNV-1a steps over the bytes of each word, low byte first, with the word count folded in at the
// end. Tagging and lookup must both use this function for their hashes to agree.
uint64_t ws_content_hash(const uint32_t *words, uint32_t count) {
    uint64_t h = kFnvSeed;
    for (uint32_t i = 0; i < count; i++)
        for (int b = 0; b < 4; b++) {
            h ^= (words[i] >> (8 * b)) & 0xFFu;
            h *= kFnvPrime;
        }
    return (static_cast<uint64_t>(count) ^ h) * kFnvPrime;
}

// Writes to out only once the whole packet is known to be readable.
int ws_hud_command_words(uint32_t address, uint32_t out[12]) {
    // Drops the segment bits, so 0x80012340 and 0xA0012340 both become 0x00012340 for the range
    // test.
    const uint32_t phys = address & 0x1FFFFFFFu;
    // Checked in two steps: the length is known only after the first word is read, so that word is
    // tested alone and the full packet afterwards. Addresses beyond the 2 MB of RAM pass if mod
    // memory covers them.
    if (phys + 4 > kRamBytes && !psx_mod_gpu_dma_memory_contains(address, 4)) return 0;
    const uint32_t first = psx_read_word(address);
    const int cmd = static_cast<int>(first >> 24);
    // Codes below 0x20 are not drawing commands.
    if (cmd < 0x20) return 0;
    const int n = gp0_command_word_count(cmd);
    if (n < 1 || n > static_cast<int>(kMaxWords)) return 0;
    const uint32_t bytes = 4u * static_cast<uint32_t>(n);
    if (phys + bytes > kRamBytes && !psx_mod_gpu_dma_memory_contains(address, bytes)) return 0;
    out[0] = first;
    for (int i = 1; i < n; i++) out[i] = psx_read_word(address + 4u * static_cast<uint32_t>(i));
    return n;
}

// Hashes the words the GPU has received, while the tag's hash was taken from memory when it was
// made. The two agree when the packet was not changed in between. Either output may be null.
int ws_current_packet_hash(uint32_t *words, uint64_t *hash) {
    const uint32_t *buf = nullptr;
    int n = 0;
    gpu_gp0_current_packet(&buf, &n);
    if (n < 1 || n > static_cast<int>(kMaxWords)) return 0;
    if (words) *words = static_cast<uint32_t>(n);
    if (hash) *hash = ws_content_hash(buf, static_cast<uint32_t>(n));
    return 1;
}

// ---- Mod-facing tag calls --------------------------------------------------

void gpu_ws_tag_hud_prim(uint32_t packet, int anchor) { tag_hud_prim(packet, anchor, 0); }
void gpu_ws_tag_hud_prim_projected(uint32_t packet, int anchor) { tag_hud_prim(packet, anchor, 1); }
void gpu_ws_tag_screen_prim(uint32_t packet, int32_t anchor) { tag_screen_packet(packet, anchor, 0, 0, nullptr); }

void gpu_ws_tag_tiled_strip(uint32_t packet, int32_t anchor, int32_t period, int32_t width) {
    // The repeat width is 1 to 256 and must fit within the period, which is at most 4096. A call
    // outside these ranges leaves any earlier tag in place.
    if (width < 1 || width > 256 || period < width || period > 4096) return;
    tag_screen_packet(packet, anchor, period, width, nullptr);
}

void gpu_ws_tag_stretched_prim(uint32_t packet, int32_t x0, int32_t x1, int32_t a, int32_t b) {
    // An empty range would be stored but read back as no stretch, so it is refused here.
    if (x0 >= x1) return;
    const int32_t stretch[4] = {x0, x1, a, b};
    tag_screen_packet(packet, a, 0, 0, stretch);
}

void gpu_ws_tag_background_prim(uint32_t packet) {
    s_t.background_stats[kCalls]++;
    const uint32_t key = packet_key(packet);
    Words w{};
    bool ok = native_wide_tagging() && key && read_packet(packet, &w);
    uint8_t kind = 0;
    if (ok) {
        const uint32_t c = command(w);
        // Bit 1 of a polygon command selects semi-transparency: 0x2C is accepted, 0x2E refused.
        // Codes from 0x40 on are lines and rectangles.
        const bool opaque_polygon = c >= 0x20 && c <= 0x3F && !(c & 0x02);
        const bool textured_rect = c == 0x64 || c == 0x65;
        ok = opaque_polygon || textured_rect;
        kind = textured_rect ? 1 : 0;
    }
    if (!ok) {
        s_t.background_stats[kRejected]++;
        return;
    }
    store_shape(s_t.background, key, w, kind);
    // Set from the first accepted tag until the tables are cleared or a checkpoint is loaded.
    s_t.background_used = 1;
    s_t.background_frame = static_cast<int32_t>(frame_now());
    s_t.background_stats[kLastAccepted] = frame_now();
}

void gpu_ws_tag_black_reveal_rect(uint32_t packet) {
    const uint32_t key = packet_key(packet);
    Words w{};
    if (!native_wide_tagging() || !key || !read_packet(packet, &w)) return;
    if (command(w) != 0x64 && command(w) != 0x65) return;
    store_shape(s_t.reveal_clear, key, w, 0);
}

void gpu_ws_tag_repeat_rect(uint32_t packet, int32_t count) {
    const uint32_t key = packet_key(packet);
    Words w{};
    if (!native_wide_tagging() || !key || !read_packet(packet, &w)) return;
    if ((command(w) != 0x64 && command(w) != 0x65) || count < 1 || count > 4096) return;
    // For this command, word 2 has the texture U in its low byte, and word 3 has the width in its
    // low half and the height in its high half.
    const uint32_t u = w.w[2] & 0xFFu, width = w.w[3] & 0xFFFFu, height = w.w[3] >> 16;
    // The source must not run past the 256-texel texture page: u = 192 with width 64 ends at 256
    // and passes, width 65 is refused.
    if (width < 1 || width > 256 || u + width > 256 || height < 1 || height > 511) return;
    CountTag &e = s_t.repeat_rect[insert_slot(s_t.repeat_rect, 256, 8, key, self<CountTag>)];
    e = CountTag{key, frame_now(), static_cast<uint32_t>(count), w.n, w.hash};
}

void gpu_ws_tag_feedback_rect(uint32_t packet) {
    const uint32_t key = packet_key(packet);
    Words w{};
    if (!native_wide_tagging() || !key || !read_packet(packet, &w)) return;
    // Takes the semi-transparent forms 0x66 and 0x67 too, unlike the repeat tag.
    if (command(w) < 0x64 || command(w) > 0x67) return;
    CountTag &e = s_t.feedback_rect[insert_slot(s_t.feedback_rect, 256, 8, key, self<CountTag>)];
    e = CountTag{key, frame_now(), 1, w.n, w.hash};
}

void gpu_ws_tag_screen_mask_quad(uint32_t packet) {
    const uint32_t key = packet_key(packet);
    Words w{};
    if (!native_wide_tagging() || !key || !read_packet(packet, &w)) return;
    // A flat quad is one colour word plus four vertices, 5 words; 0x2A is the semi-transparent
    // form.
    if (w.n != 5 || (command(w) != 0x28 && command(w) != 0x2A)) return;
    store_shape(s_t.screen_mask, key, w, 0);
}

void gpu_ws_tag_radial_screen_mask_quad(uint32_t packet, float radius) {
    const uint32_t key = packet_key(packet);
    Words w{};
    if (!native_wide_tagging() || !key || !read_packet(packet, &w)) return;
    const uint32_t c = command(w);
    const bool flat = (c == 0x28 || c == 0x2A) && w.n == 5;
    // A shaded quad has a colour for each vertex, hence 8 words.
    const bool shaded = (c == 0x38 || c == 0x3A) && w.n == 8;
    // The finite test is needed for NaN, which would slip through both range comparisons.
    if (!(flat || shaded) || !std::isfinite(radius) || radius < 1.0f || radius > 64.0f) return;
    RadialTag &e = s_t.radial_mask[insert_slot(s_t.radial_mask, 4096, 8, key, shape_of)];
    e = RadialTag{};
    e.shape = ShapeTag{key, frame_now(), 0, 1, 0, w.n, w.hash, 0};
    e.radius = radius;
}

int gpu_ws_tag_hud_primitive(uint32_t packet, int hud) {
    // A negative side is still written, as 255, although the answer is then -1.
    const int slot = tag_role(packet, true, hud < 0 ? 255 : (hud ? 1 : 0));
    // For example, slot 300 with hud 1 gives (300 & ~0xFF) | 1 = 257.
    return slot < 0 || hud < 0 ? -1 : (slot & ~0xFF) | (hud ? 1 : 0);
}

int gpu_ws_tag_world_primitive(uint32_t packet, int world) {
    const int slot = tag_role(packet, false, world ? 1 : 0);
    return slot < 0 ? -1 : (slot & ~0xFF) | (world ? 1 : 0);
}

int gpu_ws_set_gte_sxy_tracking(int on) { return s_marks.gte_sxy_tracking = on != 0; }

void gpu_ws_note_gte_sxy(int32_t x, int32_t y) {
    if (!s_marks.gte_sxy_tracking || !configured() || !gate_wide()) return;
    // x from -512 to 511 and y from -256 to 255 have a cell each; values outside wrap onto these.
    s_t.gte_sxy[(y + 256) & 0x1FF][(x + 512) & 0x3FF] = static_cast<uint16_t>(frame_now() | 0x8000u);
}

int gpu_ws_gte_sxy_recent(int32_t x, int32_t y) {
    if (!s_marks.gte_sxy_tracking) return 0;
    const uint16_t mark = s_t.gte_sxy[(y + 256) & 0x1FF][(x + 512) & 0x3FF];
    // The mask drops bit 15 of the mark and lets the 15-bit frame count wrap. Marked in frame
    // 0x10003 the cell holds 0x8003; in frame 0x10008 the difference is 0x8005, masked to 5, which
    // is within 8 frames.
    return mark != 0 && ((frame_now() - mark) & 0x7FFFu) <= 8;
}

// ---- Sprite tagging --------------------------------------------------------

void gpu_ws_set_sprite_tags(const uint32_t *funcs, int count, uint32_t anchor_addr) {
    // Each call replaces the previous list; a null funcs or a count of 0 leaves it empty. An
    // anchor_addr of 0 turns sprite tagging off.
    s_marks.sprite_funcs.clear();
    for (int i = 0; funcs && i < count; i++) s_marks.sprite_funcs.push_back(funcs[i] & 0x1FFFFFFFu);
    // gpu_ws_sprite_tag_func does a binary search, which needs the list sorted.
    std::sort(s_marks.sprite_funcs.begin(), s_marks.sprite_funcs.end());
    ws_config.anchor_addr = anchor_addr;
}

int gpu_ws_sprite_tag_func(uint32_t pc) {
    return std::binary_search(s_marks.sprite_funcs.begin(), s_marks.sprite_funcs.end(), pc & 0x1FFFFFFFu) ? 1 : 0;
}

// Returns packet unchanged on every path, whether or not a tag was written.
uint32_t psx_ws_sprite_tag(uint32_t packet) {
    if (ws_config.mode == 0 || !ws_config.anchor_addr) return packet;
    const uint32_t key = psx_gpu_packet_key(packet);
    if (!key) return packet;
    ScreenTagEntry &e = s_t.tags[insert_slot(s_t.tags, 4096, 8, key, self<ScreenTagEntry>)];
    // hash_checked stays 0 here because the packet's contents are not read.
    e = ScreenTagEntry{};
    e.key = key;
    e.frame = frame_now();
    // The anchor is sampled now, as a signed 16-bit value: 0xFFF0 becomes -16.
    e.tag.anchor_x = static_cast<int16_t>(psx_read_half(ws_config.anchor_addr) & 0xFFFFu);
    s_marks.last_tag_frame = static_cast<int32_t>(e.frame);
    return packet;
}

// ---- Lookups for the GP0 path ----------------------------------------------

int psx_ws_prim_is_tagged(void) {
    if (ws_config.mode == 0) return 0;
    return match_screen_tag(false, false) ? 1 : 0;
}

const WsScreenTag *ws_screen_tag(void) {
    if (ws_config.mode != 1 || !configured() || !gate_wide()) return nullptr;
    // Sprite tags are left out; they reach the drawing path through ws_tagged_anchor.
    const ScreenTagEntry *e = match_screen_tag(true, true);
    return e ? &e->tag : nullptr;
}

int ws_screen_tag_stretch(int32_t out[4]) {
    if (ws_config.mode != 1 || !configured() || !gate_wide()) return 0;
    const ScreenTagEntry *e = match_screen_tag(true, true);
    // Plain and tiled tags have a zero range and answer 0 here, leaving out untouched.
    if (!e || e->stretch[0] >= e->stretch[1]) return 0;
    std::memcpy(out, e->stretch, sizeof e->stretch);
    return 1;
}

int ws_tagged_anchor(int *anchor) {
    if (!configured() || !gate_wide()) return 0;
    // An explicit HUD tag wins over a screen or sprite tag on the same packet. This check also
    // counts as a hit in the HUD statistics.
    if (ws_explicit_hud_anchor_ex(nullptr, nullptr)) return 0;
    const ScreenTagEntry *e = match_screen_tag(false, false);
    if (!e) return 0;
    if (anchor) *anchor = e->tag.anchor_x;
    return 1;
}

// Both outputs may be null, for callers that just need to know whether a tag matches. They are
// written on a match only.
int ws_explicit_hud_anchor_ex(int *anchor, int *projected) {
    const uint32_t source = current_source();
    if (source == kNoPacket || (source & 3u)) return 0;
    uint32_t words = 0;
    uint64_t hash = 0;
    if (!ws_current_packet_hash(&words, &hash)) return 0;
    const uint32_t phys = source & 0x1FFFFFFFu;
    // The packet must lie in RAM or in mod memory for its full length.
    if (phys + 4 * words > kRamBytes && !psx_mod_gpu_dma_memory_contains(source, 4 * words)) return 0;
    const uint32_t key = psx_gpu_packet_key(source - 4);
    if (!key) return 0;
    const uint32_t home = (key >> 2) & 0xFFFu;
    for (uint32_t i = 0; i < 8; i++) {
        const HudAnchorTag &e = s_t.hud_anchor[(home + i) & 0xFFFu];
        if (e.key != key) continue;
        if (!live(e.frame)) {
            // Counts a key match that has grown too old, not other keys met on the way.
            s_t.hud_stats[kStale]++;
            continue;
        }
        if (e.words != words || e.hash != hash) continue;
        s_t.hud_stats[kHits]++;
        s_t.hud_stats[kLastHit] = frame_now();
        if (anchor) *anchor = e.anchor == 255 ? -1 : e.anchor;
        if (projected) *projected = e.projected;
        return 1;
    }
    return 0;
}

int ws_background_tagged(int *kind) {
    const ShapeTag *e = find_current(s_t.background, 4096, self<ShapeTag>);
    if (!e) return 0;
    s_t.background_stats[kHits]++;
    s_t.background_stats[kLastHit] = frame_now();
    if (kind) *kind = e->kind;
    return 1;
}

// Needs no current packet, so it can be asked at any point of the frame.
int ws_background_tags_frame(int32_t *frame) {
    if (frame) *frame = s_t.background_frame;
    return s_t.background_used;
}
int ws_reveal_clear_tagged(void) { return find_current(s_t.reveal_clear, 4096, self<ShapeTag>) != nullptr; }
int ws_screen_mask_tagged(void) { return find_current(s_t.screen_mask, 4096, self<ShapeTag>) != nullptr; }
int ws_radial_screen_mask_tagged(float *radius) {
    const RadialTag *e = find_current(s_t.radial_mask, 4096, shape_of);
    if (e && radius) *radius = e->radius;
    return e != nullptr;
}
int ws_repeat_rect_tagged(int *count) {
    const CountTag *e = find_current(s_t.repeat_rect, 256, self<CountTag>);
    if (e && count) *count = static_cast<int>(e->value);
    return e != nullptr;
}
int ws_feedback_rect_tagged(void) { return find_current(s_t.feedback_rect, 256, self<CountTag>) != nullptr; }

int ws_primitive_role(int *hud, int *world) {
    const WsPrimitiveRole *r = current_role();
    if (!r) return 0;
    if (hud) *hud = r->hud == 255 ? -1 : r->hud;
    if (world) *world = r->world;
    return 1;
}

// ---- Lifecycle and diagnostics ---------------------------------------------

WsPrimitiveRole *ws_primitive_role_table(void) { return s_t.roles; }

int32_t ws_last_tag_frame(void) { return s_marks.last_tag_frame; }
void ws_set_last_tag_frame(int32_t frame) { s_marks.last_tag_frame = frame; }

// Clears the statistics, roles and GTE marks along with the tags. s_marks is left alone, so
// tracking, sprite functions and the last tag frame carry over.
void ws_clear_packet_tags(void) {
    psx_zero_pages(&s_t, sizeof s_t);
}

uint32_t ws_presentation_state_bytes(void) {
    uint32_t n = 0;
    for (const StatePart &part : presentation_parts()) n += static_cast<uint32_t>(part.size);
    return n;
}

// dst must have room for ws_presentation_state_bytes() bytes; it needs no alignment.
void ws_presentation_state_save(void *dst) {
    auto *p = static_cast<unsigned char *>(dst);
    for (const StatePart &part : presentation_parts()) {
        std::memcpy(p, part.data, part.size);
        p += part.size;
    }
}

// Takes a block written by ws_presentation_state_save. Tag frames come back as they were stored,
// so they are meaningful only with the frame counter of that checkpoint.
void ws_presentation_state_load(const void *src) {
    auto *p = static_cast<const unsigned char *>(src);
    for (const StatePart &part : presentation_parts()) {
        std::memcpy(part.data, p, part.size);
        p += part.size;
    }
}

void gpu_ws_get_tag_stats(uint64_t hud[6], uint64_t background[6]) {
    if (hud) std::memcpy(hud, s_t.hud_stats, sizeof s_t.hud_stats);
    if (background) std::memcpy(background, s_t.background_stats, sizeof s_t.background_stats);
}

// Each non-null argument must have room for 48 bytes.
void gpu_ws_get_role_stats(void *a, void *b) {
    if (a) std::memset(a, 0, 48);
    if (b) std::memset(b, 0, 48);
}

} // extern "C"
