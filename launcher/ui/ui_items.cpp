/*
 * Wraps ImGui widgets so that each one submitted also leaves a record in a per-frame list. A
 * wrapper draws its widget first, then item_log_add reads ImGui's last-item rectangle, so logging
 * has to come before another item is submitted. s_items keeps the list being filled apart from the
 * finished one that item_log_find searches.
 */
#include "launcher/ui/ui_items.h"

#include <imgui_internal.h>

#include <cstring>

namespace ui {

namespace {

// The items the frame being drawn logs, and those of the frame before.
struct ItemLog {
    std::vector<LoggedItem> current, last;
};
ItemLog s_items;

// Cuts at the first "##": "OK##swapres" is logged as "OK", "##size" as an empty label.
std::string visible(const char *label) {
    if (!label) return {};
    const char *hash = std::strstr(label, "##");
    return hash ? std::string(label, size_t(hash - label)) : std::string(label);
}

} // namespace

void item_log_new_frame() {
    // Swapping reuses the older list's storage; the clear then invalidates pointers item_log_find
    // returned earlier.
    s_items.last.swap(s_items.current);
    s_items.current.clear();
}

void item_log_add(const char *label) {
    LoggedItem it;
    it.label = visible(label);
    it.min = ImGui::GetItemRectMin();
    it.max = ImGui::GetItemRectMax();
    // Reads the disabled state in force now, so log before the matching EndDisabled.
    it.enabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
    s_items.current.push_back(std::move(it));
}

void item_log_handle(const char *name) {
    item_log_add(name);
    s_items.current.back().handle = true;
}

void item_log_tooltip(const char *text) {
    if (!s_items.current.empty() && text) s_items.current.back().tooltip = text;
}

const std::vector<LoggedItem> &item_log_last_frame() { return s_items.last; }
const std::vector<LoggedItem> &item_log_current() { return s_items.current; }

const LoggedItem *item_log_find(const char *label) {
    if (!label) return nullptr;
    // Labels were cut when logged, so a search text containing "##" matches nothing.
    for (const LoggedItem &it : s_items.last)
        if (it.label == label) return &it;
    return nullptr;
}

bool button(const char *label, ImVec2 size) {
    const bool pressed = ImGui::Button(label, size);
    item_log_add(label);
    return pressed;
}

bool small_button(const char *label) {
    const bool pressed = ImGui::SmallButton(label);
    item_log_add(label);
    return pressed;
}

bool checkbox(const char *label, bool *value) {
    const bool changed = ImGui::Checkbox(label, value);
    item_log_add(label);
    return changed;
}

bool selectable(const char *label, bool selected, ImVec2 size, ImGuiSelectableFlags flags) {
    const bool pressed = ImGui::Selectable(label, selected, flags, size);
    item_log_add(label);
    return pressed;
}

bool input_text(const char *label, char *buffer, size_t size) {
    const bool changed = ImGui::InputText(label, buffer, size);
    item_log_add(label);
    return changed;
}

void tooltip(const char *text) {
    if (!text || !*text) return;
    // Recorded whether or not the item is hovered.
    item_log_tooltip(text);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

} // namespace ui
