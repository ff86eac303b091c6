// The game panel: the cover gallery of the chosen disc (rebuilt only when
// the disc's serial changes, within a pixel budget), the verdict block with
// its headline, disc-set selector and checklist, the browse buttons and the
// notices under them.
#include "launcher/ui/ui_game.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "launcher/launcher_artwork.h"
#include "launcher/launcher_picker.h"
#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_browser.h"
#include "launcher/ui/ui_frame.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_picker.h"
#include "launcher/ui/ui_screen.h"
#include "launcher/ui/ui_theme.h"

namespace fs = std::filesystem;

namespace ui {

namespace {

// The limit is inclusive: eight 2048x2048 covers, 4194304 pixels apiece, fill it exactly, and even
// a tiny ninth image would be dropped.
constexpr uint64_t kGalleryPixelBudget = 33554432; // 32 Mi pixels
constexpr const char *kDashText = "\xE2\x80\x94";
// Fixed here rather than looked up through the theme, so a refused disc reads the same red under
// any theme.
const ImVec4 kFailedRed(0.945f, 0.322f, 0.322f, 1.0f);

// Covers of one serial. files and textures are not parallel: an image that fails to load or
// exceeds the budget stays in files but has no texture, so index counts into textures alone.
struct ArtworkGallery {
    std::string key;
    std::vector<std::string> files;
    std::vector<LauncherTexture> textures;
    unsigned index = 0;
    // Handed to ImGui as the modal's open flag, so ImGui clears it when the user closes the window
    // from its title bar.
    bool popup_open = false;
};
// The game panel's state across frames.
struct GameView {
    ArtworkGallery artwork;
    // How cover images become textures (a test puts its own in).
    CoverTextureLoad load = launcher_texture_load;
    // Must match load: textures made by one pair may not be freed by another, which is why
    // set_cover_texture_ops_for_test empties the gallery before swapping.
    CoverTextureFree release = launcher_texture_free;
    // The content height of the panel's last frame, for a panel that does
    // not fill its column.
    float content_h = 0.0f;
};
GameView s_game;

const char *t_(const char *text) { return launcher_i18n_text(text); }
// The fixed placeholder of an empty value, translated like every fixed text.
const char *dash() { return t_(kDashText); }

// The GL name is widened to pointer size before the cast. Name 0 means no texture, and the callers
// here test for it before drawing.
ImTextureID tex_id(const LauncherTexture &t) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.name)); }

// Text items land in the item log, so the scripted driver and the tests
// can find what a frame said.
void text_in(const ImVec4 &c, const char *text) {
    // The text goes through TextUnformatted, so a percent sign in a file name or message is
    // printed and not read as a format.
    ImGui::PushStyleColor(ImGuiCol_Text, c);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    item_log_add(text);
}
// wrap_x is a position in the window's own coordinates, not a width. 0 wraps at the right edge of
// the content region, which the job error uses; the verdict message passes cursor plus width.
void text_wrapped_in(const ImVec4 &c, const char *text, float wrap_x) {
    ImGui::PushStyleColor(ImGuiCol_Text, c);
    ImGui::PushTextWrapPos(wrap_x);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    item_log_add(text);
}
void text_disabled(const char *text) { text_in(ImGui::GetStyle().Colors[ImGuiCol_TextDisabled], text); }
// An item whose id begins with "##" is logged under the rest of it.
void log_id(const char *id) { item_log_add(id[0] == '#' && id[1] == '#' ? id + 2 : id); }

// A null or empty word falls back to "ROM". The result is untranslated: button labels pass it
// through t_, picker titles use it as it is.
const char *media_noun(const LauncherModel *m) { return m->media_word && *m->media_word ? m->media_word : "ROM"; }

// Leaves key alone, so calling this by itself would make refresh_gallery believe the covers of
// that serial are still loaded. The callers therefore set a new key or replace the whole gallery.
void free_gallery() {
    for (LauncherTexture &t : s_game.artwork.textures) s_game.release(&t);
    s_game.artwork.textures.clear();
    s_game.artwork.files.clear();
}

// Rebuilt when the serial changes: every image of the serial decoded at
// once, within the pixel budget.
void refresh_gallery(const LauncherModel *m) {
    // This runs each time the cover is drawn, so the comparison is what keeps disk reads and
    // decoding out of ordinary frames. A fresh gallery has an empty key, so an empty serial loads
    // nothing at first.
    if (s_game.artwork.key == m->disc_serial) return;
    free_gallery();
    // Stored before the scan, so a serial without images is not scanned again on the next frame.
    s_game.artwork.key = m->disc_serial;
    s_game.artwork.index = 0;
    // Also closes an open modal: BeginPopupModal shuts a popup whose open flag is false, so the
    // large view does not linger over another disc's covers.
    s_game.artwork.popup_open = false;
    for (const fs::path &p : launcher_artwork::scan(game_artwork_root(m), s_game.artwork.key))
        s_game.artwork.files.push_back(p.string());
    uint64_t pixels = 0;
    for (const std::string &f : s_game.artwork.files) {
        LauncherTexture t{};
        // A file that cannot be decoded is passed over. A load that reports success but leaves
        // name 0 counts as a failure too.
        if (!s_game.load(&t, f.c_str()) || !t.name) continue;
        // Widened to 64 bits before the multiplication, since 65536 x 65536 would not fit in 32.
        // Negative sizes count as 0.
        const uint64_t px = uint64_t(std::max(0, t.width)) * uint64_t(std::max(0, t.height));
        // The size is known only after loading, so an image over the budget is released again. The
        // loop goes on, because a later, smaller one may fit: with 30 Mi used, a 4 Mi cover is
        // dropped and a following 2 Mi cover is kept.
        if (pixels + px > kGalleryPixelBudget) {
            s_game.release(&t);
            continue;
        }
        pixels += px;
        s_game.artwork.textures.push_back(t);
    }
}

// Largest size with the picture's proportions inside w by h, enlarging small pictures as well. A
// 600x800 picture in 300x200 gets scale min(0.5, 0.25) = 0.25 and becomes 150x200. Empty pictures
// or areas give 0x0.
ImVec2 fit(const LauncherTexture &t, float w, float h) {
    if (t.width <= 0 || t.height <= 0 || w <= 0 || h <= 0) return ImVec2(0, 0);
    const float s = std::min(w / float(t.width), h / float(t.height));
    return ImVec2(float(t.width) * s, float(t.height) * s);
}

// Gallery cover first, then the run's box art, else null. The pointer reaches into the textures
// vector, so it must not be kept across refresh_gallery or free_gallery.
const LauncherTexture *shown_cover() {
    if (!s_game.artwork.textures.empty()) return &s_game.artwork.textures[s_game.artwork.index % s_game.artwork.textures.size()];
    const LauncherTexture &cover = frame_pictures().boxart;
    return cover.name ? &cover : nullptr;
}

// Has to be called on every frame the popup is up, and from the window that called OpenPopup,
// because ImGui derives the popup's id from that window.
void cover_popup() {
    if (s_game.artwork.popup_open) {
        const ImVec2 d = ImGui::GetIO().DisplaySize;
        // Applied only when the popup appears, so a size the user drags it to is kept. On a
        // 640x480 display it opens at 512x408.
        ImGui::SetNextWindowSize(ImVec2(d.x * 0.8f, d.y * 0.85f), ImGuiCond_Appearing);
    }
    // EndPopup is due only when this returns true, hence the plain return.
    if (!ImGui::BeginPopupModal("Cover gallery", &s_game.artwork.popup_open, ImGuiWindowFlags_NoSavedSettings)) return;
    const LauncherTexture *tex = shown_cover();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Two rows kept free under the picture for the Close button.
    const float below = ImGui::GetFrameHeightWithSpacing() * 2.0f;
    if (tex) {
        const ImVec2 sz = fit(*tex, avail.x, std::max(1.0f, avail.y - below));
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail.x - sz.x) * 0.5f);
        // Taken before the button, which moves the cursor on. The button reserves the space and
        // the picture is then painted over it through the draw list, which does no layout itself.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // ImGui asserts on an invisible button of zero size, so both sides are at least 1 pixel.
        ImGui::InvisibleButton("##large_cover", ImVec2(std::max(1.0f, sz.x), std::max(1.0f, sz.y)));
        log_id("##large_cover");
        ImGui::GetWindowDrawList()->AddImage(tex_id(*tex), at, ImVec2(at.x + sz.x, at.y + sz.y));
    }
    if (button(t_("Close"))) {
        // The flag and ImGui's own popup state are cleared together; otherwise popup_open would
        // still claim an open window.
        s_game.artwork.popup_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void cover_area(const LauncherModel *m, float l, float h) {
    // Must come before shown_cover, whose pointer would dangle if the gallery were rebuilt
    // afterwards.
    refresh_gallery(m);
    const LauncherTexture *tex = shown_cover();
    if (!tex) {
        // An empty texture makes hero_boxart_centered draw its disc case placeholder. This path
        // returns before cover_popup, as there is nothing to enlarge.
        hero_boxart_centered(LauncherTexture{}, h, l);
        text_disabled(t_("No readable cover images in this folder."));
        return;
    }
    // Counts loaded textures, so it is 0 when the box art stands in, and no arrows or counter
    // appear.
    const unsigned n = unsigned(s_game.artwork.textures.size());
    const float fh = ImGui::GetFrameHeight();
    // Space for an arrow on either side, taken off the picture's width. With a frame height of 20
    // and l = 300, the cover gets 300 - 2 * 24 = 252.
    const float a = n >= 2 ? fh + 4.0f : 0.0f;
    const ImVec2 sz = fit(*tex, std::max(1.0f, l - 2.0f * a), h);
    // Window coordinates, for moving the cursor; at below is in screen coordinates, as the draw
    // list needs.
    const ImVec2 origin = ImGui::GetCursorPos();
    ImGui::SetCursorPosX(origin.x + (l - sz.x) * 0.5f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("##enlarge_cover", ImVec2(std::max(1.0f, sz.x), std::max(1.0f, sz.y)))) {
        s_game.artwork.popup_open = true;
        ImGui::OpenPopup("Cover gallery");
    }
    log_id("##enlarge_cover");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", t_("Click to enlarge"));
    ImGui::GetWindowDrawList()->AddImage(tex_id(*tex), at, ImVec2(at.x + sz.x, at.y + sz.y));
    // The arrows move the cursor back up beside the picture, so the position under it is saved
    // here and restored afterwards.
    const ImVec2 after = ImGui::GetCursorPos();
    if (n >= 2) {
        // Centres the arrows on the picture: 300 high with 20-high arrows puts them 140 down. A
        // picture lower than an arrow keeps them at its top.
        const float top = origin.y + std::max(0.0f, (sz.y - fh) * 0.5f);
        ImGui::SetCursorPos(ImVec2(origin.x, top));
        // n is added before subtracting because index is unsigned: from 0 of 3 this gives (0 + 3 -
        // 1) % 3 = 2, the last cover. The picture above is already drawn, so it follows on the
        // next frame while the counter changes at once.
        if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left)) s_game.artwork.index = (s_game.artwork.index + n - 1) % n;
        log_id("##cover_previous");
        ImGui::SetCursorPos(ImVec2(origin.x + l - fh, top));
        if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right)) s_game.artwork.index = (s_game.artwork.index + 1) % n;
        log_id("##cover_next");
        ImGui::SetCursorPos(ImVec2(origin.x, after.y));
        char counter[32];
        std::snprintf(counter, sizeof counter, "%u / %u", s_game.artwork.index % n + 1, n);
        text_disabled(counter);
    } else {
        ImGui::SetCursorPos(ImVec2(origin.x, after.y));
    }
    cover_popup();
}

// The patterns of a game-file request: the profile's (the host gives none
// of its own here).
void media_patterns(const LauncherModel *m, const char *const **list, int *count, const char **label) {
    // With no profile or no patterns the outputs stay null and 0, so the pickers get no filter.
    const LauncherSystemProfile *p = m->platform_profile;
    *list = nullptr, *count = 0, *label = nullptr;
    if (p && p->media_patterns && p->media_pattern_count > 0) {
        *list = p->media_patterns;
        *count = p->media_pattern_count;
        *label = p->picker_filter_label;
    }
}

// Shared by media_buttons, which draws the notice, and draw_game_panel, which reserves its height;
// both must agree or the cover is sized wrongly.
bool picker_notice_shows() { return native_picker_failed() || !desktop_picker_available(); }

void media_buttons(LauncherModel *m, const LauncherTheme *t, float l) {
    // A locked disc offers no way to pick another, neither the desktop picker nor the built-in
    // one.
    if (m->media_locked) {
        text_disabled(t_("This disc was chosen before the game started. To change it, quit and start again."));
        return;
    }
    const char *noun = media_noun(m);
    const char *const *pats = nullptr;
    int count = 0;
    const char *desc = nullptr;
    media_patterns(m, &pats, &count, &desc);
    const int sel = launcher_model_disc_selected(m);
    // 0 means no number in the label. A number is used only for a set of two or more with a disc
    // selected, giving for instance "Browse For ROM 2".
    const int n = launcher_model_disc_count(m) >= 2 && sel >= 0 ? launcher_model_disc_number(m, sel) : 0;
    char label[48];
    if (n > 0) std::snprintf(label, sizeof label, "%s %s %d", t_("Browse For"), t_(noun), n);
    else std::snprintf(label, sizeof label, "%s %s", t_("Browse For"), t_(noun));
    if (button(label, ImVec2(l, 34))) {
        char title[64];
        if (n > 0) std::snprintf(title, sizeof title, "Select %s %d", noun, n);
        else std::snprintf(title, sizeof title, "Select %s", noun);
        request_rom_picker(m, title, pats, count, desc, false);
    }
    // The built-in browser is offered only when the desktop picker is absent or has failed; a
    // missing picker takes precedence in the wording.
    if (!picker_notice_shows()) return;
    text_in(colour(t, kDimText), t_(!desktop_picker_available() ? "No desktop file picker (zenity/kdialog) found."
                                                                 : "The desktop file picker could not run."));
    char builtin[64];
    std::snprintf(builtin, sizeof builtin, "%s %s (built-in)", t_("Browse For"), t_(noun));
    if (button(builtin, ImVec2(l, 28))) {
        char title[64];
        std::snprintf(title, sizeof title, "Select %s", noun);
        PickRequest r = rom_pick_request(m, title, pats, count, desc, false);
        // Captures the model pointer, not the model, so the model has to outlive the open browser.
        // A null path leaves the current disc as it is.
        r.on_picked = [m](const char *path) {
            if (path) launcher_model_set_rom(m, path);
        };
        open_builtin_picker(m, std::move(r));
    }
}

} // namespace

// The host's directory wins when it is set and not empty; otherwise it is the artwork folder under
// the asset root. A null model or missing game_info also takes the fallback.
std::string game_artwork_root(const LauncherModel *m) {
    const char *root = m && m->game_info ? m->game_info->artwork_dir : nullptr;
    if (root && *root) return root;
    fs::path base = fs::path(asset("")).lexically_normal();
    // A path ending in a separator has an empty filename, and parent_path then strips just the
    // separator: "data/" becomes "data", and the result is "data/artwork".
    if (base.filename().empty()) base = base.parent_path();
    return (base / "artwork").string();
}

void set_cover_texture_ops_for_test(CoverTextureLoad load, CoverTextureFree release) {
    // Before the functions are replaced, so the old textures go back through the release that
    // matches their load. A null argument below restores the launcher's own function.
    free_gallery();
    s_game.artwork = ArtworkGallery();
    s_game.load = load ? load : launcher_texture_load;
    s_game.release = release ? release : launcher_texture_free;
}

// Resetting the gallery also empties its key, so the next draw with a serial loads the covers
// anew. The texture functions stay as set.
void game_panel_unload() {
    free_gallery();
    s_game.artwork = ArtworkGallery();
}

// Draws a tick or a cross in a square one text line high. All points are fractions of that height:
// at 20 pixels the tick runs from x 3.2 through 8, 5.2 below the middle, to 16.8, 5.2 above it.
void state_mark(bool ok, const LauncherTheme *t) {
    if (!t) t = current_theme();
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float x = p.x, cy = p.y + 0.5f * h;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    if (ok) {
        const ImU32 c = colour_u32(t, kSuccess);
        const ImVec2 pts[3] = {ImVec2(x + 0.16f * h, cy), ImVec2(x + 0.4f * h, cy + 0.26f * h),
                               ImVec2(x + 0.84f * h, cy - 0.26f * h)};
        dl->AddPolyline(pts, 3, c, ImDrawFlags_None, 2.0f);
    } else {
        const ImU32 c = colour_u32(t, kWarning);
        dl->AddLine(ImVec2(x + 0.22f * h, cy - 0.24f * h), ImVec2(x + 0.78f * h, cy + 0.24f * h), c, 2.0f);
        dl->AddLine(ImVec2(x + 0.78f * h, cy - 0.24f * h), ImVec2(x + 0.22f * h, cy + 0.24f * h), c, 2.0f);
    }
    // Draw list shapes take no layout space, so the square is claimed here.
    ImGui::Dummy(ImVec2(h, h));
    item_log_add(t_(ok ? "mark:ok" : "mark:cross"));
}

// Adds one row to the table the caller has begun. The key is translated here but the value is not,
// so callers translate fixed values themselves. A mark needs a third column, which the "meta"
// table lacks; it passes false.
void kv_row(const char *key, const char *value, const LauncherTheme *t, bool show_mark, bool mark_ok) {
    if (!t) t = current_theme();
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    text_in(colour(t, kDimText), t_(key));
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value);
    item_log_add(value);
    if (show_mark) {
        ImGui::TableSetColumnIndex(2);
        state_mark(mark_ok, t);
    }
}

void hero_boxart_centered(const LauncherTexture &tex, float height, float width) {
    const LauncherTheme *t = current_theme();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    if (tex.name && tex.width > 0 && tex.height > 0) {
        // Fitted to the height first, then to the width if that is too wide. A 600x800 picture at
        // height 368 would be 276 wide; with width 240 it becomes 240x320.
        float dh = height, dw = height / float(tex.height) * float(tex.width);
        if (dw > width) dw = width, dh = width / float(tex.width) * float(tex.height);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - dw) * 0.5f);
        const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + dw, a.y + dh);
        dl->AddImageRounded(tex_id(tex), a, b, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
        dl->AddRect(a, b, colour_u32(t, kBorder), 4.0f, 0, 1.0f);
        ImGui::Dummy(ImVec2(dw, dh));
        return;
    }
    const float cw = std::min(width, 0.72f * height);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - cw) * 0.5f);
    const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + cw, a.y + height);
    dl->AddRectFilled(a, b, colour_u32(t, kCard), 6.0f);
    dl->AddRect(a, b, colour_u32(t, kBorder), 6.0f, 0, 1.0f);
    // A disc case drawn in the theme: the label block with three tabs on
    // its top edge, and a lower inner block.
    const float lw = 0.52f * cw, lx = a.x + (cw - lw) * 0.5f, ly = a.y + height * 0.18f, lh = height * 0.34f;
    dl->AddRectFilled(ImVec2(lx, ly), ImVec2(lx + lw, ly + lh), colour_u32(t, kCtaFill), 4.0f);
    // The label's width is split into seven parts, with tabs on the second, fourth and sixth. A
    // label 70 wide has them at 10, 30 and 50.
    const float tab = lw / 7.0f;
    for (int i = 0; i < 3; i++) {
        const float tx = lx + tab * (1.0f + 2.0f * float(i));
        dl->AddRectFilled(ImVec2(tx, ly - tab * 0.4f), ImVec2(tx + tab, ly), colour_u32(t, kStrongAccent), 2.0f);
    }
    const float iy = ly + lh + height * 0.08f;
    // The block starts at 0.60 of the height and ends at 0.86. The min keeps it above 0.92 should
    // those fractions change.
    dl->AddRectFilled(ImVec2(lx, iy), ImVec2(lx + lw, std::min(b.y - height * 0.08f, iy + height * 0.26f)),
                      colour_u32(t, kPanel), 4.0f);
    ImGui::Dummy(ImVec2(cw, height));
}

// Draws the verdict from what the model already holds. The one thing it changes is the selected
// disc of a set.
void draw_verdict_block(LauncherModel *m, const LauncherTheme *t, float w) {
    if (!m) return;
    if (!t) t = current_theme();
    const bool chosen = m->media_set != 0;
    const char *headline;
    const LauncherTexture *image;
    ImVec4 col;
    const FramePictures &pic = frame_pictures();
    // Tested before the verdict, which counts only once a disc is chosen. The last branch catches
    // any verdict value not named here.
    if (!chosen) headline = "No disc selected", image = &pic.verdict_none, col = colour(t, kDimText);
    else if (m->disc_verdict == RECOMP_LAUNCHER_DISC_GOOD)
        headline = "Disc verified", image = &pic.verdict_ok, col = colour(t, kSuccess);
    else if (m->disc_verdict == RECOMP_LAUNCHER_DISC_WARNING)
        headline = "Disc verified (warnings)", image = &pic.verdict_warn, col = colour(t, kWarning);
    else if (m->disc_verdict == RECOMP_LAUNCHER_DISC_REFUSED)
        headline = "Disc verification failed", image = &pic.verdict_bad, col = kFailedRed;
    else headline = "Disc not recognized", image = &pic.verdict_none, col = colour(t, kWarning);
    headline = t_(headline);

    // 1-2. The headline centred with its picture.
    const float e = ImGui::GetTextLineHeight() * 1.35f;
    // Keeps the picture's proportions at height e; without a picture the width is that of a
    // square.
    const float iw = image->name && image->height > 0 ? e * float(image->width) / float(image->height) : e;
    const float hw = ImGui::CalcTextSize(headline).x;
    // Picture, 6 pixel gap and headline are centred as one: in 300 pixels, 20 + 6 + 120 leaves 77
    // on the left. A headline too wide starts at the left edge.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - (iw + 6.0f + hw)) * 0.5f));
    if (image->name) {
        ImGui::Image(tex_id(*image), ImVec2(iw, e));
        // The picture is told by its address in frame_pictures, so "No disc selected" and "Disc
        // not recognized" log the same name.
        item_log_add(image == &pic.verdict_ok     ? "picture:verdict_ok"
                     : image == &pic.verdict_warn ? "picture:verdict_warn"
                     : image == &pic.verdict_bad  ? "picture:verdict_bad"
                                                  : "picture:verdict_none");
    } else if (chosen) {
        // Without a picture only a good disc gets the tick; a disc verified with warnings gets the
        // cross.
        state_mark(m->disc_verdict == RECOMP_LAUNCHER_DISC_GOOD, t);
    } else {
        ImGui::Dummy(ImVec2(iw, e));
    }
    ImGui::SameLine(0.0f, 6.0f);
    text_in(col, headline);
    ImGui::Dummy(ImVec2(0, 8));

    // 3. The disc of a set.
    const int n = launcher_model_disc_count(m);
    if (!m->media_locked && n > 1) {
        text_in(colour(t, kDimText), t_("Disc Selection"));
        ImGui::Dummy(ImVec2(0, 4));
        const int sel = launcher_model_disc_selected(m);
        ImGui::SetNextItemWidth(w);
        const std::string preview = sel >= 0 ? launcher_model_disc_label(m, sel) : "";
        const bool open = ImGui::BeginCombo("##disc_selection", preview.c_str());
        item_log_add(("disc_selection:" + preview).c_str());
        if (open) {
            for (int i = 0; i < n; i++) {
                // The part after ## is not displayed but keeps the ids distinct when two discs
                // carry the same label.
                const std::string label = std::string(launcher_model_disc_label(m, i)) + "##disc" + std::to_string(i);
                // sel was read before the loop, so the highlight moves to the new disc on the next
                // frame.
                if (selectable(label.c_str(), i == sel)) launcher_model_select_disc(m, i);
                if (i == sel) ImGui::SetItemDefaultFocus();
            }
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0, 10));
    }

    // 4. The checklist.
    if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp)) {
        // Measured on the translated text, so a longer translation widens the column instead of
        // being cut off.
        const float kw = std::max(96.0f, ImGui::CalcTextSize(t_("ISO header")).x + 18.0f);
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, kw);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28.0f);
        // With no disc there is nothing to judge, so the rows show dashes and no marks.
        if (!chosen) {
            kv_row("Serial", dash(), t, false, false);
            kv_row("Region", dash(), t, false, false);
            kv_row("ISO header", dash(), t, false, false);
        } else {
            kv_row("Serial", m->disc_serial[0] ? m->disc_serial : dash(), t, true, m->disc_serial[0] != 0);
            kv_row("Region", m->disc_region[0] ? m->disc_region : dash(), t, true, m->disc_region[0] != 0);
            // An image that could not be read has no header to judge: the
            // reason is said below the list.
            kv_row("ISO header", m->disc_opened ? t_("OK") : m->disc_image_read ? t_("Not found") : dash(), t, true,
                   m->disc_opened != 0);
            // The mark tells whether the disc will do for a match, not whether tracks were
            // counted. With no tracks the row appears only if there is a message to go with it.
            if (m->netplay_available) {
                char tracks[16];
                std::snprintf(tracks, sizeof tracks, "%d", int(m->disc_track_count));
                if (m->disc_track_count > 0) kv_row("Tracks", tracks, t, true, m->disc_netplay_ok != 0);
                else if (m->disc_message[0]) kv_row("Tracks", dash(), t, true, m->disc_netplay_ok != 0);
            }
        }
        ImGui::EndTable();
    }
    // 5. Why the disc cannot be used, or not for a match.
    if (chosen && m->disc_message[0] &&
        (m->disc_verdict != RECOMP_LAUNCHER_DISC_GOOD || (m->netplay_available && !m->disc_netplay_ok))) {
        ImGui::Dummy(ImVec2(0, 4));
        text_wrapped_in(colour(t, kWarning), m->disc_message, ImGui::GetCursorPosX() + w);
    }
}

// Draws the panel top to bottom. The cover gives way first: its height is what the visible column
// leaves once the other parts are reserved.
void draw_game_panel(LauncherModel *m, const LauncherTheme *t, bool fill) {
    if (!m) return;
    if (!t) t = current_theme();
    // When not filling, the child takes the height measured on the last frame. ImGui reads 0 as
    // "use the remaining space", so the first frame asks for 1 pixel.
    const bool visible = fill ? ImGui::BeginChild("game", ImVec2(0, 0), true)
                              : ImGui::BeginChild("game", ImVec2(0, std::max(1.0f, s_game.content_h)), true,
                                                  ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    if (!visible) {
        // Unlike popups, combos and tables, a child must be ended even when its begin returned
        // false.
        ImGui::EndChild();
        return;
    }
    const ImGuiStyle &style = ImGui::GetStyle();
    const float l = ImGui::GetContentRegionAvail().x;
    const bool notice = !m->media_locked && picker_notice_shows();
    // Estimated height of everything but the cover. The additions below must follow what is really
    // drawn: the disc selector, the picker notice with its button, and the wrapped job error.
    float reserve = 372.0f;
    if (launcher_model_disc_count(m) > 1) reserve += 62.0f;
    if (notice) reserve += 84.0f;
    if (m->job_error[0]) reserve += ImGui::CalcTextSize(m->job_error, nullptr, false, l).y + style.ItemSpacing.y;
    // With two discs, no notice or error and padding 8, a visible height of 600 gives 600 - 16 -
    // 434 = 150, and 900 is capped at 368.
    const float h = std::min(368.0f, dashboard_layout().game_visible_h - 2.0f * style.WindowPadding.y - reserve);
    // Under 96 pixels the cover is left out altogether, and with it the gallery refresh and the
    // enlarged view.
    if (h >= 96.0f) {
        cover_area(m, l, h);
        ImGui::Dummy(ImVec2(0, 10));
    }
    draw_verdict_block(m, t, l);
    ImGui::Dummy(ImVec2(0, 10));
    if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76.0f);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        kv_row("File", m->media_set && m->media_name[0] ? m->media_name : t_("(none)"), t, false, false);
        ImGui::EndTable();
    }
    ImGui::Dummy(ImVec2(0, 12));
    media_buttons(m, t, l);
    if (m->job_error[0]) text_wrapped_in(colour(t, kWarning), m->job_error, 0.0f);
    ImGui::Dummy(ImVec2(0, 10));
    game_panel_standins(m, t);
    // Read after the last item, so whatever was drawn above is counted; a change in content shows
    // in the panel's height one frame later.
    if (!fill) s_game.content_h = ImGui::GetCursorPosY() + style.WindowPadding.y;
    ImGui::EndChild();
}

void panel_game_draw(LauncherModel *m, const LauncherTheme *t) { draw_game_panel(m, t, dashboard_layout().game_fill_h); }

} // namespace ui
