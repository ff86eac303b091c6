// The on-screen display. State is file-static; the text image is rebuilt
// only when one of its parts changed, and a part that disappears leaves
// s_needs_clear set until a frame without it has been presented.
#include "savestate/host_osd.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "platform/sdl_seam.h"
#include "savestate/host_menus.h"
#include "savestate/overlay_font.h"
#include "savestate/rewind.h"

namespace {

constexpr int kDefaultMs = 2000;
constexpr uint32_t kBackground = 0xFF202020u, kWhite = 0xFFFFFFFFu, kFrame = 0xFFE0E0E0u;
constexpr int kTextCut = 194, kLinesShown = 3, kLineChars = 64;

char s_msg[HOST_OSD_TEXT_MAX];
int s_active;
uint32_t s_expire_ms;
char s_status_msg[HOST_OSD_TEXT_MAX];
int s_status_active;
// A diagnostic line keeps one character more than a toast: the drawing
// cuts lines at 64.
constexpr size_t kDiagChars = 64;
char s_diagnostic_msg[2][kDiagChars + 1];
int s_diagnostic_active;
int s_vol_pct, s_vol_active;
uint32_t s_vol_expire_ms;
int s_volume = 100;
int s_img_dirty = 1, s_status_dirty = 1, s_diagnostic_dirty = 1, s_vol_dirty = 1;
int s_needs_clear;
uint32_t s_img[HOST_OSD_IMG_MAX_W * HOST_OSD_IMG_MAX_H];
int s_img_w, s_img_h;
uint32_t s_vol_img[HOST_OSD_VOLUME_W * HOST_OSD_VOLUME_H];
int s_vol_w, s_vol_h;

uint32_t sdl_now() { return static_cast<uint32_t>(qv_sdl_get_ticks()); }
uint32_t (*s_now)() = sdl_now;

// Signed difference: still shown while now is before the expiry, across
// the wrap of the 32-bit millisecond counter.
bool expired(uint32_t expiry) { return static_cast<int32_t>(s_now() - expiry) >= 0; }

template <size_t N> void copy_text(char (&dst)[N], const char *src) { std::snprintf(dst, N, "%s", src ? src : ""); }

int clamp_pct(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

void expire_toast() {
    if (s_active && expired(s_expire_ms)) {
        s_active = 0;
        s_msg[0] = '\0';
        s_needs_clear = 1;
        s_img_dirty = 1;
    }
}

// The bar ends on its own clock, whatever text is shown beside it (the
// FPS readout's lines stay up for as long as the readout is on).
void expire_volume() {
    if (s_vol_active && expired(s_vol_expire_ms)) {
        s_vol_active = 0;
        s_needs_clear = 1;
    }
}

bool text_shown() { return s_active || s_status_active || s_diagnostic_active; }

// Columns of text a line may take: as many as the window's width holds
// beside the margins (64 until a presenter says how wide it is).
int s_columns = kLineChars;

// The glyphs of the UTF-8 character at p (p moves past it): printable
// ASCII as it is, the dashes, quotes and ellipsis the system's messages
// use in their ASCII forms, and one "?" for any other character.
const char *osd_glyphs(const char *&p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
        static char one[128][2];
        p++;
        const unsigned char g = c < 32 || c > 126 ? '?' : c;
        one[g][0] = static_cast<char>(g);
        return one[g];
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
    const char *first = s_active ? s_msg : s_status_active ? s_status_msg : "";
    const char *l1 = s_diagnostic_msg[0], *l2 = s_diagnostic_msg[1];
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
        while (len > s_columns && lines < kLinesShown) {
            wrapped = true;
            int cut = s_columns;
            for (int k = s_columns; k > s_columns / 2; k--)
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
    s_img_w = 16 * longest + 8;
    s_img_h = 16 * lines + 8;
    for (int i = 0; i < s_img_w * s_img_h; i++) s_img[i] = kBackground;
    for (int l = 0; l < lines; l++)
        for (int col = 0; col < shown[l].len; col++) {
            const unsigned char c = static_cast<unsigned char>(glyphs[shown[l].at + col]);
            overlay_font_draw_glyph(s_img, s_img_w, s_img_h, 16 * col + 4, 16 * l + 4, overlay_font8x8_glyph(c), kWhite,
                                    2);
        }
    s_img_dirty = s_status_dirty = s_diagnostic_dirty = 0;
}

void build_volume_image() {
    s_vol_w = HOST_OSD_VOLUME_W;
    s_vol_h = HOST_OSD_VOLUME_H;
    const int level = (s_vol_pct * 232 + 50) / 100;
    for (int y = 0; y < s_vol_h; y++)
        for (int x = 0; x < s_vol_w; x++) {
            const bool frame = x < 4 || x >= s_vol_w - 4 || y < 4 || y >= s_vol_h - 4;
            const bool fill = !frame && y >= 236 - level;
            s_vol_img[y * s_vol_w + x] = frame ? kFrame : fill ? kWhite : kBackground;
        }
    s_vol_dirty = 0;
}

// One cached streaming texture per overlay, all of one renderer.
enum { kTexText, kTexVolume, kTexRewind, kTexMenu, kTexCount };
struct CachedTexture {
    QvSdlTexture *tex;
    int w, h;
};
CachedTexture s_tex[kTexCount];
QvSdlRenderer *s_tex_renderer;

// Another renderer: the old textures belong to the old one, which frees
// them itself when it goes, so they are forgotten, not destroyed here.
void key_cache_on(QvSdlRenderer *renderer) {
    if (renderer == s_tex_renderer) return;
    for (CachedTexture &t : s_tex) t = CachedTexture{};
    s_tex_renderer = renderer;
}

void draw_image(QvSdlRenderer *r, int slot, const uint32_t *px, int w, int h, QvSdlFRect dst) {
    if (!px || w <= 0 || h <= 0) return;
    CachedTexture &t = s_tex[slot];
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
    copy_text(s_msg, text);
    s_active = 1;
    s_expire_ms = s_now() + static_cast<uint32_t>(ms <= 0 ? kDefaultMs : ms);
    s_needs_clear = 0;
    s_img_dirty = 1;
}

void host_osd_set_status(const char *text) {
    if (text && *text) {
        copy_text(s_status_msg, text);
        s_status_active = 1;
    } else {
        if (s_status_active) s_needs_clear = 1;
        s_status_active = 0;
        s_status_msg[0] = '\0';
    }
    s_status_dirty = 1;
}

void host_osd_set_diagnostics(const char *line1, const char *line2) {
    char a[kDiagChars + 1], b[kDiagChars + 1];
    copy_text(a, line1);
    copy_text(b, line2);
    if (!std::strcmp(a, s_diagnostic_msg[0]) && !std::strcmp(b, s_diagnostic_msg[1])) return;
    std::memcpy(s_diagnostic_msg[0], a, sizeof a);
    std::memcpy(s_diagnostic_msg[1], b, sizeof b);
    const int active = (*a || *b) ? 1 : 0;
    if (s_diagnostic_active && !active) s_needs_clear = 1;
    s_diagnostic_active = active;
    s_diagnostic_dirty = 1;
}

void host_osd_set_view_size(int width, int height) {
    if (width <= 0 || height <= 0) return;
    const int scale = height < 480 ? 1 : height > 4319 ? 8 : height / 480;
    // An 8-pixel margin each side and the box's 4-pixel border.
    int columns = (width / scale - 16 - 8) / 16;
    columns = columns < 8 ? 8 : columns > kLineChars ? kLineChars : columns;
    if (columns == s_columns) return;
    s_columns = columns;
    s_img_dirty = 1;
}

void host_osd_show_volume(int percent, int ms) {
    s_vol_pct = clamp_pct(percent);
    s_vol_active = 1;
    s_vol_expire_ms = s_now() + static_cast<uint32_t>(ms <= 0 ? kDefaultMs : ms);
    s_vol_dirty = 1;
}

int host_volume_get(void) { return s_volume; }
void host_volume_set(int volume) { s_volume = clamp_pct(volume); }
int host_volume_adjust(int delta) {
    s_volume = clamp_pct(s_volume + delta);
    host_osd_show_volume(s_volume, kDefaultMs);
    return s_volume;
}

int host_osd_needs_present(void) {
    if (psx_rewind_needs_present() || psx_savestate_menu_needs_present()) return 1;
    expire_toast();
    expire_volume();
    if (text_shown() || s_vol_active) return 1;
    return s_needs_clear;
}

int host_osd_image(const uint32_t **pixels, int *width, int *height) {
    expire_toast();
    const bool shown = text_shown();
    if (shown && (s_img_dirty || s_status_dirty || s_diagnostic_dirty)) build_text_image();
    if (pixels) *pixels = shown ? s_img : nullptr;
    if (width) *width = shown ? s_img_w : 0;
    if (height) *height = shown ? s_img_h : 0;
    return shown ? 1 : 0;
}

int host_osd_volume_image(const uint32_t **pixels, int *width, int *height) {
    expire_volume();
    const bool shown = s_vol_active != 0;
    if (shown && s_vol_dirty) build_volume_image();
    if (pixels) *pixels = shown ? s_vol_img : nullptr;
    if (width) *width = shown ? s_vol_w : 0;
    if (height) *height = shown ? s_vol_h : 0;
    return shown ? 1 : 0;
}

void host_osd_present_done(void) {
    if (!text_shown() && !s_vol_active) s_needs_clear = 0;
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
    if (!text && !volume) s_needs_clear = 0;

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
    for (CachedTexture &t : s_tex) {
        qv_sdl_destroy_texture(t.tex);
        t = CachedTexture{};
    }
    s_tex_renderer = nullptr;
}

void host_osd_set_clock_for_tests(uint32_t (*now_ms)(void)) { s_now = now_ms ? now_ms : sdl_now; }

void host_osd_reset_for_tests(void) {
    s_msg[0] = s_status_msg[0] = s_diagnostic_msg[0][0] = s_diagnostic_msg[1][0] = '\0';
    s_active = s_status_active = s_diagnostic_active = s_vol_active = s_vol_pct = 0;
    s_expire_ms = s_vol_expire_ms = 0;
    s_volume = 100;
    s_img_dirty = s_status_dirty = s_diagnostic_dirty = s_vol_dirty = 1;
    s_needs_clear = 0;
    s_img_w = s_img_h = s_vol_w = s_vol_h = 0;
    s_columns = kLineChars;
    host_osd_release_sdl();
}

} // extern "C"
