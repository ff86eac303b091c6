// Rewind. The ring holds the raw machine states; the thumbnail list runs
// parallel to it, oldest first, and both are sized once per configure so
// that neither outgrows what was allocated. A load takes a raw backup of
// the running machine first and puts it back when the chosen snapshot is
// refused; when even that fails the machine is lost and the session stops.
#include "savestate/rewind.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cdrom/cdrom.h"
#include "core/exceptions.h"
#include "core/psx_cycles.h"
#include "exec/guest_threads.h"
#include "exec/psx_scheduler.h"
#include "gpu/gpu.h"
#include "mdec/mdec.h"
#include "mods/mod_runtime.h"
#include "netplay/netplay.h"
#include "psx_cpu.h"
#include "psx_env.h"
#include "savestate/host_keymap.h"
#include "savestate/host_osd.h"
#include "savestate/overlay_canvas.h"
#include "savestate/overlay_font.h"
#include "savestate/rewind_history.h"
#include "savestate/savestate_container.h"
#include "savestate/savestate_slots.h"
#include "savestate/snap_ring.h"

namespace {

// Stands for no capture yet, which makes the next counted frame due at once.
constexpr uint32_t kNoCapture = 0xFFFFFFFFu;
constexpr unsigned kIntervals[] = {1, 4, 8, 12, 15};
constexpr unsigned kDepths[] = {50, 100, 150, 200};
constexpr int kPW = PSX_REWIND_PANEL_W, kPH = PSX_REWIND_PANEL_H;
constexpr int kTW = PSX_REWIND_THUMB_W, kTH = PSX_REWIND_THUMB_H;
constexpr uint32_t kPanelBg = 0xE0101218u, kGold = 0xFFFFD24Du, kText = 0xFFE2E5EB;
constexpr uint32_t kFirstHoldMs = 280, kRepeatMs = 70;
constexpr float kSlideMs = 180.0f;

// The module's state. The configuration is what the settings and the
// environment chose; the session part is what a configured session holds
// (the ring, the thumbnails parallel to it with list_cap what was
// allocated, and the panel on screen) and starts over when the session is
// freed; the rest is the frame count, the inputs' edges and the panel's
// pixels.
struct RewindSession {
    // ticks[i] and thumbs[i] describe the same snapshot, for i below count. A change to one array
    // must be made to the other.
    RbeSnapRing *ring;
    int configured;
    uint32_t *ticks;
    RewindThumb *thumbs;
    int list_cap, count, sel;
    int open, anim_dir;
    // Zero until the first presented tick of a slide sets the starting time.
    uint64_t anim_t0;
    float slide;
    int panel_dirty = 1;
    // Both are requests: they are raised from frame and input code and carried out by
    // psx_rewind_poll.
    int capture_due, load_pending;
};
struct RewindState {
    // -1 means not resolved yet; resolve() turns it into 0 or 1.
    int enabled = -1;
    // -1 means the settings have not chosen a value, so the default applies.
    int enabled_pref = -1, interval_pref = -1, depth_pref = -1;
    unsigned interval = 15, fmv_interval = 4, depth = 50;
    int live; // enabled, configured and with a ring: the shortcut is claimed
    RewindSession session;
    uint32_t bios, entry;
    uint32_t frame, last_capture_frame = kNoCapture;
    int title_blocked;
    uint32_t load_tick;
    // The buttons' state at the previous psx_rewind_nav_held call, and the direction being
    // repeated (-1, 0 or 1).
    int left_was, right_was, acc_was, can_was, rep_dir;
    uint32_t rep_next;
    uint32_t panel[kPW * kPH];
};
RewindState s_rw;

// The nearest step wins, and on a tie the earlier one, because only a smaller distance replaces
// it. With the intervals, 6 is 2 away from both 4 and 8 and gives 4, while 14 gives 15.
template <size_t N> unsigned snap_to(const unsigned (&steps)[N], unsigned v) {
    unsigned best = steps[0];
    for (unsigned s : steps) {
        const unsigned d = s > v ? s - v : v - s, bd = best > v ? best - v : v - best;
        if (d < bd) best = s;
    }
    return best;
}

// atoi with 0 read as `zero` and anything above `high` (negative numbers
// included, compared unsigned) read as `high`.
unsigned env_count(const char *value, unsigned zero, unsigned low, unsigned high) {
    const unsigned v = static_cast<unsigned>(psx_atoi_saturating(value));
    if (v == 0) return zero;
    if (v > high) return high;
    return v < low ? low : v;
}

// Settles the configuration once, on first need: the environment comes before the settings'
// preferences, and those before the defaults. Later calls return at once, so the setters must also
// update the resolved values themselves.
void resolve() {
    if (s_rw.enabled >= 0) return;
    const int env = psx_env_parse_on_off(psx_env_value("PSX_REWIND"));
    s_rw.enabled = env >= 0 ? env : (s_rw.enabled_pref > 0 ? 1 : 0);
    unsigned interval = s_rw.interval_pref > 0 ? unsigned(s_rw.interval_pref) : 15u;
    if (const char *v = psx_env_value("PSX_REWIND_INTERVAL")) interval = env_count(v, 1, 1, 60);
    // The environment's number is snapped as well: 60 passes env_count but ends as 15.
    s_rw.interval = snap_to(kIntervals, interval);
    s_rw.fmv_interval = 4;
    if (const char *v = psx_env_value("PSX_REWIND_FMV_INTERVAL")) s_rw.fmv_interval = env_count(v, 1, 1, 16);
    unsigned depth = s_rw.depth_pref > 0 ? unsigned(s_rw.depth_pref) : 50u;
    if (const char *v = psx_env_value("PSX_REWIND_DEPTH")) depth = env_count(v, 4, 4, 200);
    s_rw.depth = snap_to(kDepths, depth);
}

bool live() {
    resolve();
    return s_rw.enabled == 1 && s_rw.session.configured && s_rw.session.ring;
}

// Caches live() for psx_rewind_active. It has to follow each change of enabled or of the session,
// or the shortcut's claim goes stale. Its first call also resolves the configuration.
void sync_flag() { s_rw.live = live() ? 1 : 0; }

// Assigning a fresh session nulls the pointers and zeroes slide, so the panel vanishes without an
// animation and a second call has no stale arrays to free.
void free_session() {
    rbe_snap_ring_destroy(s_rw.session.ring);
    rewind_history_release();
    std::free(s_rw.session.ticks);
    std::free(s_rw.session.thumbs);
    s_rw.session = RewindSession{};
}

// The panel counts as closed from here on, while its picture still slides out: anim_dir keeps
// frames coming until psx_rewind_present_tick ends the slide.
void close_panel() {
    s_rw.session.open = 0;
    s_rw.session.anim_dir = -1;
    s_rw.session.anim_t0 = 0;
}

// ---- capture and load -------------------------------------------------------

void take_thumb(RewindThumb &t, uint32_t tick) {
    t.tick = tick;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // With the display off there is no picture to sample, so the thumbnail is blank instead of
    // keeping the pixels of an entry that used this place before.
    if (info.disabled) {
        std::memset(t.pixels, 0, sizeof t.pixels);
        return;
    }
    const int w = info.width > 0 ? info.width : 320;
    const int h = info.picture_height > 0 ? info.picture_height : 240;
    int xs[kTW];
    // The shift divides by 128, so the columns span the picture only while kTW is 128. With w 320,
    // column 10 samples 25.
    for (int c = 0; c < kTW; c++) xs[c] = (c * w) >> 7;
    for (int r = 0; r < kTH; r++) gpu_display_cols_argb(&info, (r * h) / kTH, xs, t.pixels + r * kTW, kTW);
}

// Takes one snapshot and its list entry. Each early return leaves capture_due set, so the next
// poll tries again.
void capture(CPUState *ctx, uint32_t hint) {
    const uint32_t tick = s_rw.frame;
    const uint32_t pc = savestate_resolve_resume_pc(ctx, hint);
    // A snapshot is worth taking only where the guest can later be resumed, so the resume address
    // must be known, safe and dispatchable.
    if (!pc || !psx_irq_resume_context_snapshot_safe_at(pc) || !psx_is_dispatchable(pc)) return;
    // The resume address goes into a copy; the running machine's pc is not touched.
    CPUState copy = *ctx;
    copy.pc = pc;
    if (!rewind_history_capture(s_rw.session.ring, tick, &copy, s_rw.bios, s_rw.entry)) return;

    // A tick can come up twice, for example when a capture was still due as a load set the frame
    // count back. Its entry is then replaced in place, so the list has no duplicates.
    int at = -1;
    for (int i = 0; i < s_rw.session.count; i++)
        if (s_rw.session.ticks[i] == tick) at = i;
    if (at < 0) {
        // When full, the oldest entry is dropped by moving the others down one place, which keeps
        // the list oldest first and within list_cap.
        if (s_rw.session.count == s_rw.session.list_cap) {
            std::memmove(s_rw.session.ticks, s_rw.session.ticks + 1, sizeof(uint32_t) * size_t(s_rw.session.count - 1));
            std::memmove(s_rw.session.thumbs, s_rw.session.thumbs + 1,
                         sizeof(RewindThumb) * size_t(s_rw.session.count - 1));
            s_rw.session.count--;
        }
        at = s_rw.session.count++;
        // The newest snapshot becomes the selection. Captures run only with the panel closed, so
        // this does not move a choice the player is making.
        s_rw.session.sel = at;
    }
    s_rw.session.ticks[at] = tick;
    take_thumb(s_rw.session.thumbs[at], tick);
    s_rw.session.panel_dirty = 1;
    s_rw.session.capture_due = 0;
    s_rw.last_capture_frame = s_rw.frame;
}

// Puts the machine back to the snapshot of load_tick, then cuts the history and the frame count to
// match.
void load(CPUState *ctx, uint32_t hint) {
    const uint32_t pc = savestate_resolve_resume_pc(ctx, hint);
    // Not at a resumable point: load_pending stays set and the next poll tries again. Past this
    // line the request is used up, whether or not the load succeeds.
    if (!pc || !psx_irq_resume_context_snapshot_safe_at(pc)) return;
    s_rw.session.load_pending = 0;
    s_rw.session.open = 0;
    s_rw.session.anim_dir = -1;
    if (!ctx || !s_rw.session.ring) return;
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "quorvalen: rewind load needs HLE scheduler\n");
        return;
    }
    const uint32_t tick = s_rw.load_tick;
    uint8_t *blob = nullptr;
    size_t size = 0;
    if (!rewind_history_snapshot(s_rw.session.ring, tick, &blob, &size)) return;
    // Frees the snapshot on every early return below; a successful load releases it to the history
    // instead.
    std::unique_ptr<uint8_t, void (*)(void *)> owned(blob, std::free);
    uint8_t *backup = nullptr;
    size_t backup_len = 0;
    // The backup must exist before the load touches the machine, since a refused load is undone
    // from it. Without a backup the load is not attempted.
    if (!boot_state_save_buffer_raw(ctx, s_rw.bios, s_rw.entry, &backup, &backup_len)) {
        std::free(backup);
        return;
    }
    if (!boot_state_load_buffer_checked(blob, size_t(size), s_rw.bios, s_rw.entry, ctx, savestate_resume_pc_ok)) {
        char what[40];
        std::snprintf(what, sizeof what, "rewind: loading F%u", tick);
        boot_state_restore_or_halt(backup, backup_len, s_rw.bios, s_rw.entry, ctx, boot_state_last_failed_section(),
                                   what, "restoring the machine");
        std::fprintf(stderr, "quorvalen: rewind load of F%u refused; the game goes on unchanged\n", tick);
        return;
    }
    std::free(backup);

    // The snapshot's ownership passes to the history here, so it must not be freed or used
    // afterwards.
    rewind_history_keep_loaded(s_rw.session.ring, tick, owned.release(), size);
    // Drops the entries later than the loaded tick, whose future no longer happens. With ticks 15,
    // 30, 45 and 60, loading 30 keeps the first two, and a selection of 3 becomes 1.
    int kept = 0;
    for (int i = 0; i < s_rw.session.count; i++) {
        if (s_rw.session.ticks[i] > tick) continue;
        if (kept != i) {
            s_rw.session.ticks[kept] = s_rw.session.ticks[i];
            s_rw.session.thumbs[kept] = s_rw.session.thumbs[i];
        }
        kept++;
    }
    s_rw.session.count = kept;
    if (s_rw.session.sel >= s_rw.session.count) s_rw.session.sel = s_rw.session.count > 0 ? s_rw.session.count - 1 : 0;
    // Counting goes on from the loaded tick, so new ticks stay above the kept ones and the next
    // capture waits a whole interval: after loading 30 with interval 15, it is due at 45.
    s_rw.frame = s_rw.last_capture_frame = tick;
    s_rw.session.panel_dirty = 1;

    cdrom_accelerate_after_savestate();
    // The loaded hook runs before the guest goes on, and a host's resume_at replaces the
    // scheduler's. The resume comes last because it continues at the loaded pc, so the bookkeeping
    // above must be complete by then.
    const SavestateHostHooks *hooks = savestate_host_hooks();
    if (hooks->loaded) hooks->loaded();
    host_osd_push("Rewind loaded", 1200);
    (hooks->resume_at ? hooks->resume_at : psx_scheduler_resume_at)(ctx->pc);
}

// ---- the panel --------------------------------------------------------------

const OverlayCanvas kCanvas = {s_rw.panel, kPW, kPH};

void text(int x, int y, const char *s, uint32_t c) { overlay_font8_draw_text(s_rw.panel, kPW, kPH, x, y, s, c); }

void thumb(const RewindThumb &t, int x, int y, int w, int h) { overlay_canvas_thumb(&kCanvas, t.pixels, kTW, kTH, x, y, w, h); }

// Repaints the whole panel from the session; the strip of thumbnails is placed around the selected
// one.
void draw_panel() {
    for (uint32_t &p : s_rw.panel) p = kPanelBg;
    text(12, 8, "REWIND", kGold);
    char line[64];
    if (s_rw.session.count > 0) {
        std::snprintf(line, sizeof line, "%d / %u   F%u", s_rw.session.sel + 1, unsigned(s_rw.session.count),
                      s_rw.session.ticks[s_rw.session.sel]);
        text(120, 8, line, 0xFFE8E8E8u);
    } else {
        text(120, 8, "NO SNAPSHOTS YET", 0xFF888888u);
    }
    overlay_canvas_dpad(&kCanvas, 12, 156, 0xFFD7DCE6u);
    text(36, 159, "SEEK", kText);
    overlay_canvas_cross(&kCanvas, 116, 156, 0xFF5FA8FFu);
    text(140, 159, "LOAD", kText);
    overlay_canvas_circle(&kCanvas, 216, 156, 0xFFFF6A6Bu, kPanelBg);
    text(240, 159, "CLOSE", kText);
    char label[32];
    host_keymap_label(HOST_KEY_REWIND, label, sizeof label);
    std::snprintf(line, sizeof line, "%s MENU", label[0] ? label : "F8");
    text(512, 159, line, 0xFFAAAAAAu);
    for (int i = 0; i < s_rw.session.count; i++) {
        // The selected picture sits at 260 and is 120 wide, the others 96 with 106 between their
        // starts. The extra 24 makes up for the wider one: its left neighbour ends at 250 and its
        // right one starts at 390, 10 pixels away on both sides.
        const int x = 260 + 106 * (i - s_rw.session.sel) + (i > s_rw.session.sel ? 24 : 0);
        if (i == s_rw.session.sel) {
            if (x < -120 || x > 639) continue;
            thumb(s_rw.session.thumbs[i], x, 20, 120, 90);
            overlay_canvas_frame(&kCanvas, x, 20, 120, 90, 3, kGold);
        } else {
            // Skips pictures wholly outside the panel; those partly inside are clipped by the
            // canvas.
            if (x < -96 || x > 639) continue;
            thumb(s_rw.session.thumbs[i], x, 28, 96, 72);
            overlay_canvas_frame(&kCanvas, x, 28, 96, 72, 1, 0xFF3A3A3Au);
        }
    }
    s_rw.session.panel_dirty = 0;
}

// The signed difference holds across the wrap of the 32-bit clock: with rep_next 10 and now
// 0xFFFFFFF6 it is -20, so not yet due.
bool held_due(uint32_t now) { return static_cast<int32_t>(now - s_rw.rep_next) >= 0; }

} // namespace

extern "C" {

// A value in PSX_REWIND keeps deciding over this setting. Switching off leaves the session and its
// snapshots in place; live() turns false, which stops captures and loads.
void psx_rewind_set_enabled(int enabled) {
    s_rw.enabled_pref = enabled ? 1 : 0;
    if (s_rw.enabled >= 0 && !psx_env_value("PSX_REWIND")) s_rw.enabled = s_rw.enabled_pref;
    sync_flag();
}

void psx_rewind_set_interval(unsigned frames) {
    s_rw.interval_pref = int(snap_to(kIntervals, frames));
    if (s_rw.enabled >= 0) s_rw.interval = unsigned(s_rw.interval_pref);
}

void psx_rewind_set_depth(unsigned snapshots) {
    // The arrays are not resized here: a new depth takes effect at the next psx_rewind_configure.
    s_rw.depth_pref = int(snap_to(kDepths, snapshots));
    if (s_rw.enabled >= 0) s_rw.depth = unsigned(s_rw.depth_pref);
}

// Starts a new session for the given bios and entry, which captures and loads pass on with each
// state. An earlier session and its history are freed first; when rewind is off, nothing but the
// flag is updated.
void psx_rewind_configure(uint32_t bios, uint32_t entry) {
    resolve();
    if (s_rw.enabled != 1) {
        sync_flag();
        return;
    }
    free_session();
    s_rw.bios = bios;
    s_rw.entry = entry;
    s_rw.session.ring = rbe_snap_ring_create(s_rw.depth);
    s_rw.session.ticks = static_cast<uint32_t *>(std::calloc(s_rw.depth, sizeof(uint32_t)));
    s_rw.session.thumbs = static_cast<RewindThumb *>(std::calloc(s_rw.depth, sizeof(RewindThumb)));
    // One failed allocation gives up all of them, so a configured session has the ring and both
    // arrays.
    if (!s_rw.session.ring || !s_rw.session.ticks || !s_rw.session.thumbs) {
        free_session();
        std::fprintf(stderr, "quorvalen: rewind alloc failed \u2014 disabled\n");
        s_rw.enabled = 0;
        sync_flag();
        return;
    }
    // Remembers the allocated size, because depth may change while this session lives.
    s_rw.session.list_cap = int(s_rw.depth);
    s_rw.session.configured = 1;
    psx_check_poll_set(PSX_CHECK_POLL_REWIND, psx_rewind_poll);
    s_rw.frame = 0;
    s_rw.last_capture_frame = kNoCapture;
    s_rw.session.count = s_rw.session.sel = 0;
    // The time covered assumes 60 frames a second: interval 15 and depth 50 give 12.5 seconds.
    std::fprintf(stderr, "quorvalen: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) \u2014 F8 / View / L3\n",
                 s_rw.interval, s_rw.fmv_interval, s_rw.depth, s_rw.interval * s_rw.depth / 60.0);
    sync_flag();
}

void psx_rewind_shutdown(void) {
    free_session();
    sync_flag();
}

// Empties the history but keeps the session and its allocations. A pending load is dropped too, as
// its snapshot is gone, and the next counted frame is due for a capture. Returns the number of
// entries dropped.
int psx_rewind_discard_history(void) {
    if (!s_rw.session.configured) return 0;
    const int dropped = s_rw.session.count;
    rbe_snap_ring_clear(s_rw.session.ring);
    s_rw.session.count = s_rw.session.sel = 0;
    s_rw.session.load_pending = 0;
    s_rw.last_capture_frame = kNoCapture;
    s_rw.session.panel_dirty = 1;
    return dropped;
}

int psx_rewind_enabled(void) { return live() ? 1 : 0; }
int psx_rewind_is_open(void) { return s_rw.session.open; }
int psx_rewind_snap_count(void) { return s_rw.session.count; }
int psx_rewind_title_blocked(void) { return s_rw.title_blocked; }
float psx_rewind_slide(void) { return s_rw.session.slide; }
// Stays 1 while the panel slides out, after it counts as closed, so that the frames of the slide
// are presented.
int psx_rewind_needs_present(void) {
    return s_rw.session.slide > 0.01f || s_rw.session.open || s_rw.session.anim_dir != 0;
}
unsigned psx_rewind_interval(void) {
    resolve();
    return s_rw.interval;
}
unsigned psx_rewind_fmv_interval(void) {
    resolve();
    return s_rw.fmv_interval;
}
unsigned psx_rewind_depth(void) {
    resolve();
    return s_rw.depth;
}
// The pointer holds until the session is freed by a new configure, a shutdown or the test reset.
const RbeSnapRing *psx_rewind_ring(void) { return s_rw.session.ring; }
int psx_rewind_snapshot(uint32_t tick, uint8_t **data, size_t *len) {
    return rewind_history_snapshot(s_rw.session.ring, tick, data, len);
}
uint32_t psx_rewind_snap_tick(int index) {
    return index >= 0 && index < s_rw.session.count ? s_rw.session.ticks[index] : 0;
}
int psx_rewind_selected(void) { return s_rw.session.sel; }

// Counts a frame and decides whether a snapshot is due. The count stands still while the panel is
// open, in netplay and while blocked, so ticks are not a plain count of frames shown.
void psx_rewind_note_frame(void) {
    if (!live() || s_rw.session.open || psx_netplay_active() || s_rw.title_blocked) return;
    s_rw.frame++;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const bool movie = info.depth24 || mdec_recently_active(8) || cdrom_xa_stream_active();
    // Movies use their own interval only when it is shorter; a setting of 1 frame stays 1 during a
    // movie.
    const unsigned interval = movie && s_rw.fmv_interval < s_rw.interval ? s_rw.fmv_interval : s_rw.interval;
    if (s_rw.last_capture_frame == kNoCapture || s_rw.frame - s_rw.last_capture_frame >= interval)
        s_rw.session.capture_due = 1;
}

// Carries out the requests at a point where the guest can be resumed. A load goes before a
// capture, and both stay pending while the mods are not ready for a snapshot.
void psx_rewind_poll(CPUState *cpu, uint32_t resume_pc) {
    if (!live() || !psx_mod_snapshot_ready()) return;
    if (s_rw.session.load_pending) {
        load(cpu, resume_pc);
        return;
    }
    // The conditions are checked again because the panel, netplay or the block may have started
    // after the capture fell due.
    if (s_rw.session.capture_due && !s_rw.session.open && !psx_netplay_active() && !s_rw.title_blocked && cpu)
        capture(cpu, resume_pc);
}

void psx_rewind_present_tick(uint64_t now_ms) {
    if (s_rw.session.anim_dir == 0) return;
    if (s_rw.session.anim_t0 == 0) s_rw.session.anim_t0 = now_ms ? now_ms : 1;
    float t = float(now_ms - s_rw.session.anim_t0) / kSlideMs;
    if (t > 1.0f) t = 1.0f;
    // Eases out, fast at first: halfway through the 180 ms, t 0.5 gives e 0.75, so an opening
    // panel is three quarters in and a closing one a quarter.
    const float e = 1.0f - (1.0f - t) * (1.0f - t);
    if (s_rw.session.anim_dir > 0) {
        s_rw.session.slide = e;
        if (e >= 0.999f) {
            s_rw.session.slide = 1.0f;
            s_rw.session.anim_dir = 0;
        }
    } else {
        s_rw.session.slide = 1.0f - e;
        // Ends on exactly 0, which lets psx_rewind_needs_present stop asking for frames.
        if (s_rw.session.slide <= 0.001f) {
            s_rw.session.slide = 0.0f;
            s_rw.session.anim_dir = 0;
        }
    }
}

// Returns 1 when the panel was opened or closed, and 0 when refused with a message.
int psx_rewind_toggle(void) {
    if (!live()) {
        // This host's settings have no rewind choice: the Rewind mod is it.
        host_osd_push("Rewind is off \u2014 enable the Rewind mod", 1800);
        return 0;
    }
    if (psx_netplay_active()) {
        host_osd_push("Rewind off during netplay", 1500);
        return 0;
    }
    // Comes before the title check, so a panel already open can be closed.
    if (s_rw.session.open) {
        close_panel();
        return 1;
    }
    if (s_rw.title_blocked) {
        host_osd_push("Rewind is off in this mode", 1500);
        return 0;
    }
    s_rw.session.open = 1;
    s_rw.session.anim_dir = 1;
    s_rw.session.anim_t0 = 0;
    // Buttons held at the moment of opening must not act.
    s_rw.left_was = s_rw.right_was = s_rw.acc_was = s_rw.can_was = 1;
    // With no direction set, an arrow held since before the opening does not repeat either.
    s_rw.rep_dir = 0;
    if (s_rw.session.count > 0) {
        s_rw.session.sel = s_rw.session.count - 1;
        host_osd_push("Rewind", 1200);
    } else {
        host_osd_push("Rewind (no snaps yet)", 1200);
    }
    s_rw.session.panel_dirty = 1;
    return 1;
}

void psx_rewind_move(int delta) {
    if (!s_rw.session.open || s_rw.session.count == 0 || delta == 0) return;
    long sel = long(s_rw.session.sel) + delta;
    // Stops at both ends instead of wrapping: with 5 snapshots, moving 4 from index 3 gives 4.
    if (sel < 0) sel = 0;
    if (sel > s_rw.session.count - 1) sel = s_rw.session.count - 1;
    s_rw.session.sel = int(sel);
    s_rw.session.panel_dirty = 1;
}

// Only records the request; the machine is replaced at a later poll. The tick is stored because it
// names the snapshot whatever its place in the list.
int psx_rewind_accept(void) {
    if (!s_rw.session.open || s_rw.session.count == 0) return 0;
    close_panel();
    s_rw.session.load_pending = 1;
    s_rw.load_tick = s_rw.session.ticks[s_rw.session.sel];
    return 1;
}

int psx_rewind_cancel(void) {
    if (!s_rw.session.open) return 0;
    close_panel();
    return 1;
}

// Turns held buttons into actions, one per call: cancel before accept, accept before moving, and
// left before right. A press acts once, on the call that first sees it; only the arrows repeat.
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms) {
    if (!s_rw.session.open) return;
    const bool left_edge = left && !s_rw.left_was, right_edge = right && !s_rw.right_was;
    const bool acc_edge = accept && !s_rw.acc_was, can_edge = cancel && !s_rw.can_was;
    s_rw.left_was = left ? 1 : 0;
    s_rw.right_was = right ? 1 : 0;
    s_rw.acc_was = accept ? 1 : 0;
    s_rw.can_was = cancel ? 1 : 0;
    if (can_edge) {
        psx_rewind_cancel();
    } else if (acc_edge) {
        psx_rewind_accept();
    } else if (left_edge || right_edge) {
        s_rw.rep_dir = left_edge ? -1 : 1;
        psx_rewind_move(s_rw.rep_dir);
        // An arrow pressed at 1000 ms moves at once, again from 1280 ms and then every 70 ms.
        s_rw.rep_next = now_ms + kFirstHoldMs;
    } else if ((left && s_rw.rep_dir < 0) || (!left && right && s_rw.rep_dir > 0)) {
        if (held_due(now_ms)) {
            psx_rewind_move(s_rw.rep_dir);
            // Counted from now, not from the missed time, so a late call does not set off a burst
            // of moves.
            s_rw.rep_next = now_ms + kRepeatMs;
        }
    } else if (!left && !right) {
        s_rw.rep_dir = 0;
    }
}

// Blocking cancels a due capture and closes the panel, but the snapshots already taken remain.
int psx_rewind_set_title_blocked(int blocked) {
    s_rw.title_blocked = blocked ? 1 : 0;
    if (s_rw.title_blocked) {
        s_rw.session.capture_due = 0;
        if (s_rw.session.open) close_panel();
    }
    return 1;
}

int psx_rewind_overlay_image(const uint32_t **pixels, int *width, int *height) {
    const bool shown = s_rw.session.slide > 0.01f;
    // Drawn when fetched, so several moves between two frames cost one repaint.
    if (shown && s_rw.session.panel_dirty) draw_panel();
    if (pixels) *pixels = shown ? s_rw.panel : nullptr;
    if (width) *width = shown ? kPW : 0;
    if (height) *height = shown ? kPH : 0;
    return shown ? 1 : 0;
}

// Reads the cached flag only, without resolving the configuration.
int psx_rewind_active(void) { return s_rw.live; }

void psx_rewind_reset_for_tests(void) {
    // Must come first: building the state anew would lose the pointers to the ring and the arrays.
    free_session();
    std::destroy_at(&s_rw);
    std::construct_at(&s_rw);
    sync_flag();
}

} // extern "C"
