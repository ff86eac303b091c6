/*
 * Holds the single process-wide record that the functions here read and write, so a value set by
 * one part of the host is what another part later gets back. Pause requests form a bounded stack
 * that a probe may veto before the lock is taken. The remaining registers are plain pointers and
 * flags without a lock, and they borrow what they are given, so the registered objects must
 * outlive their use. The video comparisons and the command-line quoting are pure functions of
 * their arguments, while the relaunch runs its registered hook and then replaces the process.
 */
#include "host/host_hooks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

// The hooks' state: the pause stack (the mutex guards its reasons; the
// depth is read without it), the input sink and capture, the menu provider
// and disc operations set by their owners, and the relaunch's hook.
struct HostHooksState {
    std::atomic<int32_t> pause_depth{0};
    const char *pause_reason[PSX_HOST_PAUSE_MAX] = {};
    std::atomic<psx_host_pause_refuse_fn> pause_refuse{nullptr};
    std::mutex pause_lock;

    psx_host_input_sink_fn sink_fn = nullptr;
    void *sink_ctx = nullptr;
    int32_t ui_capture = 0;
    const PsxMenuProvider *provider = nullptr;
    const void *disc = nullptr;
    void (*before_relaunch)(void) = nullptr;
};
HostHooksState s_hooks;

} // namespace

extern "C" {

// Returns 1 only when an entry was added; a veto or a full stack returns 0, and the caller then
// owes no pop.
int psx_host_pause_push(const char *reason) {
    // The probe runs before the lock is taken: the mutex is not recursive, so a probe that asked
    // for the current reason under it would deadlock.
    const psx_host_pause_refuse_fn probe = s_hooks.pause_refuse.load();
    if (probe && probe(reason)) return 0;
    std::lock_guard<std::mutex> hold(s_hooks.pause_lock);
    const int32_t depth = s_hooks.pause_depth.load();
    if (depth >= PSX_HOST_PAUSE_MAX) return 0;
    // Only the pointer is kept, so the text must stay valid until its pop.
    s_hooks.pause_reason[depth] = reason ? reason : "host";
    s_hooks.pause_depth.store(depth + 1);
    return 1;
}

// Removes the newest entry, whoever pushed it; on an empty stack it does nothing.
void psx_host_pause_pop(void) {
    std::lock_guard<std::mutex> hold(s_hooks.pause_lock);
    const int32_t depth = s_hooks.pause_depth.load();
    if (depth <= 0) return;
    s_hooks.pause_reason[depth - 1] = nullptr;
    s_hooks.pause_depth.store(depth - 1);
}

int psx_host_pause_depth(void) { return s_hooks.pause_depth.load(); }
const char *psx_host_pause_reason(void) {
    std::lock_guard<std::mutex> hold(s_hooks.pause_lock);
    const int32_t depth = s_hooks.pause_depth.load();
    return depth > 0 ? s_hooks.pause_reason[depth - 1] : nullptr;
}
void psx_host_pause_set_refuse_probe(psx_host_pause_refuse_fn probe) { s_hooks.pause_refuse.store(probe); }

void psx_host_set_input_sink(psx_host_input_sink_fn fn, void *ctx) {
    s_hooks.sink_fn = fn;
    s_hooks.sink_ctx = ctx;
}

int psx_host_input_sink_dispatch(const void *sdl_event) {
    if (!sdl_event || !s_hooks.sink_fn) return 0;
    return s_hooks.sink_fn(sdl_event, s_hooks.sink_ctx) != 0;
}

void psx_host_set_ui_capture(int on) { s_hooks.ui_capture = on != 0; }
int psx_host_ui_capture_active(void) { return s_hooks.ui_capture; }

// Null clears the register. A table of another version is refused and the earlier provider stays.
int psx_menu_set_provider(const PsxMenuProvider *p) {
    if (p && p->version != 1) return 0;
    s_hooks.provider = p;
    return 1;
}

const PsxMenuProvider *psx_menu_provider(void) { return s_hooks.provider; }
void psx_menu_set_disc_ops(const void *ops) { s_hooks.disc = ops; }
const void *psx_menu_disc_ops(void) { return s_hooks.disc; }

// Live bits share values with restart bits (0x01 is fullscreen here, renderer there), so the two
// masks must not be merged.
uint32_t psx_host_video_live_changes(const PsxHostVideoSettings *a, const PsxHostVideoSettings *b) {
    if (!a || !b) return 0;
    uint32_t bits = 0;
    if (a->fullscreen != b->fullscreen) bits |= PSX_VIDEO_LIVE_FULLSCREEN;
    if (a->frame_generation != b->frame_generation) bits |= PSX_VIDEO_LIVE_FRAME_GENERATION;
    if (a->internal_resolution != b->internal_resolution || a->supersample_milli != b->supersample_milli)
        bits |= PSX_VIDEO_LIVE_RESOLUTION;
    return bits;
}

uint32_t psx_host_video_restart_bits(const PsxHostVideoSettings *a, const PsxHostVideoSettings *b) {
    if (!a || !b) return 0;
    uint32_t bits = 0;
    if (a->renderer != b->renderer) bits |= PSX_VIDEO_RESTART_RENDERER;
    if (a->scale != b->scale) bits |= PSX_VIDEO_RESTART_SCALE;
    if (a->render_thread != b->render_thread || a->present_thread != b->present_thread)
        bits |= PSX_VIDEO_RESTART_THREADS;
    return bits;
}

uint32_t psx_host_video_restart_bits_backend(const PsxHostVideoSettings *boot, const PsxHostVideoSettings *wanted,
                                             int live_rescale) {
    if (!boot || !wanted) return 0;
    uint32_t bits = psx_host_video_restart_bits(boot, wanted);
    // Without live rescaling, a resolution change needs a restart. Its bit equals the scale bit,
    // 0x02, so callers cannot tell the two apart.
    if (!live_rescale && (boot->internal_resolution != wanted->internal_resolution ||
                          boot->supersample_milli != wanted->supersample_milli))
        bits |= PSX_VIDEO_RESTART_RESOLUTION;
    return bits;
}

// Returns the full quoted length without the terminator, even when the buffer is null or too
// small, so a first call can measure.
size_t psx_win_cmdline_quote(const char *arg, char *buf, size_t cap) {
    if (!arg) arg = "";
    size_t len = 0;
    auto put = [&](char c) {
        if (buf && cap > 0 && len < cap - 1) buf[len] = c;
        len++;
    };
    // An empty argument must be quoted too, or it would vanish from the line.
    bool plain = arg[0] != '\0' && std::strpbrk(arg, " \t\n\v\"") == nullptr;
    if (plain) {
        for (const char *p = arg; *p; p++) put(*p);
    } else {
        put('"');
        for (const char *p = arg;;) {
            size_t backslashes = 0;
            while (*p == '\\') {
                backslashes++;
                p++;
            }
            if (*p == '\0') {
                // Trailing backslashes are doubled so that the closing quote is not escaped.
                for (size_t i = 0; i < backslashes * 2; i++) put('\\');
                break;
            }
            if (*p == '"') {
                // Doubles the run and adds one to escape the quote: one backslash before a quote
                // becomes three.
                for (size_t i = 0; i < backslashes * 2 + 1; i++) put('\\');
            } else {
                for (size_t i = 0; i < backslashes; i++) put('\\');
            }
            put(*p++);
        }
        put('"');
    }
    if (buf && cap > 0) buf[len < cap - 1 ? len : cap - 1] = '\0';
    return len;
}

// The caller frees the result with free; null means the allocation failed.
char *psx_win_cmdline_join(int argc, char **argv) {
    if (argc <= 0 || !argv) {
        char *empty = static_cast<char *>(std::malloc(1));
        if (empty) empty[0] = '\0';
        return empty;
    }
    size_t total = 1;
    // Each argument gets one byte for a separator: "a" and "b c" reserve 1 + 2 + 6 = 9 bytes and
    // use 8.
    for (int i = 0; i < argc; i++) total += psx_win_cmdline_quote(argv[i], nullptr, 0) + 1;
    char *line = static_cast<char *>(std::malloc(total));
    if (!line) return nullptr;
    size_t at = 0;
    for (int i = 0; i < argc; i++) {
        // The space overwrites the terminator the previous quoting call left.
        if (i) line[at++] = ' ';
        at += psx_win_cmdline_quote(argv[i], line + at, total - at);
    }
    line[at] = '\0';
    return line;
}

void psx_relaunch_set_before_hook(void (*hook)(void)) { s_hooks.before_relaunch = hook; }

void psx_relaunch_self(int argc, char **argv) {
    if (!argv || argc <= 0) return;
    // execv replaces the image without running exit handlers, so what they
    // would save is saved here first.
    if (s_hooks.before_relaunch) s_hooks.before_relaunch();
    // Buffered stdio output would be lost with the old image.
    std::fflush(nullptr);
    ::execv("/proc/self/exe", argv);
}

} // extern "C"
