// The dashboard's save panel: the console's two memory-card slots as
// cards in a grid (the picture, the Enabled switch, the card's name, its
// used blocks as a strip of 15 squares) with Browse and New. A file that
// is not a memory card (wrong size, not a regular file, no "MC" header) is
// shown as such and never written; New creates its file exclusively and
// refuses an existing one. The pickers draw frames of their own, so a
// choice asked for in a frame runs once that frame has been shown.
#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_picker.h"
#include "launcher/launcher_settings.h"
#include "launcher/launcher_util.h"
#include "launcher/ui/ui_controller.h"
#include "launcher/ui/ui_emoji.h"
#include "launcher/ui/ui_frame.h"
#include "launcher/ui/ui_i18n.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_mods.h"
#include "launcher/ui/ui_screen.h"
#include "launcher/ui/ui_theme.h"
#include "sio/memcard.h"

namespace ui {

namespace {

constexpr float kCardWidth = 300.0f;
constexpr float kQuickModsHeight = 250.0f;
// The picture's width per unit of height.
constexpr float kPictureAspect = 0.902439f;

// What each slot's file is, kept until its path changes.
struct KindCache {
    std::string path;
    int kind = -1;
};
KindCache s_kind[2];

const char *card_path(const LauncherModel *m, int slot) {
    return slot == 0 ? m->settings.memcard_card1 : m->settings.memcard_card2;
}

bool card_enabled(const LauncherModel *m, int slot) {
    return (slot == 0 ? m->settings.memcard_enable1 : m->settings.memcard_enable2) != 0;
}

int slot_kind(const LauncherModel *m, int slot) {
    KindCache &c = s_kind[slot];
    const char *path = card_path(m, slot);
    if (c.kind < 0 || c.path != path) {
        c.path = path;
        c.kind = path[0] ? memcard_file_kind(path) : 1;
    }
    return c.kind;
}

void forget_kind(int slot) { s_kind[slot].kind = -1; }

const char *const kCards[] = {"*.mcd", "*.mcr", "*.mc"};

// The pickers, run once the frame that asked for them has been shown.
void browse_card(LauncherModel *m, int slot) {
    char path[512];
    if (launcher_pick_file("Select memory card image", kCards, 3, "PS1 memory card (.mcd .mcr .mc)", path,
                           sizeof path) == 1 &&
        path[0])
        launcher_model_set_memcard_path(m, slot, path);
    forget_kind(slot);
}

void new_card(LauncherModel *m, int slot) {
    char path[512];
    if (launcher_pick_save_file("Create new memory card", kCards, 3, "PS1 memory card (.mcd)", path, sizeof path) == 1 &&
        path[0])
        memcard_new_card(m, slot, path);
}

void put_status(LauncherModel *m, const char *text) {
    std::snprintf(m->status_text, sizeof m->status_text, "%s", text);
}

// The strip in room pixels at most: 15 squares of up to 18 with 4 between.
void block_strip(const LauncherTheme *t, uint16_t mask, float room) {
    const float a = std::max(2.0f, std::min((room - 56.0f) / 15.0f, 18.0f));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const float alpha = ImGui::GetStyle().Alpha;
    for (int i = 0; i < 15; i++) {
        const ImVec2 lo(p.x + float(i) * (a + 4.0f), p.y), hi(lo.x + a, lo.y + a);
        const bool used = (mask >> i) & 1;
        dl->AddRectFilled(lo, hi, colour_u32(t, used ? kStrongAccent : kControl, alpha), 3.0f);
        dl->AddRect(lo, hi, colour_u32(t, kBorder, alpha), 3.0f);
    }
    ImGui::Dummy(ImVec2(15.0f * a + 56.0f, a));
}

} // namespace

int avail_save(const LauncherModel *m) { return m && m->platform_profile && m->platform_profile->save_panel != 0; }

int save_slot_count(int profile_slots) { return profile_slots == 1 || profile_slots == 2 ? profile_slots : 2; }

int save_grid_columns(float w, float gap, int cells, float *card_w) {
    float cw = kCardWidth;
    auto columns = [&](float width) {
        int c = int(std::floor((w + gap) / (gap + width)));
        return std::clamp(c, 1, std::max(1, cells));
    };
    int cols = columns(cw);
    if (cols == 1) {
        cw = std::min(w, kCardWidth);
        cols = columns(cw);
    }
    if (card_w) *card_w = cw;
    return cols;
}

int memcard_used_blocks(uint16_t mask) {
    int n = 0;
    for (int i = 0; i < 15; i++) n += (mask >> i) & 1;
    return n;
}

void memcard_card_name(const char *path, int slot, char *buf, size_t size) {
    if (!buf || !size) return;
    const char *name = path ? path : "";
    for (const char *s = name; *s; s++)
        if (*s == '/' || *s == '\\') name = s + 1;
    if (!*name) {
        std::snprintf(buf, size, "%s %d", tr("Memory Card"), slot + 1);
        return;
    }
    // At most 39 bytes, cut where a character starts: a name never ends
    // in part of one.
    const size_t n = launcher_util::utf8_fit(name, std::min<size_t>(39, size - 1));
    std::memcpy(buf, name, n);
    buf[n] = '\0';
}

int memcard_file_kind(const char *path) {
    struct stat st{};
    if (!path || !*path) return 1;
    if (::stat(path, &st) != 0) return errno == ENOENT ? 1 : 2;
    if (!S_ISREG(st.st_mode) || st.st_size != off_t(MEMCARD_IMAGE_BYTES)) return 2;
    MemcardSummary s{};
    memcard_summary_path(path, &s);
    return s.formatted ? 0 : 2;
}

void draw_memcard_slot(LauncherModel *m, const LauncherTheme *t, int slot) {
    if (!m || slot < 0 || slot > 1) return;
    ImGui::PushID(slot);
    const bool enabled = card_enabled(m, slot);
    const int kind = slot_kind(m, slot);
    const uint16_t mask = kind == 2 ? 0 : uint16_t(launcher_model_memcard_blocks_used(m, slot) & 0x7FFF);
    const int used = memcard_used_blocks(mask);
    // Everything stays a gap inside the card's side borders (its rows keep
    // their heights, so a short window still shows a message under them).
    const float pad = t->metrics[kSmallGap];
    ImGui::Indent(pad);
    const float room = std::max(1.0f, ImGui::GetContentRegionAvail().x - pad);

    // The picture.
    float h = 108.0f;
    if (dashboard_layout().save_fill_h) {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        h = std::min(std::min(room * 0.5f * 1.1081082f, avail.y - 110.0f), 200.0f);
        if (h < 92.0f) h = 92.0f;
    }
    float w = kPictureAspect * h;
    const ImVec2 top = ImGui::GetCursorPos();
    const LauncherTexture &card = frame_pictures().memcard;
    if (card.name && card.width > 0 && card.height > 0) {
        w = h * float(card.width) / float(card.height);
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(card.name)), ImVec2(w, h));
    } else {
        ImGui::Dummy(ImVec2(w, h));
    }
    const ImVec2 below = ImGui::GetCursorPos();

    // Beside it: the switch, the name and the count.
    const float x = top.x + w + 14.0f;
    ImGui::SetCursorPos(ImVec2(x, top.y));
    bool on = enabled;
    char label[64];
    std::snprintf(label, sizeof label, "%s##mc%d", tr("Enabled"), slot);
    if (ImGui::Checkbox(label, &on)) launcher_model_toggle_memcard(m, slot);
    std::snprintf(label, sizeof label, "card %d enabled", slot + 1);
    item_log_handle(label);
    ImGui::SetCursorPos(ImVec2(x, top.y + ImGui::GetFrameHeight() + 10.0f));
    char name[64];
    memcard_card_name(card_path(m, slot), slot, name, sizeof name);
    // The name is the user's file name: its emoji are drawn in colour.
    char shown[sizeof name * 2];
    emoji_display(name, shown, sizeof shown);
    ImGui::TextColored(colour(t, enabled ? kStrongAccent : kDimText), "%s", shown);
    item_log_handle(name);
    ImGui::SetCursorPos(ImVec2(x, ImGui::GetCursorPosY() + 6.0f));
    char count[32];
    std::snprintf(count, sizeof count, "%d / 15", used);
    ImGui::TextColored(colour(t, kDimText), "%s", count);
    std::snprintf(label, sizeof label, "card %d blocks %s", slot + 1, count);
    item_log_handle(label);
    if (kind == 2) {
        ImGui::SetCursorPosX(x);
        ImGui::TextColored(colour(t, kWarning), "%s", tr("not a memory card"));
        item_log_handle("not a memory card");
    }

    // The strip and the buttons, faded while the card is off.
    ImGui::SetCursorPos(ImVec2(top.x, std::max(below.y, ImGui::GetCursorPosY()) + 14.0f));
    if (!enabled) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.4f);
    block_strip(t, mask, room);
    const float gap = dashboard_layout().save_fill_h ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32.0f) : 16.0f;
    ImGui::Dummy(ImVec2(0, gap));
    const float small = t->metrics[kSmallGap];
    const float bw = (room - small) * 0.5f;
    std::snprintf(label, sizeof label, "%s##browse%d", tr("Browse"), slot);
    if (ImGui::Button(label, ImVec2(bw, 32))) screen_after_present_add(browse_card, slot);
    std::snprintf(label, sizeof label, "Browse %d", slot + 1);
    item_log_handle(label);
    ImGui::SameLine(0, small);
    std::snprintf(label, sizeof label, "%s##new%d", tr("New"), slot);
    if (ImGui::Button(label, ImVec2(bw, 32))) screen_after_present_add(new_card, slot);
    std::snprintf(label, sizeof label, "New %d", slot + 1);
    item_log_handle(label);
    if (!enabled) ImGui::PopStyleVar();
    if (m->memcard_message[slot][0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, colour(t, m->memcard_new[slot] ? kSuccess : kWarning));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + room);
        ImGui::TextUnformatted(m->memcard_message[slot]);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    ImGui::Unindent(pad);
    ImGui::PopID();
}

void draw_save_row(LauncherModel *, const LauncherTheme *) {}

void panel_save_draw(LauncherModel *m, const LauncherTheme *t) {
    if (!m || !avail_save(m)) return;
    const int slots = save_slot_count(m->platform_profile->memcard_blocks);
    // The title's Quick Mods follow the cards as one more cell.
    const int cells = slots + (m->quick_mods_enabled ? 1 : 0);
    const float gap = t->metrics[kSmallGap];
    float card_w = 0.0f;
    const int cols = save_grid_columns(ImGui::GetContentRegionAvail().x, gap, cells, &card_w);
    const bool fill = dashboard_layout().save_fill_h && ImGui::GetContentRegionAvail().y > 180.0f;
    for (int c = 0; c < cells; c++) {
        if (c) {
            if (c % cols) ImGui::SameLine(0, gap);
            else ImGui::Dummy(ImVec2(0, gap));
        }
        char outer[16], inner[16];
        std::snprintf(outer, sizeof outer, "mcc%d", c);
        std::snprintf(inner, sizeof inner, "mcp%d", c);
        dashboard_layout().save_fill_h = fill;
        if (c >= slots) {
            // The Quick Mods cell keeps its height whether or not the cards fill the column.
            begin_container(outer, ImVec2(card_w, kQuickModsHeight), 0,
                            ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
            ImGui::BeginChild(inner, ImVec2(0, 0), true);
            draw_quick_mods(m, t);
            ImGui::EndChild();
            ImGui::EndChild();
            ImGui::PopStyleColor();
        } else if (fill) {
            begin_container(outer, ImVec2(card_w, ImGui::GetContentRegionAvail().y), 0,
                            ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
            ImGui::BeginChild(inner, ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
            draw_memcard_slot(m, t, c);
            ImGui::EndChild();
            ImGui::EndChild();
            ImGui::PopStyleColor();
        } else {
            begin_content_container(outer, card_w);
            begin_content_container(inner, card_w);
            draw_memcard_slot(m, t, c);
            end_content_container();
            // The inner card's border.
            ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                                colour_u32(t, kBorder), t->metrics[kWindowRounding]);
            end_content_container();
        }
    }
    dashboard_layout().save_fill_h = false;
}

bool memcard_new_card(LauncherModel *m, int slot, const char *path) {
    if (!m || slot < 0 || slot > 1 || !path || !*path) return false;
    forget_kind(slot);
    // A new card never replaces a file: whatever is there is kept.
    struct stat st{};
    if (::lstat(path, &st) == 0) {
        // The card shows the refusal in place of its last message.
        put_status(m, "A file with that name already exists");
        std::snprintf(m->memcard_message[slot], sizeof m->memcard_message[slot], "%s", m->status_text);
        m->memcard_new[slot] = 0;
        std::fprintf(stderr, "[rui] memory card %d: %s: A file with that name already exists\n", slot + 1, path);
        return false;
    }
    if (launcher_model_new_memcard(m, slot, path)) return true;
    m->memcard_new[slot] = 0;
    put_status(m, ::lstat(path, &st) == 0 ? "A file with that name already exists" : m->memcard_message[slot]);
    return false;
}

} // namespace ui
