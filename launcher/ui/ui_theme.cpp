/*
 * Builds the launcher's fonts and ImGui style from a theme and draws the widgets its screens
 * share. One file-static record holds the current theme, so set_current_theme has to run before
 * the widgets that paint in theme colours. A font rebuild goes through apply_scale, which refills
 * the atlas, replaces the renderer's texture if one existed and ends with apply_style. Content
 * containers work over two frames: the closing call measures the height that the next opening call
 * uses. Links pass url_openable before they reach the opener, while open_url goes straight to it.
 */
#include "launcher/ui/ui_theme.h"

#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <unordered_map>

#include "launcher/launcher_util.h"
#include "launcher/ui/ui_emoji.h"
#include "launcher/ui/ui_items.h"
#include "platform/sdl_seam.h"

namespace ui {

namespace {

// Turns the platform call's int into the bool that UrlOpener needs. It is the starting opener and
// the one set_url_opener falls back to.
bool open_with_desktop(const char *url) { return qv_sdl_open_url(url) != 0; }

// The interface's shared state: the theme in use, the asset folder a test
// put in place of the program's, whether the missing emoji font was
// reported, the content containers' heights at the last frame with the
// ones open now, the URL opener, the font files already reported missing
// and the item a delayed tooltip waits on with when the wait began.
struct ThemeState {
    const LauncherTheme *theme = nullptr;
    bool base_overridden = false;
    std::string base_override;
    bool emoji_logged = false;
    std::unordered_map<ImGuiID, float> content_heights;
    std::vector<ImGuiID> content_stack;
    UrlOpener opener = open_with_desktop;
    std::set<std::string> fonts_reported;
    ImGuiID tooltip_item = 0;
    double tooltip_since = 0.0;
};
ThemeState s_theme;

// Works on its own copy, so the caller's string keeps its backslashes.
std::string slashes(std::string s) {
    for (char &c : s)
        if (c == '\\') c = '/';
    return s;
}

// Plain ASCII ranges, independent of the locale; asset() uses it to recognise a drive letter.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A font file is read whole into memory the atlas owns; null (with one
// line per path and process) when it is missing or unreadable.
void *read_font(const char *path, int *size) {
    *size = 0;
    // A null or empty path leaves before the report below, so a font the caller did not name
    // prints nothing.
    if (!path || !*path) return nullptr;
    std::FILE *f = launcher_util::readable_file(path) ? std::fopen(path, "rb") : nullptr;
    // The size stays -1 when the file does not open or the seek fails, and ftell gives -1 on
    // failure too. The one test n > 0 below therefore covers those cases and the empty file.
    long n = -1;
    if (f && std::fseek(f, 0, SEEK_END) == 0) n = std::ftell(f);
    void *data = nullptr;
    if (f && n > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
        // The atlas frees its font data with ImGui's own allocator, so the buffer has to come from
        // MemAlloc and not from new or malloc.
        data = ImGui::MemAlloc(size_t(n));
        // A short read gives the buffer back and falls through to the common report instead of
        // returning early with the file still open.
        if (std::fread(data, 1, size_t(n), f) != size_t(n)) ImGui::MemFree(data), data = nullptr;
    }
    if (f) std::fclose(f);
    // Bytes the rasteriser cannot open are dropped before they reach the atlas, so a damaged file
    // counts as a missing font and the other fonts still build.
    if (data && !font_data_usable(data, size_t(n))) ImGui::MemFree(data), data = nullptr;
    if (!data) {
        // insert().second is true just the first time a path is added, which keeps repeated scale
        // changes from printing the line again.
        if (s_theme.fonts_reported.insert(path).second)
            std::fprintf(stderr, "[rui] font %s is missing, unreadable or not a font; it is left out\n", path);
        return nullptr;
    }
    *size = int(n);
    return data;
}

// The config arrives by value: the name and ownership flag set here do not leak into the caller's
// config, which apply_scale reuses for several fonts.
ImFont *add_font(const char *path, float px, ImFontConfig cfg, const ImWchar *ranges) {
    int size = 0;
    void *data = read_font(path, &size);
    if (!data) return nullptr;
    cfg.FontDataOwnedByAtlas = true;
    // The name shown for the font is the part after the last slash, so "fonts/a.ttf" becomes
    // "a.ttf". snprintf cuts it to the fixed name field.
    const char *slash = std::strrchr(path, '/');
    std::snprintf(cfg.Name, sizeof cfg.Name, "%s", slash ? slash + 1 : path);
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(data, size, px, &cfg, ranges);
}

} // namespace

const LauncherTheme *current_theme() { return s_theme.theme; }
// Keeps the pointer and not a copy, so the theme has to outlive its use by the widgets.
void set_current_theme(const LauncherTheme *t) { s_theme.theme = t; }

// The role indexes the colour table unchecked; it must be one of the ThemeColour values. The four
// floats are red, green, blue and alpha.
ImVec4 colour(const LauncherTheme *t, int role) {
    const float *c = t->colours[role];
    return ImVec4(c[0], c[1], c[2], c[3]);
}

// The scale multiplies the theme's own alpha: a colour with alpha 0.8 and a scale of 0.5 is drawn
// at 0.4.
ImU32 colour_u32(const LauncherTheme *t, int role, float alpha_scale) {
    ImVec4 c = colour(t, role);
    c.w *= alpha_scale;
    return ImGui::ColorConvertFloat4ToU32(c);
}

// Null goes back to SDL's base path. An empty string stays in force as an override and makes
// asset() return relative paths unprefixed.
void set_asset_base_for_test(const char *base) {
    s_theme.base_overridden = base != nullptr;
    s_theme.base_override = base ? base : "";
}

std::string asset(const char *path) {
    const std::string p = slashes(path ? path : "");
    if (!p.empty() && p[0] == '/') return p;
    // The length test comes first so that index 2 exists. "C:/x" is absolute, while "C:x" has no
    // slash there and is joined to the base.
    if (p.size() > 2 && is_letter(p[0]) && p[1] == ':' && p[2] == '/') return p;
    const char *sdl = s_theme.base_overridden ? s_theme.base_override.c_str() : qv_sdl_get_base_path();
    const std::string base = slashes(sdl ? sdl : "");
    // Has to precede base.back() below, which is undefined on an empty string.
    if (base.empty()) return p;
    if (p.empty()) return base;
    return base.back() == '/' ? base + p : base + "/" + p;
}

// NaN fails the comparison and infinity fails isfinite, so both give 1. apply_scale divides by the
// result and relies on it being positive and finite.
float font_density(float scale) { return scale > 0.0f && std::isfinite(scale) ? scale : 1.0f; }

void apply_style(const LauncherTheme *t) {
    // Starts from a fresh style each time, so applying twice gives the same result and colours
    // outside the table keep ImGui's dark values.
    ImGuiStyle st;
    ImGui::StyleColorsDark(&st);
    const float *m = t->metrics;
    st.WindowPadding = ImVec2(m[kWindowPadding], m[kWindowPadding]);
    st.WindowRounding = st.ChildRounding = m[kWindowRounding];
    st.ChildBorderSize = st.FrameBorderSize = 1.0f;
    st.FramePadding = st.ItemSpacing = ImVec2(m[kGap], m[kSmallGap]);
    st.FrameRounding = st.GrabRounding = m[kFrameRounding];
    struct Pair {
        ImGuiCol col;
        int role;
    };
    // Several ImGui colours share one theme role, so a change to a role such as kControlHover
    // shows in frames, buttons, headers and the scrollbar together.
    static const Pair kColours[] = {
        {ImGuiCol_Text, kText},
        {ImGuiCol_TextDisabled, kDimText},
        {ImGuiCol_WindowBg, kBackground},
        {ImGuiCol_ChildBg, kPanel},
        {ImGuiCol_PopupBg, kPanel},
        {ImGuiCol_ScrollbarBg, kPanel},
        {ImGuiCol_Border, kBorder},
        {ImGuiCol_ScrollbarGrab, kBorder},
        {ImGuiCol_Separator, kBorder},
        {ImGuiCol_FrameBg, kControl},
        {ImGuiCol_Button, kControl},
        {ImGuiCol_FrameBgHovered, kControlHover},
        {ImGuiCol_FrameBgActive, kControlHover},
        {ImGuiCol_ScrollbarGrabHovered, kControlHover},
        {ImGuiCol_ButtonHovered, kControlHover},
        {ImGuiCol_Header, kControlHover},
        {ImGuiCol_HeaderHovered, kControlHover},
        {ImGuiCol_CheckMark, kStrongAccent},
        {ImGuiCol_ButtonActive, kStrongAccent},
        {ImGuiCol_HeaderActive, kStrongAccent},
        // This toolkit version calls the navigation cursor's colour the
        // navigation highlight.
        {ImGuiCol_NavHighlight, kFocus},
    };
    for (const Pair &p : kColours) st.Colors[p.col] = colour(t, p.role);
    // Replaces the whole live style at the end; changes made to it elsewhere are lost and must be
    // made again after this call.
    ImGui::GetStyle() = st;
}

// Must run between frames, because ImGui locks the font atlas while a frame is open. The order is
// fixed: clear, add the primary font, merge the others into it, reserve the emoji, build, place
// the emoji.
void apply_scale(const LauncherTheme *t, float scale, const char *primary, const char *japanese, const char *symbols,
                 const char *emoji) {
    ImGuiIO &io = ImGui::GetIO();
    const float density = font_density(scale);
    // With a font metric of 16 and a scale of 1.5 the glyphs are rasterised at 24 pixels, and the
    // global scale of 1/1.5 further down draws them at 16 again.
    const float px = t->metrics[kFontSize] * density;
    // The renderer makes the font texture on its first frame; one made
    // before is replaced here.
    const bool had_texture = io.Fonts->TexID != nullptr;
    // Deletes the existing fonts, so ImFont pointers taken before this call are dead afterwards.
    io.Fonts->Clear();

    ImFontConfig base;
    base.OversampleH = base.OversampleV = 2;
    // Pairs of first and last character, ended by 0. The atlas keeps just the pointer until it is
    // built, so the array has to be static.
    static const ImWchar kPrimary[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
    ImFont *font = add_font(primary, px, base, kPrimary);
    if (!font) {
        ImFontConfig def = base;
        def.SizePixels = px;
        font = io.Fonts->AddFontDefault(&def);
    }
    ImFontConfig merge = base;
    // Merge mode adds glyphs to the font added before it, so the primary font must come first. A
    // character it already has is not replaced by a later font.
    merge.MergeMode = true;
    add_font(japanese, px, merge, io.Fonts->GetGlyphRangesJapanese());
    static const ImWchar kSymbols[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                       0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
    ImFontConfig snap = merge;
    // Rounds each glyph's advance to whole pixels, which keeps the symbols on the pixel grid.
    snap.PixelSnapH = true;
    add_font(symbols, px, snap, kSymbols);
    // The monochrome emoji lie beyond U+FFFF, which this toolkit's 16-bit
    // characters cannot name: that font is left out as if it were missing.
    (void)emoji;
    // The colour emoji sprites, as glyphs of the primary font.
    emoji_atlas_render(int(px + 0.5f));
    // The space has to be reserved before Build lays out the atlas; emoji_atlas_place follows once
    // that layout exists.
    emoji_atlas_reserve(font, px);

    if (!io.Fonts->Build()) {
        // A file that opened but is no font: the toolkit's own font alone.
        std::fprintf(stderr, "[rui] the font atlas could not be built from the font files; using the built-in font\n");
        // Clearing also throws away the first reservation and the font it was made for, so both
        // are made again for the built-in font.
        io.Fonts->Clear();
        ImFontConfig def = base;
        def.SizePixels = px;
        font = io.Fonts->AddFontDefault(&def);
        emoji_atlas_reserve(font, px);
        io.Fonts->Build();
    }
    emoji_atlas_place(font);
    // Glyphs are rasterised at the display's density and drawn at the
    // logical size.
    io.FontGlobalScale = 1.0f / density;
    if (!s_theme.emoji_logged) {
        s_theme.emoji_logged = true;
        std::fprintf(stderr, "[rui] color emoji backend: %s; flags: %s\n", recomp_emoji_backend_name(),
                     recomp_emoji_flags_available() ? "bundled sheet" : "provider");
    }
    // Without an earlier texture there is nothing to replace: the renderer makes its own on the
    // first frame from the atlas built here.
    if (io.BackendRendererName && had_texture) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    apply_style(t);
}

// An invisible button supplies the press, hover and focus; the look is painted over it by hand.
// The glow reaches 12 pixels beyond the given size and takes no layout space, so the caller has to
// leave that margin.
bool neon_cta(const char *id, const char *label, ImVec2 size, bool enabled, bool play_icon) {
    const LauncherTheme *t = s_theme.theme;
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const ImVec2 p1(p0.x + size.x, p0.y + size.y);
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::InvisibleButton(id, size);
    item_log_add(label);
    const bool hovered = enabled && ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused();
    if (!enabled) ImGui::EndDisabled();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const float r = t->metrics[kFrameRounding];
    // Read after EndDisabled has restored the style's alpha. Read any earlier, the disabled factor
    // would be in it already and count twice.
    const float alpha = ImGui::GetStyle().Alpha * (enabled ? 1.0f : ImGui::GetStyle().DisabledAlpha);
    auto col = [&](int role, float a) { return colour_u32(t, role, a * alpha); };

    const float g = hovered ? 0.16f : 0.10f;
    // Six rectangles from the largest to the smallest build up the glow. Unhovered, the outermost
    // grows by 12 pixels at alpha 0.10/6 and the innermost by 2 pixels at 0.10, so the light
    // gathers towards the edge.
    for (int n = 6; n >= 1; n--) {
        const float grow = 2.0f * float(n);
        dl->AddRectFilled(ImVec2(p0.x - grow, p0.y - grow), ImVec2(p1.x + grow, p1.y + grow),
                          col(kStrongAccent, float(7 - n) * g / 6.0f), r + grow);
    }
    dl->AddRectFilled(p0, p1, col(kCtaFill, 1.0f), r);
    dl->PushClipRect(p0, p1, true);
    // The gradient runs from the accent at the top to the fill colour at the bottom. ImGui draws
    // this kind of rectangle without rounding.
    dl->AddRectFilledMultiColor(p0, p1, col(kStrongAccent, 1.0f), col(kStrongAccent, 1.0f), col(kCtaFill, 1.0f),
                                col(kCtaFill, 1.0f));
    dl->PopClipRect();
    dl->AddRect(p0, p1, col(kStrongAccent, hovered ? 0.9f : 0.5f), r, 0, 1.0f);
    if (focused)
        dl->AddRect(ImVec2(p0.x - 2, p0.y - 2), ImVec2(p1.x + 2, p1.y + 2), col(kFocus, 1.0f), r + 2,
                    0, t->metrics[kFocusRing]);

    // Stops at "##", so the id part of an ImGui label is neither measured nor drawn.
    const char *shown_end = ImGui::FindRenderedTextEnd(label);
    const ImVec2 ts = ImGui::CalcTextSize(label, shown_end);
    const float icon_w = play_icon ? 21.0f : 0.0f;
    // Icon and text are centred as one block: a width of 200 with 79 of text and the 21 of the
    // icon starts 50 pixels in. The triangle takes 11 of the 21, the rest is the gap.
    const float x = p0.x + (size.x - (icon_w + ts.x)) * 0.5f;
    const float y = p0.y + (size.y - ts.y) * 0.5f;
    if (play_icon) {
        const float cy = y + ts.y * 0.5f, half = 0.55f * 11.0f;
        dl->AddTriangleFilled(ImVec2(x, cy - half), ImVec2(x, cy + half), ImVec2(x + 11.0f, cy), col(kCtaLabel, 1.0f));
    }
    dl->AddText(ImVec2(x + icon_w, y), col(kCtaLabel, 1.0f), label, shown_end);
    return enabled && pressed;
}

void eyebrow_tracked(const char *text) {
    const LauncherTheme *t = s_theme.theme;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float lh = ImGui::GetTextLineHeight();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(p.x, p.y + lh * 0.12f), ImVec2(p.x + 3.0f, p.y + lh * 0.90f), colour_u32(t, kAccent), 1.5f);
    float x = p.x + 10.0f;
    const ImU32 c = colour_u32(t, kAccent);
    for (const char *s = text ? text : ""; *s;) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the end moves past them and a
        // multi-byte character is drawn whole.
        const char *next = s + 1;
        while (*next && (uint8_t(*next) & 0xC0) == 0x80) next++;
        dl->AddText(ImVec2(x, p.y), c, s, next);
        x += ImGui::CalcTextSize(s, next).x + 2.2f;
        s = next;
    }
    // Draw-list output does not move the layout cursor; this spacer claims the width and height
    // that were painted.
    ImGui::Dummy(ImVec2(x - p.x, lh));
    ImGui::Spacing();
}

void draw_crt_background(ImVec2 pos, ImVec2 size) {
    const LauncherTheme *t = s_theme.theme;
    ImDrawList *bg = ImGui::GetBackgroundDrawList();
    const ImU32 top = colour_u32(t, kBackground), mid = colour_u32(t, kBackgroundMid);
    // Two gradients meet at 42 percent of the height, dark to mid above the split and mid to dark
    // below it.
    const float split = pos.y + size.y * 0.42f;
    const float right = pos.x + size.x, bottom = pos.y + size.y;
    bg->AddRectFilledMultiColor(pos, ImVec2(right, split), top, top, mid, mid);
    bg->AddRectFilledMultiColor(ImVec2(pos.x, split), ImVec2(right, bottom), mid, mid, top, top);
    const ImU32 glow = colour_u32(t, kStrongAccent, 0.10f), none = colour_u32(t, kStrongAccent, 0.0f);
    bg->AddRectFilledMultiColor(pos, ImVec2(right, pos.y + 90.0f), glow, glow, none, none);
    if (t->flag) {
        ImDrawList *fg = ImGui::GetForegroundDrawList();
        const ImU32 line = colour_u32(t, kScanline);
        // A line every third pixel, drawn in the foreground list and so on top of the windows, not
        // behind them.
        for (float y = pos.y; y < bottom; y += 3.0f) fg->AddLine(ImVec2(pos.x, y), ImVec2(right, y), line, 1.0f);
    }
}

// Just bit 0 of child_flags is used, as the border switch. The colour stays pushed even when
// BeginChild returns false, so the close is due in both cases.
bool begin_container(const char *id, ImVec2 size, int child_flags, int window_flags) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    return ImGui::BeginChild(id, size, (child_flags & 1) != 0, window_flags);
}

bool begin_content_container(const char *id, float width) {
    const ImGuiID key = ImGui::GetID(id);
    const auto it = s_theme.content_heights.find(key);
    // An id not seen before starts one pixel high and takes its real height in the next frame. A
    // height of 0 would make ImGui fill the remaining space instead.
    const float h = it != s_theme.content_heights.end() ? it->second : 1.0f;
    s_theme.content_stack.push_back(key);
    return begin_container(id, ImVec2(width, h), 0, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}

void end_content_container() {
    if (!s_theme.content_stack.empty()) {
        // The cursor belongs to the child, so its position has to be read before EndChild. Bottom
        // padding is added so the last item is not cut.
        s_theme.content_heights[s_theme.content_stack.back()] = ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y;
        s_theme.content_stack.pop_back();
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void image_fit(const LauncherTexture &tex, float max_w, float max_h) {
    if (tex.name && tex.width > 0 && tex.height > 0) {
        // The smaller of the two ratios keeps the proportions: 400x200 in a 100x100 box gives 0.25
        // and draws 100x50. A small texture is enlarged by the same rule.
        const float s = std::fmin(max_w / float(tex.width), max_h / float(tex.height));
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex.name)),
                     ImVec2(float(tex.width) * s, float(tex.height) * s));
    } else {
        ImGui::Dummy(ImVec2(max_w, max_h));
    }
}

void elide_left(const char *text, float max_w, char *out, size_t out_size) {
    if (!out || !out_size) return;
    auto put = [&](const char *s) {
        const size_t n = launcher_util::utf8_fit(s, out_size - 1);
        std::memcpy(out, s, n);
        out[n] = '\0';
    };
    static const char kEllipsis[] = "\xE2\x80\xA6";
    const char *s = text ? text : "";
    if (ImGui::CalcTextSize(s).x <= max_w) return put(s);
    char candidate[320];
    const char *p = s;
    // The whole text did not fit, so the first candidate already drops a character; continuation
    // bytes are skipped in the loop so a cut falls on a character start.
    if (*p) p++;
    for (; *p; p++) {
        if ((uint8_t(*p) & 0xC0) == 0x80) continue;
        std::memcpy(candidate, kEllipsis, 3);
        // Leaves room for the three bytes of the ellipsis and the terminator.
        const size_t n = launcher_util::utf8_fit(p, sizeof candidate - 4);
        std::memcpy(candidate + 3, p, n);
        candidate[3 + n] = '\0';
        if (ImGui::CalcTextSize(candidate).x <= max_w) return put(candidate);
    }
    // Not even the last character fits beside the ellipsis, so the ellipsis stands alone, however
    // narrow max_w is.
    put(kEllipsis);
}

void delayed_tooltip(const char *text) {
    if (!text || !*text) return;
    item_log_tooltip(text);
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        // Clears the wait just when this item owns it; an item that is not hovered must not cancel
        // the wait of another one.
        if (s_theme.tooltip_item == ImGui::GetItemID()) s_theme.tooltip_item = 0;
        return;
    }
    const double now = ImGui::GetTime();
    // A different item restarts the clock, so moving along a row of buttons shows nothing until
    // the pointer rests for half a second.
    if (s_theme.tooltip_item != ImGui::GetItemID()) s_theme.tooltip_item = ImGui::GetItemID(), s_theme.tooltip_since = now;
    if (now - s_theme.tooltip_since >= 0.5) ImGui::SetTooltip("%s", text);
}

bool url_openable(const char *url) {
    if (!url) return false;
    for (const char *c = url; *c; c++)
        if (uint8_t(*c) <= 0x20 || uint8_t(*c) == 0x7F) return false;
    // Gives the scheme's length on a match and 0 otherwise. A URL shorter than the scheme stops at
    // its terminator, which equals no scheme character, so the loop does not read past it.
    auto scheme = [&](const char *s) {
        const size_t n = std::strlen(s);
        for (size_t i = 0; i < n; i++)
            if (launcher_util::lower(url[i]) != s[i]) return size_t(0);
        return n;
    };
    size_t at = scheme("https://");
    if (!at) at = scheme("http://");
    if (!at) return false;
    const char *auth = url + at;
    const size_t auth_len = std::strcspn(auth, "/?#");
    std::string host(auth, auth_len);
    const size_t user = host.rfind('@');
    if (user != std::string::npos) host.erase(0, user + 1);
    const size_t port = host.find(':');
    if (port != std::string::npos) host.erase(port);
    return !host.empty();
}

// Null restores the desktop opener, so callers can use the stored pointer without a test.
void set_url_opener(UrlOpener opener) { s_theme.opener = opener ? opener : open_with_desktop; }

bool open_url(const char *url) { return url && *url && s_theme.opener(url); }

bool text_link(const char *label, const char *url) {
    const char *shown = label && *label ? label : (url ? url : "");
    if (!url_openable(url)) {
        ImGui::TextUnformatted(shown);
        item_log_add(shown);
        tooltip(url);
        return false;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, colour(s_theme.theme, kAccent));
    ImGui::TextUnformatted(shown);
    ImGui::PopStyleColor();
    item_log_add(shown);
    item_log_tooltip(url);
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, colour_u32(s_theme.theme, kAccent), 1.0f);
        ImGui::SetTooltip("%s", url);
    }
    // The opener runs just on a click, and the URL has already passed url_openable above.
    return ImGui::IsItemClicked() && s_theme.opener(url);
}

} // namespace ui
