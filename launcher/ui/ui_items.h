/* The per-frame item log: the thin widget wrappers record each item's
 * label, rectangle (logical units), enabled state and tooltip, so that the
 * scripted driver can click an item by its label and tests can read what a
 * frame showed. The log of the frame last drawn is kept until the next one
 * ends. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_ITEMS_H
#define PSX_LAUNCHER_UI_ITEMS_H

#include <imgui.h>

#include <string>
#include <vector>

namespace ui {

struct LoggedItem {
    std::string label; /* as drawn: the part before "##" */
    ImVec2 min, max;
    bool enabled = true;
    std::string tooltip;
    /* a name given to the item for scripts and tests, not a drawn text */
    bool handle = false;
};

/* Starts a frame's log; the log being filled becomes the last frame's. */
void item_log_new_frame();
/* Logs the last submitted ImGui item under label. */
void item_log_add(const char *label);
/* Logs the last submitted ImGui item under a name of its own, for an item
 * whose drawn label many items share (scripts click it by that name). */
void item_log_handle(const char *name);
/* Attaches a tooltip text to the last logged item. */
void item_log_tooltip(const char *text);
/* The items of the last complete frame. */
const std::vector<LoggedItem> &item_log_last_frame();
/* The items logged so far in the frame being drawn. */
const std::vector<LoggedItem> &item_log_current();
/* The first item of the last frame with this label; null when none. */
const LoggedItem *item_log_find(const char *label);

/* Widget wrappers that log. */
bool button(const char *label, ImVec2 size = ImVec2(0, 0));
bool small_button(const char *label);
bool checkbox(const char *label, bool *value);
bool selectable(const char *label, bool selected, ImVec2 size = ImVec2(0, 0), ImGuiSelectableFlags flags = 0);
bool input_text(const char *label, char *buffer, size_t size);
/* The hover tooltip of the last item (also shown on disabled items),
 * logged with it. */
void tooltip(const char *text);

} // namespace ui

#endif
