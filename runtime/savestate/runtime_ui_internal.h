// The model record, shared by the model, the standard catalogue and the
// software renderer of runtime/menu/ (providers see only runtime_ui.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "savestate/runtime_ui.h"

struct RecompRuntimeUi {
    RecompRuntimeUiDesc d;
    char **pages;
    size_t page_count;
    size_t page;
    size_t row;
    int open;
    int in_section;
    char folder[192]; // folder names joined by '/'
    int depth;
    size_t stack[8]; // the row saved at each folder level entered
    // Room for the longest line a provider sets (its quick-restart notice).
    char status[96];
    uint32_t status_serial; // counts every status set
    uint32_t status_frames;
    float status_fraction; // for renderers that count partial frames
    const RecompRuntimeUiItem *pending;
    int text_active;
    char edit[128];
    float dim, opacity;
    char toast_title[96];
    char toast_body[320];
    // Owned by the standard menu's model: freed by destroy.
    RecompRuntimeUiItem *own_items;
    const char **own_view_labels;
    int32_t *own_view_values;
    const char **prompts; // parallel to the items; null runs at once
};

// Status durations, in drawn frames.
constexpr uint32_t kRuntimeUiStatusFrames = 180;
constexpr uint32_t kRuntimeUiSavedFrames = 90;

// A choice's number of entries (0 or less when it has none), the entry
// holding value v (-1 for none) and that entry's label (null for none).
int64_t runtime_ui_choice_count(const RecompRuntimeUiItem *item);
int64_t runtime_ui_choice_index(const RecompRuntimeUiItem *item, int v);
const char *runtime_ui_choice_label(const RecompRuntimeUiItem *item, int v);

// The value text of an item row: ">" for an action, "On"/"Off", the choice
// label, the decimal value, "?" when it cannot be had.
void runtime_ui_value_text(const RecompRuntimeUi *ui, const RecompRuntimeUiItem *item, char *out, size_t size);
