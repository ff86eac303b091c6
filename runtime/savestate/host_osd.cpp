// The on-screen display. State is one file-static record; the text image is
// rebuilt only when one of its parts changed, and a part that disappears
// leaves needs_clear set until a frame without it has been presented.
#include "savestate/host_osd.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/sdl_seam.h"
#include "savestate/host_menus.h"
#include "savestate/overlay_font.h"
#include "savestate/rewind.h"

namespace {

constexpr int kDefaultMs = 2000;
constexpr uint32_t kBackground = 0xFF202020u, kWhite = 0xFFFFFFFFu, kFrame = 0xFFE0E0E0u;
constexpr int kTextCut = 194, kLinesShown = 3, kLineChars = 64;

// A diagnostic line keeps one character more than a toast: the drawing
// cuts lines at 64.
constexpr size_t kDiagChars = 64;

uint32_t sdl_now() { return static_cast<uint32_t>(qv_sdl_get_ticks()); }

// One cached streaming texture per overlay, all of one renderer.
enum { kTexText, kTexVolume, kTexRewind, kTexMenu, kTexCount };
struct CachedTexture {
    QvSdlTexture *tex;
    int w, h;
};

// The display's state: the toast, the status and diagnostic lines, the
// volume bar, the images built from them and the textures they were drawn
// with. The images are allocated at their first build, at their largest
// size, so the pixels handed out stay where they are.
struct OsdState {
    char msg[HOST_OSD_TEXT_MAX] = {};
    int active = 0;
    uint32_t expire_ms = 0;
    char status_msg[HOST_OSD_TEXT_MAX] = {};
    int status_active = 0;
    char diagnostic_msg[2][kDiagChars + 1] = {};
    int diagnostic_active = 0;
    int vol_pct = 0, vol_active = 0;
    uint32_t vol_expire_ms = 0;
    int volume = 100;
    int img_dirty = 1, status_dirty = 1, diagnostic_dirty = 1, vol_dirty = 1;
    int needs_clear = 0;
    // Columns of text a line may take: as many as the window's width
    // holds beside the margins (64 until a presenter says how wide it is).
    int columns = kLineChars;
    std::vector<uint32_t> img;
    int img_w = 0, img_h = 0;
    std::vector<uint32_t> vol_img;
    int vol_w = 0, vol_h = 0;
    CachedTexture tex[kTexCount] = {};
    QvSdlRenderer *tex_renderer = nullptr;
    // The clock (tests set their own; the reset keeps it).
    uint32_t (*now)() = sdl_now;
};
OsdState s_osd;


// Signed difference: still shown while now is before the expiry, across
// the wrap of the 32-bit millisecond counter.
bool expired(uint32_t expiry) { return static_cast<int32_t>(s_osd.now() - expiry) >= 0; }

template <size_t N> void copy_text(char (&dst)[N], const char *src) { std::snprintf(dst, N, "%s", src ? src : ""); }

int clamp_pct(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

void expire_toast() {
    if (s_osd.active && expired(s_osd.expire_ms)) {
        s_osd.active = 0;
        s_osd.msg[0] = '\0';
        s_osd.needs_clear = 1;
        s_osd.img_dirty = 1;
    }
}

// The bar ends on its own clock, whatever text is shown beside it (the
// FPS readout's lines stay up for as long as the readout is on).
void expire_volume() {
    if (s_osd.vol_active && expired(s_osd.vol_expire_ms)) {
        s_osd.vol_active = 0;
        s_osd.needs_clear = 1;
    }
}

bool text_shown() { return s_osd.active || s_osd.status_active || s_osd.diagnostic_active; }

// Each ASCII character as a string of its own.
constexpr std::array<std::array<char, 2>, 128> kAsciiGlyphs = [] {
    std::array<std::array<char, 2>, 128> t{};
    for (int c = 0; c < 128; c++) t[c][0] = static_cast<char>(c);
    return t;
}();

// The glyphs of the UTF-8 character at p (p moves past it): printable
// ASCII as it is, the dashes, quotes and ellipsis the system's messages
// use in their ASCII forms, and one "?" for any other character.
const char *osd_glyphs(const char *&p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
        p++;
        const unsigned char g = c < 32 || c > 126 ? '?' : c;
        return kAsciiGlyphs[g].data();
    }
    const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t cp = extra == 3 ? c & 0x07u : extra == 2 ? c & 0x0Fu : c & 0x1Fu;
    p++;
    for (int k = 0; k < extra && (static_cast<unsigned char>(*p) & 0xC0u) == 0x80u; k++, p++)
        cp = cp << 6 | (static_cast<unsigned char>(*p) & 0x3Fu);
    switch (extra == 0 ? 0 : cp) {
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2212: return "-";
    case 0x2018: case 0x2019: return "'";
    case 0x201C: case 0x201D: return "\"";
    case 0x2026: return "...";
    case 0x00A0: return " ";
    default: return "?";
    }
}

void build_text_image() {
    const char *first = s_osd.active ? s_osd.msg : s_osd.status_active ? s_osd.status_msg : "";
    const char *l1 = s_osd.diagnostic_msg[0], *l2 = s_osd.diagnostic_msg[1];
    const char *sep1 = "", *sep2 = "";
    if (*first) {
        sep1 = *l1 ? "\n" : "";
        sep2 = *l2 ? "\n" : "";
    } else {
        sep2 = (*l1 && *l2) ? "\n" : "";
    }
    char text[kTextCut + 1];
    std::snprintf(text, sizeof text, "%s%s%s%s%s", first, sep1, l1, sep2, l2);

    // The text as glyphs, then its lines, each wrapped at the columns the
    // window has room for (at a blank where there is one), at most three.
    char glyphs[3 * kTextCut + 1];
    int n = 0;
    for (const char *p = text; *p;) {
        if (*p == '\n') {
            glyphs[n++] = '\n';
            p++;
            continue;
        }
        for (const char *g = osd_glyphs(p); *g; g++) glyphs[n++] = *g;
    }
    struct Span {
        int at, len;
    } shown[kLinesShown];
    int lines = 0;
    for (int at = 0; at <= n && lines < kLinesShown;) {
        int end = at;
        while (end < n && glyphs[end] != '\n') end++;
        int len = end - at;
        bool wrapped = false;
        while (len > s_osd.columns && lines < kLinesShown) {
            wrapped = true;
            int cut = s_osd.columns;
            for (int k = s_osd.columns; k > s_osd.columns / 2; k--)
                if (glyphs[at + k] == ' ') {
                    cut = k;
                    break;
                }
            shown[lines++] = Span{at, cut};
            const int skip = cut + (glyphs[at + cut] == ' ' ? 1 : 0);
            at += skip;
            len -= skip;
        }
        if (lines < kLinesShown && (len > 0 || !wrapped)) shown[lines++] = Span{at, len};
        at = end + 1;
    }
    int longest = 0;
    for (int l = 0; l < lines; l++) longest = std::max(longest, shown[l].len);
    s_osd.img_w = 16 * longest + 8;
    s_osd.img_h = 16 * lines + 8;
    s_osd.img.resize(HOST_OSD_IMG_MAX_W * HOST_OSD_IMG_MAX_H);
    for (int i = 0; i < s_osd.img_w * s_osd.img_h; i++) s_osd.img[i] = kBackground;
    for (int l = 0; l < lines; l++)
        for (int col = 0; col < shown[l].len; col++) {
            const unsigned char c = static_cast<unsigned char>(glyphs[shown[l].at + col]);
            overlay_font_draw_glyph(s_osd.img.data(), s_osd.img_w, s_osd.img_h, 16 * col + 4, 16 * l + 4,
                                    overlay_font8x8_glyph(c), kWhite, 2);
        }
    s_osd.img_dirty = s_osd.status_dirty = s_osd.diagnostic_dirty = 0;
}

void build_volume_image() {
    s_osd.vol_w = HOST_OSD_VOLUME_W;
    s_osd.vol_h = HOST_OSD_VOLUME_H;
    s_osd.vol_img.resize(HOST_OSD_VOLUME_W * HOST_OSD_VOLUME_H);
    const int level = (s_osd.vol_pct * 232 + 50) / 100;
    for (int y = 0; y < s_osd.vol_h; y++)
        for (int x = 0; x < s_osd.vol_w; x++) {
            const bool frame = x < 4 || x >= s_osd.vol_w - 4 || y < 4 || y >= s_osd.vol_h - 4;
            const bool fill = !frame && y >= 236 - level;
            s_osd.vol_img[y * s_osd.vol_w + x] = frame ? kFrame : fill ? kWhite : kBackground;
        }
    s_osd.vol_dirty = 0;
}

// Another renderer: the old textures belong to the old one, which frees
// them itself when it goes, so they are forgotten, not destroyed here.
void key_cache_on(QvSdlRenderer *renderer) {
    if (renderer == s_osd.tex_renderer) return;
    for (CachedTexture &t : s_osd.tex) t = CachedTexture{};
    s_osd.tex_renderer = renderer;
}

void draw_image(QvSdlRenderer *r, int slot, const uint32_t *px, int w, int h, QvSdlFRect dst) {
    if (!px || w <= 0 || h <= 0) return;
    CachedTexture &t = s_osd.tex[slot];
    if (!t.tex || t.w != w || t.h != h) {
        qv_sdl_destroy_texture(t.tex);
        t = CachedTexture{qv_sdl_create_streaming_texture(r, w, h), w, h};
        if (!t.tex) {
            t = CachedTexture{};
            return;
        }
        qv_sdl_set_texture_blend_mode(t.tex, QV_SDL_BLENDMODE_BLEND);
    }
    qv_sdl_update_texture(t.tex, nullptr, px, w * 4);
    if (dst.w <= 0) dst.w = static_cast<float>(w);
    if (dst.h <= 0) dst.h = static_cast<float>(h);
    qv_sdl_render_texture(r, t.tex, nullptr, &dst);
}

} // namespace

extern "C" {

void host_osd_push(const char *text, int ms) {
    if (!text || !*text) return;
    copy_text(s_osd.msg, text);
    s_osd.active = 1;
    s_osd.expire_ms = s_osd.now() + static_cast<uint32_t>(ms <= 0 ? kDefaultMs : ms);
    s_osd.needs_clear = 0;
    s_osd.img_dirty = 1;
}

void host_osd_set_status(const char *text) {
    if (text && *text) {
        copy_text(s_osd.status_msg, text);
        s_osd.status_active = 1;
    } else {
        if (s_osd.status_active) s_osd.needs_clear = 1;
        s_osd.status_active = 0;
        s_osd.status_msg[0] = '\0';
    }
    s_osd.status_dirty = 1;
}

void host_osd_set_diagnostics(const char *line1, const char *line2) {
    char a[kDiagChars + 1], b[kDiagChars + 1];
    copy_text(a, line1);
    copy_text(b, line2);
    if (!std::strcmp(a, s_osd.diagnostic_msg[0]) && !std::strcmp(b, s_osd.diagnostic_msg[1])) return;
    std::memcpy(s_osd.diagnostic_msg[0], a, sizeof a);
    std::memcpy(s_osd.diagnostic_msg[1], b, sizeof b);
    const int active = (*a || *b) ? 1 : 0;
    if (s_osd.diagnostic_active && !active) s_osd.needs_clear = 1;
    s_osd.diagnostic_active = active;
    s_osd.diagnostic_dirty = 1;
}

void host_osd_set_view_size(int width, int height) {
    if (width <= 0 || height <= 0) return;
    const int scale = height < 480 ? 1 : height > 4319 ? 8 : height / 480;
    // An 8-pixel margin each side and the box's 4-pixel border.
    int columns = (width / scale - 16 - 8) / 16;
    columns = columns < 8 ? 8 : columns > kLineChars ? kLineChars : columns;
    if (columns == s_osd.columns) return;
    s_osd.columns = columns;
    s_osd.img_dirty = 1;
}

void host_osd_show_volume(int percent, int ms) {
    s_osd.vol_pct = clamp_pct(percent);
    s_osd.vol_active = 1;
    s_osd.vol_expire_ms = s_osd.now() + static_cast<uint32_t>(ms <= 0 ? kDefaultMs : ms);
    s_osd.vol_dirty = 1;
}

int host_volume_get(void) { return s_osd.volume; }
void host_volume_set(int volume) { s_osd.volume = clamp_pct(volume); }
int host_volume_adjust(int delta) {
    s_osd.volume = clamp_pct(s_osd.volume + delta);
    host_osd_show_volume(s_osd.volume, kDefaultMs);
    return s_osd.volume;
}

int host_osd_needs_present(void) {
    if (psx_rewind_needs_present() || psx_savestate_menu_needs_present()) return 1;
    expire_toast();
    expire_volume();
    if (text_shown() || s_osd.vol_active) return 1;
    return s_osd.needs_clear;
}

int host_osd_image(const uint32_t **pixels, int *width, int *height) {
    expire_toast();
    const bool shown = text_shown();
    if (shown && (s_osd.img_dirty || s_osd.status_dirty || s_osd.diagnostic_dirty)) build_text_image();
    if (pixels) *pixels = shown ? s_osd.img.data() : nullptr;
    if (width) *width = shown ? s_osd.img_w : 0;
    if (height) *height = shown ? s_osd.img_h : 0;
    return shown ? 1 : 0;
}

int host_osd_volume_image(const uint32_t **pixels, int *width, int *height) {
    expire_volume();
    const bool shown = s_osd.vol_active != 0;
    if (shown && s_osd.vol_dirty) build_volume_image();
    if (pixels) *pixels = shown ? s_osd.vol_img.data() : nullptr;
    if (width) *width = shown ? s_osd.vol_w : 0;
    if (height) *height = shown ? s_osd.vol_h : 0;
    return shown ? 1 : 0;
}

void host_osd_present_done(void) {
    if (!text_shown() && !s_osd.vol_active) s_osd.needs_clear = 0;
}

void host_osd_draw_sdl(struct QvSdlRenderer *renderer) {
    if (!renderer) return;
    key_cache_on(renderer);
    int W = 0, H = 0;
    if (!qv_sdl_get_render_logical_presentation(renderer, &W, &H) || W <= 0 || H <= 0) {
        W = H = 0;
        qv_sdl_get_render_output_size(renderer, &W, &H);
        if (W <= 0) W = 640;
        if (H <= 0) H = 480;
    }
    const int scale = H < 480 ? 1 : H > 4319 ? 8 : H / 480;
    const int margin = 8 * scale;
    const float fs = static_cast<float>(scale);
    host_osd_set_view_size(W, H);

    const uint32_t *px = nullptr;
    int w = 0, h = 0;
    const int text = host_osd_image(&px, &w, &h);
    if (text) draw_image(renderer, kTexText, px, w, h, QvSdlFRect{float(margin), float(margin), w * fs, h * fs});
    const int volume = host_osd_volume_image(&px, &w, &h);
    if (volume) {
        const int bw = w * scale, bh = h * scale;
        int x = W - bw - margin, y = (H - bh) / 2;
        if (x < 0) x = margin;
        if (y < 0) y = margin;
        draw_image(renderer, kTexVolume, px, w, h, QvSdlFRect{float(x), float(y), float(bw), float(bh)});
    }
    if (!text && !volume) s_osd.needs_clear = 0;

    if (psx_rewind_overlay_image(&px, &w, &h)) {
        const long product = static_cast<long>(h) * H;
        const int ph = product < 3840 ? h : static_cast<int>(product / 480);
        const int y = H - static_cast<int>(ph * psx_rewind_slide() + 0.5f);
        draw_image(renderer, kTexRewind, px, w, h, QvSdlFRect{0, float(y), float(W), float(ph)});
    }
    if (psx_host_menu_overlay_image(&px, &w, &h))
        draw_image(renderer, kTexMenu, px, w, h, QvSdlFRect{0, 0, float(W), float(H)});
}

void host_osd_release_sdl(void) {
    for (CachedTexture &t : s_osd.tex) {
        qv_sdl_destroy_texture(t.tex);
        t = CachedTexture{};
    }
    s_osd.tex_renderer = nullptr;
}

void host_osd_set_clock_for_tests(uint32_t (*now_ms)(void)) { s_osd.now = now_ms ? now_ms : sdl_now; }

void host_osd_reset_for_tests(void) {
    host_osd_release_sdl();
    // The clock stays: a test sets its own before resetting.
    uint32_t (*const now)() = s_osd.now;
    s_osd = OsdState{};
    s_osd.now = now;
}

} // extern "C"
