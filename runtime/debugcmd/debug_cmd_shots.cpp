// Screenshot, display-ring and present-ring commands: pictures of what the
// system shows (1x, internal resolution, the wide surface, the presented
// frame, the on-screen text, frames the debug rings keep), each published
// at a client name inside the diagnostics folder, and the host's present
// decisions.
#include "debugcmd/debug_handlers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "debugcmd/debug_cmd_args.h"
#include "debugcmd/debug_cmd_out.h"
#include "debugcmd/debug_commands.h"
#include "diag/debug_client_path.h"
#include "diag/debug_fields.h"
#include "diag/debug_hooks.h"
#include "diag/debug_server.h"
#include "diag/present_image_ring.h"
#include "gl/gl_present.h"
#include "gl/gl_render_thread.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "present/present_shot.h"
#include "savestate/host_osd.h"
#include "video/present_telemetry.h"
#include "widescreen/widescreen_diag.h"
#include "widescreen/ws_present.h"

namespace {

// Compared with gr_backend(): OpenGL selects the direct read in handle_screenshot_hires, and
// Vulkan makes handle_present_shot refuse early.
constexpr int kBackendOpenGl = 1, kBackendVulkan = 2;
// How long present_shot waits for a present to take its request.
constexpr int kPresentShotWaitMs = 2000;

// A switched-off display or one without area has no picture; the callers test this before they
// size a buffer from the two sides.
bool display_on(const GpuDisplayInfo &d) { return !d.disabled && d.width > 0 && d.picture_height > 0; }

// A scale of 0 means that the picture has no scale to report, and the field is then left out of
// the reply. The path is escaped since it comes from the client.
void reply_picture(int id, const char *path, int w, int h, int scale = 0) {
    if (scale)
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d,\"scale\":%d}", id,
                              json_escaped(path).c_str(), w, h, scale);
    else
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id,
                              json_escaped(path).c_str(), w, h);
}

// Rows [top, top + rows) of a surface surf_w pixels wide, columns 0..w-1,
// published as RGB.
bool publish_crop(int id, const char *path, const uint32_t *surf, int surf_w, int top, int rows, int w) {
    // The start is moved down by whole surface rows and the stride stays surf_w, so w may be
    // narrower than the surface. The product is formed in size_t to keep large surfaces from
    // overflowing int.
    return publish_argb(id, path, surf + static_cast<size_t>(top) * static_cast<size_t>(surf_w), w, rows,
                        static_cast<size_t>(surf_w), "alloc failed");
}

// Builds the 1x picture pixel by pixel from the current display description. It replies itself on
// every path, so its callers must not send anything after it.
void do_screenshot_file(int id, const char *line) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (!display_on(d)) return debug_server_send_error(id, "display disabled");
    // The sync has to come before the pixel loop, which reads the picture; a 24-bit display goes
    // without it.
    if (!d.depth24) gl_renderer_sync_cpu();
    char path[512];
    if (!client_path(id, line, "path", "psx_screenshot.png", path)) return;
    // The sides are capped at 640 by 512, so the RGB buffer never exceeds 983040 bytes.
    const int w = d.width < 640 ? d.width : 640, h = d.picture_height < 512 ? d.picture_height : 512;
    uint8_t *rgb = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(w) * static_cast<size_t>(h) * 3));
    if (!rgb) return debug_server_send_error(id, "alloc failed");
    uint8_t *o = rgb;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++, o += 3) gpu_display_pixel_rgb(&d, x, y, &o[0], &o[1], &o[2]);
    const bool ok = publish_rgb(id, path, rgb, w, h);
    // The buffer is released before the result is looked at, so success and failure share the one
    // free.
    std::free(rgb);
    if (ok) reply_picture(id, path, w, h);
}

// The wide shot's state: the text of its last failure, and the error the
// last debug_cmd_write_wide_png left ("" when it wrote the file).
struct WideShotState {
    // write_wide returns a pointer to this buffer when the PNG cannot be published, which is why
    // it is static state and not a local. The next failure overwrites the text.
    char err[320] = {};
    const char *png_error = "";
};
WideShotState s_wide;

// The wide composite of the displayed buffer: the netplay local viewport
// when one is set, else the display width plus the native-wide extra,
// from the display's VRAM x, at the internal scale. An empty text on
// success, else the reason.
const char *write_wide(const char *path, int *out_w, int *out_h) {
    const int extra = ws_nw_extra();
    if (extra <= 0) return "native-wide not engaged (extra=0; need a wide game frame)";
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (!display_on(d)) return "display disabled";
    const int s = gr_scale() > 1 ? gr_scale() : 1;
    const int local = gpu_ws_netplay_local_viewport_width();
    // The width is worked out in native pixels and then scaled: a 320-pixel display with 106 extra
    // columns at scale 2 gives (320 + 106) * 2 = 852. A netplay viewport width replaces the whole
    // sum, not just the extra.
    const int want = (local > 0 ? local : d.width + extra) * s;
    // Capacity in pixels, not bytes: 4194304 pixels of four bytes take 16 MiB. The same figure is
    // passed to the dump call as its limit.
    constexpr int kCap = 4194304;
    std::vector<uint32_t> surf;
    // A failed allocation becomes a reason text here, so no exception leaves the command for lack
    // of memory.
    try {
        surf.resize(kCap);
    } catch (...) {
        return "alloc failed";
    }
    int sw = 0, sh = 0;
    if (gr_wide_dump_full(surf.data(), kCap, &sw, &sh, d.x) <= 0 || sw <= 0 || sh <= 0)
        return "no wide surface for displayed buffer";
    // The band starts at the scaled display row and never above row 0. It is then cut at the
    // surface's bottom: with top 480, 480 rows wanted and a surface of 900, 420 rows are left.
    const int top = d.y * s > 0 ? d.y * s : 0;
    int rows = d.picture_height * s;
    if (top + rows > sh) rows = sh - top;
    // The crop cannot be wider than the surface, otherwise each row would run on into the next
    // one.
    const int w = want < sw ? want : sw;
    if (rows <= 0 || w <= 0) return "no wide surface for displayed buffer";
    uint8_t *rgb = argb_to_rgb(surf.data() + static_cast<size_t>(top) * static_cast<size_t>(sw), w, rows,
                               static_cast<size_t>(sw));
    if (!rgb) return "alloc failed";
    const int ok = debug_client_path_publish_png(path, rgb, w, rows, 3, s_wide.err, sizeof s_wide.err);
    std::free(rgb);
    // The output sizes are set only after the file is written, so a caller may use them only when
    // the returned text is empty.
    if (!ok) return s_wide.err;
    *out_w = w;
    *out_h = rows;
    return "";
}

// Wraps write_wide for a client: it syncs the renderer, checks for a compositor and settles the
// file name, then turns the returned reason into an error reply.
void do_wide_shot(int id, const char *line) {
    gl_renderer_sync_cpu();
    if (!gr_wide_supported()) return debug_server_send_error(id, "active backend has no wide compositor");
    char path[512];
    if (!client_path(id, line, "path", "psx_wide.png", path)) return;
    int w = 0, h = 0;
    const char *why = write_wide(path, &w, &h);
    // The reason is never null; an empty text stands for success, so the first character decides.
    if (*why) return debug_server_send_error(id, why);
    reply_picture(id, path, w, h);
}

// The ring counts as started once any slot has a VRAM buffer. This lets the callers tell an unused
// ring from one that merely lacks the wanted frame.
bool ring_started() {
    for (const DebugDispSlot &s : debug_hooks()->frames.disp_ring)
        if (s.vram) return true;
    return false;
}

// The slot of a frame request ("frame", "path"), or null after the error
// reply.
const DebugDispSlot *ring_slot(int id, const char *line, char path[512], int *frame) {
    // The render thread is brought into step before any slot is read, so the checks below and the
    // caller's copy work on settled contents.
    gl_renderer_render_thread_sync("display_ring");
    *frame = json_get_int(line, "frame", -1);
    if (*frame < 0) {
        debug_server_send_error(id, "missing frame");
        return nullptr;
    }
    char probe[4];
    if (!json_get_str(line, "path", probe, sizeof probe)) {
        debug_server_send_error(id, "missing path");
        return nullptr;
    }
    if (!client_path(id, line, "path", "", path)) return nullptr;
    if (!ring_started()) {
        debug_server_send_error(id, "display ring not started");
        return nullptr;
    }
    // Frames that lie a whole ring length apart share a slot, so the index alone proves nothing.
    // The frame number stored in the slot is compared as well, and a frame that has been
    // overwritten is reported as gone.
    const DebugDispSlot &s = debug_hooks()->frames.disp_ring[static_cast<uint32_t>(*frame) % DEBUG_DISP_RING];
    if (!s.valid || !s.vram || s.frame != static_cast<uint32_t>(*frame)) {
        debug_server_send_error(id, "frame not in display ring");
        return nullptr;
    }
    return &s;
}

} // namespace

// Picks the wide composite when the backend can make one and extra columns are in use, else the
// plain 1x picture. handle_screenshot_file and handle_wide_shot skip this choice and force one
// kind.
void handle_screenshot(int id, const char *line) {
    if (gr_wide_supported() && ws_nw_extra() > 0) return do_wide_shot(id, line);
    do_screenshot_file(id, line);
}

void handle_screenshot_file(int id, const char *line) { do_screenshot_file(id, line); }

void handle_wide_shot(int id, const char *line) { do_wide_shot(id, line); }

// The wide shot for callers inside the program: it sends no reply but returns 1 or 0 and leaves
// the reason for debug_cmd_wide_png_error.
int debug_cmd_write_wide_png(const char *name) {
    // Set ahead of the test so that the early return already has its text; the result of
    // write_wide replaces it otherwise.
    s_wide.png_error = "active backend has no wide compositor";
    if (!name || !gr_wide_supported()) return 0;
    int w = 0, h = 0;
    s_wide.png_error = write_wide(name, &w, &h);
    return *s_wide.png_error ? 0 : 1;
}

// The pointer refers to static storage, so it outlives the call, but the text behind it can change
// with the next wide shot.
const char *debug_cmd_wide_png_error(void) { return s_wide.png_error; }

// Tries up to three readers in turn: the direct OpenGL read when the scale is above 1, then the
// renderer's scaled read, then the 1x read. The reply carries the scale that was really used.
void handle_screenshot_hires(int id, const char *line) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (!display_on(d)) return debug_server_send_error(id, "display disabled");
    if (d.depth24) return debug_server_send_error(id, "24bpp scanout (unsupported)");
    char path[512];
    if (!client_path(id, line, "path", "psx_screenshot_hires.png", path)) return;
    // Not const, because the fall back to the 1x read sets it to 1, and the publish and the reply
    // below depend on the new value.
    int s = gr_scale() > 1 ? gr_scale() : 1;
    const int w = d.width < 640 ? d.width : 640, h = d.picture_height < 512 ? d.picture_height : 512;
    std::vector<uint32_t> px;
    try {
        // Sized for the scaled picture, which also covers the 1x one. A 320 by 240 display at
        // scale 2 takes 307200 pixels, of which the fallback uses the first 76800.
        px.assign(static_cast<size_t>(w) * s * static_cast<size_t>(h) * s, 0);
    } catch (...) {
        return debug_server_send_error(id, "alloc failed");
    }
    const int tw = w * s, th = h * s;
    bool got = false;
    if (s > 1 && gr_backend() == kBackendOpenGl) {
        int ow = 0, oh = 0;
        // A direct read counts only if it has exactly the expected size; with any other width the
        // rows would be taken apart at the wrong places.
        got = gl_renderer_read_display_hires(d.x, d.y, w, h, px.data(), static_cast<int>(px.size()), &ow, &oh) > 0 &&
              ow == tw && oh == th;
    }
    // The pitch is given in bytes, hence the factor 4. A reader that delivers fewer pixels than
    // the full picture is treated as having failed.
    if (!got) got = gr_render_display_hires(px.data(), tw * 4, d.x, d.y, w, h) >= tw * th;
    if (!got) {
        s = 1;
        if (gr_render_display(px.data(), w * 4, d.x, d.y, w, h) < w * h)
            return debug_server_send_error(id, "no display surface");
    }
    // The readers hand back 5-bit channels in different 8-bit forms (the
    // OpenGL surfaces as c << 3, the 1x read widened): each channel is
    // taken back to its 5 bits and widened one way, so full intensity is
    // 255 at every scale and one picture has the same colours at each.
    for (uint32_t &p : px) {
        // One mask handles three channels at once: it drops the bits that the shift moves in from
        // the neighbouring channel. 0xF8 becomes 0x1F and then 0xF8 | 0x07 = 0xFF; 0x80 and 0x84
        // both become 0x10 and end as 0x84.
        const uint32_t c5 = (p >> 3) & 0x1F1F1Fu;
        p = 0xFF000000u | c5 << 3 | (c5 >> 2 & 0x070707u);
    }
    if (publish_crop(id, path, px.data(), w * s, 0, h * s, w * s)) reply_picture(id, path, w * s, h * s, s);
}

// Publishes the display's rows at the full width of the wide surface, where write_wide crops the
// columns. A client may choose another surface with base_x; the display's own x is the default.
void handle_screenshot_wide_hires(int id, const char *line) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    // The display width is not tested, since it plays no part here: the picture's width comes from
    // the surface.
    if (d.disabled || d.picture_height <= 0) return debug_server_send_error(id, "display disabled");
    char path[512];
    if (!client_path(id, line, "path", "psx_screenshot_wide_hires.png", path)) return;
    const int base_x = json_get_int(line, "base_x", d.x);
    // Held in 64 bits so that the size product below is computed without int overflow.
    const int64_t s = gr_scale() > 1 ? gr_scale() : 1;
    const int64_t want = s * s * (int64_t{d.picture_height} + d.y) * ws_nw_present_width();
    // The capacity is at least 67108864 pixels, or 256 MiB. A larger need is followed up to
    // 268435455 pixels, a count that still fits the int passed on; beyond that the base capacity
    // is used.
    const int64_t cap = want >= 67108865 && want <= 268435455 ? want : 67108864;
    std::vector<uint32_t> surf;
    try {
        surf.resize(static_cast<size_t>(cap));
    } catch (...) {
        return debug_server_send_error(id, "alloc failed");
    }
    int sw = 0, sh = 0;
    if (gr_wide_dump_full(surf.data(), static_cast<int>(cap), &sw, &sh, base_x) <= 0 || sw <= 0 || sh <= 0)
        return debug_server_send_error(id, "no wide surface (native-wide not engaged?)");
    const int top = s * d.y > 0 ? static_cast<int>(s * d.y) : 0;
    int rows = static_cast<int>(s * d.picture_height);
    // Rows past the end of the surface are cut off. If the display starts below it the count drops
    // to zero or less, and the next line answers with an error.
    if (top + rows > sh) rows = sh - top;
    if (rows <= 0) return debug_server_send_error(id, "display band outside the surface");
    if (publish_crop(id, path, surf.data(), sw, top, rows, sw)) reply_picture(id, path, sw, rows, static_cast<int>(s));
}

// Stages a request for the next present and then waits for it on a separate thread, so the command
// itself returns at once. Each path after the hold must end in debug_server_write_done, or the
// client would never be answered.
void handle_present_shot(int id, const char *line) {
    static const char kUnavailable[] =
        "present_shot unavailable (headless, or the Vulkan backend which has no present readback)";
    // The path is sized as the shot keeps it, so a name too long for that
    // is refused as too long rather than answered as unavailable.
    char name[512], path[PRESENT_SHOT_PATH_MAX], err[320];
    if (!client_path(id, line, "path", "psx_present_shot.png", name)) return;
    if (gr_backend() == kBackendVulkan) return debug_server_send_error(id, kUnavailable);
    if (!debug_client_path_resolve(name, 0, path, sizeof path, err, sizeof err))
        return debug_server_send_error(id, err);
    // Read before the request is staged, so the reply carries the count as it stood before this
    // shot. handle_present_shot_seq reports the same counter.
    const uint32_t seq = present_shot_seq();
    const int ticket = psx_video_telemetry_capture(path);
    if (!ticket) return debug_server_send_error(id, kUnavailable);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"written\":true,\"seq\":%u}",
                          id, json_escaped(name).c_str(), seq);
    // The reply goes out once the next present has written the file. A
    // still picture may not be presented again: after the wait the request
    // is withdrawn and the reply says nothing was written, so a client
    // never waits for a file that will not come.
    const uint64_t token = debug_server_hold_reply();
    // The thread is detached and outlives this function, so it gets its own copy of the name
    // instead of a pointer into the local buffer.
    std::string shown = name;
    try {
        std::thread([token, ticket, shown] {
            int r = -1;
            // A result of -1 means still pending. The loop asks every 10 ms, about 200 times for
            // the 2000 ms limit, and stops at the first other value.
            for (int waited = 0; waited < kPresentShotWaitMs && (r = present_shot_result(ticket)) == -1; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // A withdrawal succeeds only while no presenter has taken the request. If it fails, r
            // stays -1 and the loop below waits for the write that is under way.
            if (r == -1 && present_shot_withdraw(ticket)) r = -2;
            while (r == -1) { // taken by a presenter: its write ends soon
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                r = present_shot_result(ticket);
            }
            // An empty text reports success, and it stays empty only for a result of 1.
            char why[640] = "";
            if (r == -2)
                std::snprintf(why, sizeof why,
                              "no frame was presented within %d ms (a still picture is not presented again): %s "
                              "was not written and the request is withdrawn",
                              kPresentShotWaitMs, shown.c_str());
            else if (r != 1)
                std::snprintf(why, sizeof why, "the presented frame could not be written to %s", shown.c_str());
            debug_server_write_done(token, why);
        }).detach();
    } catch (...) {
        // Reached when the thread cannot be started. The request is taken back and the held reply
        // is finished here, as no waiter exists to do either.
        present_shot_withdraw(ticket);
        debug_server_write_done(token, "cannot start the present-shot wait");
    }
}

void handle_present_shot_seq(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%u,\"wrote\":%u}", id, present_shot_seq(),
                          present_shot_ok() ? 1u : 0u);
}

void handle_host_osd_shot(int id, const char *line) {
    char probe[4];
    if (!json_get_str(line, "path", probe, sizeof probe)) return debug_server_send_error(id, "need path");
    char path[512];
    if (!client_path(id, line, "path", "", path)) return;
    // The image belongs to the on-screen text code; it is only read here and not freed.
    const uint32_t *px = nullptr;
    int w = 0, h = 0;
    if (!host_osd_image(&px, &w, &h) || !px || w <= 0 || h <= 0)
        return debug_server_send_error(id, "no host OSD text image");
    if (publish_argb(id, path, px, w, h, static_cast<size_t>(w), "alloc failed"))
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, w, h);
}

void handle_display_ring_stats(int id, const char *) {
    gl_renderer_render_thread_sync("display_ring");
    // The valid count also marks the first hit: while it is 0, the slot sets both oldest and
    // newest whatever its frame. With nothing stored all three stay 0.
    uint32_t valid = 0, oldest = 0, newest = 0;
    if (ring_started())
        for (const DebugDispSlot &s : debug_hooks()->frames.disp_ring) {
            if (!s.valid || !s.vram) continue;
            if (!valid || s.frame < oldest) oldest = s.frame;
            if (!valid || s.frame > newest) newest = s.frame;
            valid++;
        }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capacity\":%u,\"valid\":%u,\"oldest_frame\":%u,"
                          "\"newest_frame\":%u}",
                          id, DEBUG_DISP_RING, valid, oldest, newest);
}

// Draws the picture from the VRAM copy and display description kept in the slot, so it shows the
// frame as it was stored and not the live display.
void handle_display_ring_get(int id, const char *line) {
    char path[512];
    int frame = 0;
    const DebugDispSlot *s = ring_slot(id, line, path, &frame);
    if (!s) return;
    GpuDisplayInfo d{};
    // The slot keeps the description as raw contents. They are copied into a typed object, so
    // whatever fills info must use this same GpuDisplayInfo layout.
    std::memcpy(&d, s->info, sizeof d);
    const int w = d.width < 640 ? d.width : 640, h = d.picture_height < 512 ? d.picture_height : 512;
    if (w <= 0 || h <= 0) return debug_server_send_error(id, "frame not in display ring");
    uint8_t *rgb = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(w) * static_cast<size_t>(h) * 3));
    if (!rgb) return debug_server_send_error(id, "alloc failed");
    uint8_t *o = rgb;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++, o += 3) gpu_display_pixel_rgb_in(s->vram, &d, x, y, &o[0], &o[1], &o[2]);
    const bool ok = publish_rgb(id, path, rgb, w, h);
    std::free(rgb);
    if (ok)
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"width\":%d,\"height\":%d,"
                              "\"depth24\":%d}",
                              id, frame, json_escaped(path).c_str(), w, h, d.depth24 ? 1 : 0);
}

void handle_display_ring_aux(int id, const char *line) {
    char path[512];
    int frame = 0;
    const DebugDispSlot *s = ring_slot(id, line, path, &frame);
    if (!s) return;
    constexpr size_t kWords = size_t{GPU_VRAM_WIDTH} * GPU_VRAM_HEIGHT;
    std::vector<uint8_t> bytes(kWords * 2);
    // Each word is written low byte first by shifts, so the file is the same on any host: 0x7C1F
    // becomes the bytes 1F 7C.
    for (size_t i = 0; i < kWords; i++) {
        bytes[2 * i] = static_cast<uint8_t>(s->vram[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(s->vram[i] >> 8);
    }
    char err[320];
    if (!debug_client_path_publish(path, bytes.data(), bytes.size(), err, sizeof err))
        return debug_server_send_error(id, err);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"vram_words\":%zu}", id, frame,
                          json_escaped(path).c_str(), kWords);
}

void handle_present_ring(int id, const char *line) {
    // Asks for 300 records by default; the clamp keeps the count at 1 or more and within what the
    // ring can hold.
    const int n = clamp_int(json_get_int(line, "n", 300), 1, PRESENT_RING_SIZE);
    const uint64_t total = present_ring_total();
    std::string s;
    appendf(s, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, static_cast<unsigned long long>(total));
    const size_t head = s.size();
    bool first = true;
    // Walks the last n sequence numbers, oldest first: with a total of 1000 and n of 300 that is
    // 700 to 999. The test avoids an unsigned wrap when fewer than n exist.
    for (uint64_t q = total > static_cast<uint64_t>(n) ? total - static_cast<uint64_t>(n) : 0; q < total; q++) {
        // Limits the size of the event text, to 300 * 128 - 32 = 38368 bytes for the default
        // count. The test runs before a record is added, so the last one may pass the limit.
        if (s.size() - head >= static_cast<size_t>(n) * 128 - 32) break;
        PresentRingRecord r{};
        // A record that can no longer be read is skipped. Each entry starts with its sequence
        // number, so a client can see the gap.
        if (!present_ring_get(q, &r)) continue;
        // Held at the largest signed value because the field is printed with %d; a bigger count
        // would otherwise appear negative.
        const int32_t since = r.frames_since_tag > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(r.frames_since_tag);
        // The entries are arrays without names, so clients depend on the order and the ninth place
        // must keep its constant 0. prev_counts holds two 16-bit numbers: 0x00020005 is printed as
        // 5,2.
        appendf(s, "%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,0,%d,%u,%u,%u,%u]", first ? "" : ",",
                static_cast<unsigned long long>(q), r.frame, r.kind <= 3 ? present_ring_kind_name(r.kind) : "?",
                r.presented_width, r.display_width, r.rows, r.ws_game_mode, r.ws_native43, since, r.native_wide_extra,
                r.prev_counts & 0xFFFFu, r.prev_counts >> 16, r.backdrop_active);
        first = false;
    }
    s += "]}";
    debug_server_send_line(s.c_str());
}

void handle_present_image_ring_stats(int id, const char *) {
    gl_renderer_render_thread_sync("present_image_ring");
    uint32_t lo = 0, hi = 0, count = 0, slo = 0, shi = 0;
    present_image_ring_span(&lo, &hi, &count);
    present_image_ring_sequence_span(&slo, &shi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"oldest\":%u,\"newest\":%u,\"count\":%u,\"oldest_sequence\":%u,"
                          "\"newest_sequence\":%u,\"frozen\":%d,\"capacity\":%d,\"height\":%d}",
                          id, lo, hi, count, slo, shi, present_image_ring_frozen(), PRESENT_IMAGE_RING_SLOTS,
                          PRESENT_IMAGE_RING_HEIGHT);
}

// Finds an image by frame or by sequence; when both are given the sequence wins.
void handle_present_image_ring_get(int id, const char *line) {
    gl_renderer_render_thread_sync("present_image_ring");
    int frame = json_get_int(line, "frame", -1);
    const int sequence = json_get_int(line, "sequence", -1);
    char probe[4];
    if ((frame < 0 && sequence < 0) || !json_get_str(line, "path", probe, sizeof probe))
        return debug_server_send_error(id, "need frame or sequence and path");
    char path[512];
    if (!client_path(id, line, "path", "", path)) return;
    uint8_t *rgb = nullptr;
    int w = 0, h = 0;
    uint32_t tag = 0;
    int got = 0;
    if (sequence >= 0) {
        got = present_image_ring_get_sequence_rgb(static_cast<uint32_t>(sequence), &rgb, &w, &h, &tag);
        // After a lookup by sequence, frame takes the tag that came with the image, so the reply
        // names the frame that was found and not the one in the request.
        frame = static_cast<int>(tag);
    } else {
        got = present_image_ring_get_rgb(static_cast<uint32_t>(frame), &rgb, &w, &h);
    }
    if (!got || !rgb) {
        // The image buffer is this handler's to free on every path. free accepts null, so a lookup
        // that allocated nothing needs no separate case.
        std::free(rgb);
        return debug_server_send_error(id, "image not in presented-image ring");
    }
    char err[320];
    const int ok = debug_client_path_publish_png(path, rgb, w, h, 3, err, sizeof err);
    std::free(rgb);
    if (!ok) return debug_server_send_error(id, "png write failed");
    // The sequence is reported as -1 when the lookup went by frame.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"sequence\":%d,\"width\":%d,\"height\":%d}", id, frame,
                          sequence >= 0 ? sequence : -1, w, h);
}
