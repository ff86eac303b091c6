/*
 * Draws the runtime menu and its toast as ImGui windows from the model's state.
 * recomp_runtime_ui_render_imgui works out a layout from the display size and theme, then
 * menu_window builds header, body and footer, with page_list and item_list filling the body.
 * Clicks change the model straight away, so a function that moves into or out of a folder or
 * section stops listing and leaves the new content to the next frame. It must run between
 * ImGui::NewFrame and ImGui::Render with a current context.
 */
#include "menu/runtime_ui_imgui.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_theme.h"
#include "savestate/runtime_ui_internal.h"

namespace {

// alpha_scale fades the theme's own alpha rather than replacing it: 0.5 on an alpha of 0.8 gives
// 0.4.
ImVec4 colour(const LauncherTheme &t, int role, float alpha_scale = 1.0f) {
    const float *c = t.colours[role];
    return ImVec4(c[0], c[1], c[2], c[3] * alpha_scale);
}

// The value column of an item row.
void value_text(const RecompRuntimeUi *ui, const RecompRuntimeUiItem *item, char *out, size_t size) {
    auto put = [&](const char *s) { std::snprintf(out, size, "%s", s); };
    if (item->kind == RECOMP_RUNTIME_UI_ACTION) return put("OPEN");
    if (item->kind == RECOMP_RUNTIME_UI_TEXT) {
        recomp_runtime_ui_current_text(ui, item, out, size);
        if (!out[0]) put("(not set)");
        return;
    }
    int v = 0;
    if (!recomp_runtime_ui_current_value(ui, item, &v)) return put("Unavailable");
    if (item->kind == RECOMP_RUNTIME_UI_TOGGLE) return put(v ? "On" : "Off");
    if (item->kind == RECOMP_RUNTIME_UI_CHOICE) {
        const char *label = runtime_ui_choice_label(item, v);
        return put(label ? label : "Unavailable");
    }
    // Stored in hundredths: 150 shows as 1.50x.
    if (item->key && std::strcmp(item->key, "input.gyro_sensitivity") == 0)
        std::snprintf(out, size, "%.2fx", v / 100.0);
    else
        std::snprintf(out, size, "%d", v);
}

// Another page becomes current, keeping whether the item list has focus.
void make_page_current(RecompRuntimeUi *ui, size_t page) {
    // Hovering calls this every frame; without the early return, the row and folder would be reset
    // each time.
    if (ui->page == page) return;
    ui->page = page;
    ui->row = 0;
    ui->folder[0] = 0;
    ui->depth = 0;
}

struct Frame {
    RecompRuntimeUi *ui;
    const LauncherTheme *theme;
    RuntimeUiImguiLayout lay;
};

// The pages as selectables; click mode enters the section clicked.
void page_list(const Frame &f, bool click_mode) {
    // In two columns a click or hover only changes the page shown beside the list. In click mode
    // hovering also marks the page, but a click enters it and ends the loop, as the list is being
    // replaced.
    RecompRuntimeUi *ui = f.ui;
    for (size_t i = 0; i < ui->page_count; i++) {
        ImGui::PushID(int(i));
        const bool clicked =
            ImGui::Selectable(ui->pages[i], ui->page == i, 0, ImVec2(0, f.lay.row_height));
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        if (clicked && click_mode) {
            recomp_runtime_ui_enter_section(ui, i);
            return;
        }
        if (clicked || hovered) make_page_current(ui, i);
    }
}

// One item row: label, value or its editor, help and range buttons.
void item_row(const Frame &f, size_t index, const RecompRuntimeUiItem *item, bool scroll_to) {
    // The row is one wide selectable that takes clicks, with its texts painted over it through the
    // draw list, which moves no cursor. Buttons and the editor are placed on top by hand.
    RecompRuntimeUi *ui = f.ui;
    const RuntimeUiImguiLayout &L = f.lay;
    const LauncherTheme &t = *f.theme;
    // Read once: the same answer has to decide both BeginDisabled and EndDisabled, even if a click
    // below changes what the model would say.
    const bool enabled = recomp_runtime_ui_item_enabled(ui, item) != 0;
    const bool selected = ui->in_section && ui->row == index;
    const bool range = item->kind == RECOMP_RUNTIME_UI_RANGE;
    const bool text = item->kind == RECOMP_RUNTIME_UI_TEXT;
    const bool has_help = item->help && item->help[0];
    const float h = L.row_height + (has_help ? L.gap_small : 0.0f);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float right = pos.x + width;
    ImGui::PushID(int(index));
    if (!enabled) ImGui::BeginDisabled();
    // Without overlap allowed, the wide selectable would keep the mouse from the widgets laid over
    // it.
    const ImGuiSelectableFlags flags = range || text ? ImGuiSelectableFlags_AllowItemOverlap : 0;
    if (ImGui::Selectable("##setting", selected, flags, ImVec2(width, h))) {
        // recomp_runtime_ui_adjust_current works on the selected row, so the row is set first. A
        // range is only selected here; its own buttons change it.
        ui->row = index;
        ui->in_section = 1;
        if (!range) recomp_runtime_ui_adjust_current(ui, 1, 1, 0);
    } else if (ImGui::IsItemHovered()) {
        ui->row = index;
    }
    // Scrolls to the line just laid out (the selectable).
    if (scroll_to) ImGui::SetScrollHereY(0.5f);
    // The position below the selectable, restored at the end so the overlaid widgets do not shift
    // the next row.
    const ImVec2 next = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const float line = ImGui::GetTextLineHeight();
    dl->AddText(ImVec2(pos.x + L.gap_medium, pos.y + L.gap_small),
                ImGui::GetColorU32(enabled ? colour(t, THEME_TEXT) : colour(t, THEME_DIM_TEXT, 0.65f)),
                item->label ? item->label : "");
    if (has_help)
        dl->AddText(ImVec2(pos.x + L.gap_medium, pos.y + L.gap_small + line + 2),
                    ImGui::GetColorU32(colour(t, THEME_DIM_TEXT)), item->help);
    const float frame_h = ImGui::GetFrameHeight();
    const bool editing = text && ui->text_active && selected && enabled;
    float reserved = 0;
    if (range && enabled) {
        const float bw = L.touch ? std::max(76.0f, 0.9f * h) : 38.0f;
        const float bh = L.touch ? std::max(0.72f * h, frame_h) : frame_h;
        const float gap = L.touch ? 12.0f : 6.0f;
        // Width the buttons take from the right, which the value text is then moved left by: with
        // 38-wide buttons, a gap of 6 and a gap_small of 8 it is 90.
        reserved = 2 * bw + gap + L.gap_small;
        const float y = pos.y + (h - bh) * 0.5f;
        ImGui::SetCursorScreenPos(ImVec2(right - L.gap_small - 2 * bw - gap, y));
        int step = 0;
        if (ImGui::Button("-", ImVec2(bw, bh))) step = -1;
        ImGui::SetCursorScreenPos(ImVec2(right - L.gap_small - bw, y));
        if (ImGui::Button("+", ImVec2(bw, bh))) step = 1;
        if (step) {
            ui->row = index;
            recomp_runtime_ui_adjust_current(ui, step, 1, 0);
        }
    }
    if (editing) {
        const float fw = L.touch ? std::clamp(0.42f * width, 240.0f, 520.0f) : 200.0f;
        ImGui::SetCursorScreenPos(ImVec2(right - L.gap_medium - fw, pos.y + (h - frame_h) * 0.5f));
        ImGui::SetNextItemWidth(fw);
        // Asks for focus while nothing is active, so the editor can be typed in at once; repeating
        // it on an active field is avoided.
        if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
        // Enter commits the text. Losing focus any other way ends editing without a commit, so the
        // model keeps its value.
        if (ImGui::InputText("##edit", ui->edit, sizeof ui->edit,
                             ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll)) {
            recomp_runtime_ui_commit_text(ui, item, ui->edit);
            ui->text_active = 0;
        } else if (ImGui::IsItemDeactivated()) {
            ui->text_active = 0;
        }
    } else {
        char value[128];
        value_text(ui, item, value, sizeof value);
        const float vw = ImGui::CalcTextSize(value).x;
        const ImVec4 c = selected && enabled ? colour(t, THEME_ACCENT_TEXT) : colour(t, THEME_DIM_TEXT);
        dl->AddText(ImVec2(right - L.gap_medium - reserved - vw, pos.y + L.gap_small), ImGui::GetColorU32(c), value);
    }
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopID();
    ImGui::SetCursorScreenPos(next);
}

void item_list(const Frame &f) {
    RecompRuntimeUi *ui = f.ui;
    const size_t n = recomp_runtime_ui_page_entry_count(ui);
    // A row the keys or pads newly selected is scrolled into view once.
    ImGuiStorage *storage = ImGui::GetStateStorage();
    // Kept in the window's storage between frames, -1 when no row is selected: going from 3 to 4
    // gives shown 3 and want 4, and a frame later both are 4.
    const ImGuiID shown_key = ImGui::GetID("##shown-row");
    const int shown = storage->GetInt(shown_key, -1), want = ui->in_section ? int(ui->row) : -1;
    storage->SetInt(shown_key, want);
    for (size_t i = 0; i < n; i++) {
        char name[192];
        const RecompRuntimeUiItem *item = recomp_runtime_ui_page_entry(ui, i, name, sizeof name);
        const bool scroll_to = want == int(i) && shown != want;
        // A null entry is a folder, whose title was written to name; it has no value column.
        if (item) {
            item_row(f, i, item, scroll_to);
            continue;
        }
        // Room for the longest name: 191 characters, the three of the arrow suffix and the
        // terminator make 195 of 196.
        char label[sizeof name + 4];
        std::snprintf(label, sizeof label, "%s  >", name);
        const bool selected = ui->in_section && ui->row == i;
        ImGui::PushID(int(i));
        const bool clicked = ImGui::Selectable(label, selected, 0, ImVec2(0, f.lay.row_height));
        const bool hovered = ImGui::IsItemHovered();
        if (scroll_to) ImGui::SetScrollHereY(0.5f);
        ImGui::PopID();
        if (clicked) {
            ui->row = i;
            recomp_runtime_ui_enter_folder(ui, i);
            // The count n belongs to the list just left, so the loop must not go on.
            return;
        }
        if (hovered) ui->row = i;
    }
}

void page_heading(const Frame &f) {
    char title[256];
    recomp_runtime_ui_page_title(f.ui, title, sizeof title);
    ImGui::TextColored(colour(*f.theme, THEME_ACCENT_TEXT), "%s", title);
    ImGui::Separator();
}

// The status line's counter runs on time: 60 counts a second, the
// fraction kept between frames.
void advance_status(RecompRuntimeUi *ui, float dt) {
    // With 3 counts left and frames of 0.03 s, the first gives 1.8: one count off, 0.8 kept. The
    // second gives 2.6, whose 2 is all that is left, so the line ends.
    const float advance = 60.0f * dt + ui->status_fraction;
    const float whole = std::floor(advance);
    // Tested before the subtraction, which would wrap round below zero on the unsigned counter.
    if (whole >= float(ui->status_frames)) {
        ui->status_frames = 0;
        ui->status_fraction = 0.0f;
        return;
    }
    ui->status_frames -= uint32_t(whole);
    ui->status_fraction = advance - whole;
}

// Builds the whole menu for one frame. Style pushes come before Begin, since the window takes its
// padding, rounding and background there, and are popped after End whatever Begin returned.
void menu_window(RecompRuntimeUi *ui, const LauncherTheme &theme, const RuntimeUiImguiLayout &L) {
    const ImGuiIO &io = ImGui::GetIO();
    const float W = io.DisplaySize.x, H = io.DisplaySize.y, m = std::min(W, H);
    Frame f{ui, &theme, L};
    ImGui::GetBackgroundDrawList()->AddRectFilled(
        ImVec2(0, 0), ImVec2(W, H), IM_COL32(0, 0, 0, int(std::lround(ui->dim * 255.0f))));
    ImGui::SetNextWindowPos(ImVec2(W * 0.5f, H * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(L.width, L.height), ImGuiCond_Always);
    ImGuiWindowFlags wf = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings |
                          ImGuiWindowFlags_NoCollapse;
    // The model keeps the selected row itself, so ImGui's own navigation stays off except during
    // text editing.
    if (!ui->text_active) wf |= ImGuiWindowFlags_NoNavInputs;
    // Number of style variables to pop: the five below, or seven with the two touch adds. Change
    // it along with the pushes.
    int vars = 5;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, L.radius_large);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, L.radius_small);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, L.radius_small);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(L.gap_large, L.gap_large));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(L.gap_small, L.gap_small));
    if (L.touch) {
        const float bar = std::max(30.0f, 1.5f * L.gap_large);
        ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, bar);
        ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, bar);
        vars += 2;
    }
    const int colours = 11;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(theme, THEME_WINDOW_BG, 0.98f * ui->opacity));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, colour(theme, THEME_PANEL, 0.96f * ui->opacity));
    ImGui::PushStyleColor(ImGuiCol_Border, colour(theme, THEME_BORDER));
    ImGui::PushStyleColor(ImGuiCol_Text, colour(theme, THEME_TEXT));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, colour(theme, THEME_DIM_TEXT));
    ImGui::PushStyleColor(ImGuiCol_Header, colour(theme, THEME_BUTTON_HOVERED));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, colour(theme, THEME_HEADER_HOVERED));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, colour(theme, THEME_ACTIVE));
    ImGui::PushStyleColor(ImGuiCol_Button, colour(theme, THEME_BUTTON));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour(theme, THEME_BUTTON_HOVERED));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour(theme, THEME_ACTIVE));
    if (ImGui::Begin("##recomp-runtime-ui", nullptr, wf)) {
        if (L.touch) {
            // The text grows with the shorter side within limits: 1080 gives 38.88 pixels, 720
            // gives 25.92 and is raised to 34. The scale never shrinks the font.
            const float px = std::clamp(0.036f * m, 34.0f, 48.0f);
            ImGui::SetWindowFontScale(std::clamp(px / ImGui::GetFontSize(), 1.0f, 4.0f));
        }
        // Header.
        ImGui::TextColored(colour(theme, THEME_ACCENT_TEXT), "%s", ui->d.title ? ui->d.title : "Settings");
        if (ui->d.subtitle && ui->d.subtitle[0]) {
            ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - ImGui::CalcTextSize(ui->d.subtitle).x);
            ImGui::TextDisabled("%s", ui->d.subtitle);
        }
        ImGui::Separator();
        // Footer sizes, so that the body takes what is left.
        const ImGuiStyle &style = ImGui::GetStyle();
        char hint[192];
        if (L.touch)
            std::snprintf(hint, sizeof hint, "Tap a section or setting");
        else
            std::snprintf(hint, sizeof hint, "%s  Select    %s  Back    D-pad / Arrows  Navigate",
                          ui->d.accept_hint ? ui->d.accept_hint : "Select", ui->d.back_hint ? ui->d.back_hint : "Back");
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        float button_w = 2 * L.gap_large + ImGui::CalcTextSize("Resume").x;
        if (L.touch) button_w = std::max(320.0f, button_w);
        // The 40% cap wins over the 320 minimum: an available width of 600 gives 240, leaving room
        // for the hint.
        button_w = std::min(0.4f * avail.x, button_w);
        const float button_h = L.touch ? std::max(0.82f * L.row_height, ImGui::GetFrameHeight()) : 0.0f;
        const float hint_w = std::max(1.0f, avail.x - button_w - style.ItemSpacing.x);
        uint32_t status_frames = 0;
        const char *status = recomp_runtime_ui_status(ui, &status_frames);
        float left_h = ImGui::CalcTextSize(hint, nullptr, false, hint_w).y;
        if (status_frames > 0) left_h += style.ItemSpacing.y + ImGui::CalcTextSize(status).y;
        const float footer_h = std::max(L.touch ? button_h : ImGui::GetFrameHeight(), left_h);
        // Kept at 1 or more because BeginChild reads a height of 0 or less as a request for the
        // remaining space.
        const float body_h = std::max(1.0f, avail.y - (L.gap_large + footer_h + 2));
        // Body.
        if (L.two_columns) {
            // A fifth of the width on touch, held to 280..520: a width of 1866 gives 373.2.
            const float list_w = L.touch ? std::clamp(0.2f * L.width, 280.0f, 520.0f) : 190.0f;
            if (ImGui::BeginChild("##sections", ImVec2(list_w, body_h), true)) page_list(f, false);
            // EndChild is due even when BeginChild returned false.
            ImGui::EndChild();
            ImGui::SameLine();
            if (ImGui::BeginChild("##items", ImVec2(0, body_h), true)) {
                bool listed = true;
                if (ui->in_section && ui->depth > 0 && ImGui::SmallButton("< Back")) {
                    recomp_runtime_ui_leave_folder(ui);
                    listed = false;
                }
                if (listed) {
                    page_heading(f);
                    item_list(f);
                }
            }
            ImGui::EndChild();
        } else {
            if (ImGui::BeginChild("##content", ImVec2(0, body_h), true)) {
                if (ui->in_section) {
                    bool listed = true;
                    if (ImGui::SmallButton("< Back")) {
                        // Goes up one level at a time: out of the folder first, then out of the
                        // section.
                        if (ui->depth > 0)
                            recomp_runtime_ui_leave_folder(ui);
                        else
                            recomp_runtime_ui_leave_section(ui);
                        listed = false;
                    }
                    if (listed) {
                        page_heading(f);
                        item_list(f);
                    }
                } else {
                    // One column shows either the sections or the items, so a click has to open
                    // the section.
                    page_list(f, true);
                }
            }
            ImGui::EndChild();
        }
        // Footer.
        ImGui::Separator();
        if (ImGui::BeginChild("##footer", ImVec2(0, footer_h), false, ImGuiWindowFlags_NoScrollbar)) {
            const float x0 = ImGui::GetCursorPosX();
            ImGui::BeginGroup();
            ImGui::PushTextWrapPos(x0 + hint_w);
            ImGui::TextDisabled("%s", hint);
            ImGui::PopTextWrapPos();
            if (status_frames > 0) {
                ImGui::TextColored(colour(theme, THEME_ACCENT_TEXT), "%s", status);
                advance_status(ui, io.DeltaTime);
            }
            ImGui::EndGroup();
            ImGui::SameLine(x0 + avail.x - button_w);
            if (ImGui::Button("Resume", ImVec2(button_w, button_h))) recomp_runtime_ui_close(ui);
        }
        ImGui::EndChild();
    }
    ImGui::End();
    ImGui::PopStyleColor(colours);
    ImGui::PopStyleVar(vars);
}

// Sits at the top centre, sized to its content, and takes no input, so it does not get in the way
// of the menu or steal its focus.
void toast_window(RecompRuntimeUi *ui, const LauncherTheme &theme, const RuntimeUiImguiLayout &L) {
    const ImGuiIO &io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, L.gap_large), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    // Replaces the background's alpha, so opacity is applied here and not in the pushed colour.
    ImGui::SetNextWindowBgAlpha(0.92f * ui->opacity);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, L.radius_large);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(L.gap_large, L.gap_medium));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(theme, THEME_PANEL));
    ImGui::PushStyleColor(ImGuiCol_Border, colour(theme, THEME_ACCENT_TEXT, 0.85f));
    const ImGuiWindowFlags wf = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                                ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoSavedSettings |
                                ImGuiWindowFlags_NoMove;
    if (ImGui::Begin("##recomp-runtime-ui-toast", nullptr, wf)) {
        const bool title = ui->toast_title[0] != 0, body = ui->toast_body[0] != 0;
        if (title) ImGui::TextColored(colour(theme, THEME_ACCENT_TEXT), "%s", ui->toast_title);
        if (title && body) ImGui::Separator();
        if (body) ImGui::TextColored(colour(theme, THEME_TEXT), "%s", ui->toast_body);
    }
    ImGui::End();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
}

} // namespace

// Works out sizes without touching ImGui, so it can be called outside a frame.
bool runtime_ui_imgui_layout(const RecompRuntimeUi *ui, float W, float H, RuntimeUiImguiLayout *out) {
    // Written this way round, the size tests also reject NaN. out is untouched when false is
    // returned.
    if (!ui || !out || !(W > 0) || !(H > 0)) return false;
    LauncherTheme theme;
    launcher_theme_by_name(&theme, ui->d.platform);
    RuntimeUiImguiLayout L{};
    L.touch = (ui->d.layout_flags & 1u) != 0;
    L.gap_small = theme.metrics[THEME_GAP_SMALL];
    L.gap_medium = theme.metrics[THEME_GAP_MEDIUM];
    L.gap_large = theme.metrics[THEME_GAP_LARGE];
    L.radius_small = theme.metrics[THEME_RADIUS_SMALL];
    L.radius_large = theme.metrics[THEME_RADIUS_LARGE];
    L.row_height = theme.metrics[THEME_ROW_HEIGHT];
    L.k = 1.0f;
    if (L.touch) {
        const float m = std::min(W, H);
        // The factor that brings the row height to 8.5% of the shorter side, within 92..124; the
        // gaps and radii then scale alike. A side of 1200 with a row height of 34 gives 102 / 34 =
        // 3.
        L.k = std::clamp(0.085f * m, 92.0f, 124.0f) / L.row_height;
        for (float *v : {&L.gap_small, &L.gap_medium, &L.gap_large, &L.radius_small, &L.radius_large, &L.row_height})
            *v *= L.k;
        L.margin = std::max(20.0f, 0.025f * m);
        L.width = W - 2 * L.margin;
        L.height = H - 2 * L.margin;
        L.threshold = 900.0f;
    } else {
        // At 1280 by 720 this gives 780 by 672 and two columns; at 680 wide, 632 falls under the
        // threshold and gives one.
        L.width = std::min(W - 48.0f, 780.0f);
        L.height = std::min(H - 48.0f, 680.0f);
        L.threshold = 640.0f;
    }
    L.two_columns = L.width >= L.threshold;
    *out = L;
    return true;
}

// Does nothing without a model, a context or a display area. The menu and the toast are tested
// separately, so this draws a toast even while the menu is closed.
extern "C" void recomp_runtime_ui_render_imgui(RecompRuntimeUi *ui) {
    if (!ui || !ImGui::GetCurrentContext()) return;
    const ImGuiIO &io = ImGui::GetIO();
    RuntimeUiImguiLayout L;
    if (!runtime_ui_imgui_layout(ui, io.DisplaySize.x, io.DisplaySize.y, &L)) return;
    LauncherTheme theme;
    launcher_theme_by_name(&theme, ui->d.platform);
    if (ui->open) menu_window(ui, theme, L);
    if (recomp_runtime_ui_toast_visible(ui)) toast_window(ui, theme, L);
}
