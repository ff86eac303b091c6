// The standard settings menu: items picked from one fixed catalogue by a
// bit mask, the caller's own items after them, in one model that owns the
// arrays it was built from.
#include <cstdlib>
#include <cstring>

#include "savestate/runtime_ui_internal.h"

namespace {

// The catalogue rows that use these lists repeat their length as count and set max to one less, 3
// and 2 here. A label added to a list needs both changed there.
const char *const kFullscreen[] = {"Windowed", "Borderless", "Exclusive"};
const char *const kTextureFilter[] = {"Nearest", "Linear"};
const char *const kFmvFilter[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Tells where an item's upper limit comes from: the catalogue row itself for kFixed, otherwise a
// field of the caller's description.
enum Max { kFixed, kWindowScale, kResolutionScale, kStateSlots };

// One row of the fixed table. bit is the flag that asks for the row and is independent of its
// position, so rows can be reordered without changing what a mask means. Two rows may share a bit,
// as those of bit 19 do.
struct CatalogueEntry {
    int bit;
    const char *key, *page, *label, *help;
    uint32_t kind;
    int32_t min, max, step;
    Max max_from;
    const char *const *labels;
    uint64_t count;
    const char *prompt;
};

constexpr uint32_t T = RECOMP_RUNTIME_UI_TOGGLE, R = RECOMP_RUNTIME_UI_RANGE, C = RECOMP_RUNTIME_UI_CHOICE,
                   A = RECOMP_RUNTIME_UI_ACTION;

// In the order the items are placed; the view mode's labels are built
// from the view flags.
const CatalogueEntry kCatalogue[] = {
    {0, "display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", C, 0, 2, 1, kFixed,
     kFullscreen, 3, nullptr},
    {1, "display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.", R, 1, 0, 1,
     kWindowScale, nullptr, 0, nullptr},
    {2, "display.view_mode", "Display", "View mode", "Native, fixed widescreen, or live window aspect.", C, 0, 2, 1,
     kFixed, nullptr, 0, nullptr},
    {3, "display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.", T, 0, 1, 1,
     kFixed, nullptr, 0, nullptr},
    {19, "display.menu_dim", "Display", "Game dimming", "How dark the game gets behind a menu.", R, 0, 100, 10,
     kFixed, nullptr, 0, nullptr},
    {19, "display.menu_opacity", "Display", "Menu opacity", "How solid the menus' backgrounds are.", R, 0, 100, 10,
     kFixed, nullptr, 0, nullptr},
    {4, "graphics.integer_scale", "Graphics", "Integer scaling", "Snap output to whole native-pixel multiples.", T, 0,
     1, 1, kFixed, nullptr, 0, nullptr},
    {5, "graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.", T, 0, 1, 1, kFixed,
     nullptr, 0, nullptr},
    {6, "graphics.texture_filter", "Graphics", "Texture filtering", "Choose nearest or linear sampling.", C, 0, 1, 1,
     kFixed, kTextureFilter, 2, nullptr},
    {16, "graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.", C, 0, 3, 1,
     kFixed, kFmvFilter, 4, nullptr},
    {7, "graphics.resolution_scale", "Graphics", "Resolution scale", "Set the internal rendering resolution.", R, 1,
     0, 1, kResolutionScale, nullptr, 0, nullptr},
    {8, "graphics.color_correction", "Graphics", "Color correction", "Use display-aware handheld color correction.",
     T, 0, 1, 1, kFixed, nullptr, 0, nullptr},
    {9, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.", T, 0, 1, 1,
     kFixed, nullptr, 0, nullptr},
    {10, "audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", T, 0, 1, 1, kFixed, nullptr, 0,
     nullptr},
    {11, "audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", R, 0, 100, 5, kFixed, nullptr, 0,
     nullptr},
    {12, "system.resume", "System", "Resume game", "Close settings and return to the game.", A, 0, 0, 0, kFixed,
     nullptr, 0, nullptr},
    {21, "system.state_slot", "System", "State slot", "The slot Save state and Load state use.", R, 1, 0, 1,
     kStateSlots, nullptr, 0, nullptr},
    {13, "system.save_state", "System", "Save state", "Save the current state.", A, 0, 0, 0, kFixed, nullptr, 0,
     nullptr},
    {14, "system.load_state", "System", "Load state", "Load the current state slot.", A, 0, 0, 0, kFixed, nullptr, 0,
     nullptr},
    {20, "system.pause_in_menu", "System", "Pause in menu", "Hold the game while a menu is open.", T, 0, 1, 1, kFixed,
     nullptr, 0, nullptr},
    {15, "system.reset", "System", "Reset game", "Reset the emulated machine.", A, 0, 0, 0, kFixed, nullptr, 0,
     nullptr},
    {17, "system.return_to_launcher", "System", "Return to launcher",
     "Close the game, open the launcher. Press twice.", A, 0, 0, 0, kFixed, nullptr, 0,
     "Press again for the launcher"},
    {18, "system.quit", "System", "Quit game", "Close the game. Press twice.", A, 0, 0, 0, kFixed, nullptr, 0,
     "Press again to quit"},
};

// The one is widened before the shift, so that bits above 31 can be formed; n must lie within 0 to
// 63.
constexpr uint64_t bit(int n) { return uint64_t(1) << n; }

// Zero and negative both count as not set, so a description left at zero gets the fallback limits.
int32_t or_default(int32_t v, int32_t fallback) { return v > 0 ? v : fallback; }

// Holds the arrays while the model is being built. It has no destructor, so each failure path must
// call free_all, and on success the pointers pass to the model. Arrays that were not needed stay
// null, which free accepts.
struct Owned {
    RecompRuntimeUiItem *items = nullptr;
    const char **prompts = nullptr, **view_labels = nullptr;
    int32_t *view_values = nullptr;
    void free_all() {
        std::free(items);
        std::free(prompts);
        std::free(view_labels);
        std::free(view_values);
    }
};

} // namespace

// Sizes and allocates the arrays, fills them from the catalogue and the extra items, creates the
// model over them, and only then hands the arrays to it. Null comes back for a null description,
// an empty selection or any failure, with nothing left allocated here.
extern "C" RecompRuntimeUi *recomp_runtime_ui_create_standard(const RecompRuntimeUiStandardDesc *desc) {
    if (!desc) return nullptr;
    const uint64_t flags = desc->flags;
    // Bit 19 places two items.
    uint64_t capacity = desc->extra_items ? desc->extra_count : 0;
    // Counts every set bit, including bits no catalogue row uses, so capacity is an upper bound
    // and the true number of items is n. extra_count is ignored when extra_items is null.
    for (int b = 0; b < 64; b++) capacity += (flags >> b) & 1;
    if (flags & bit(19)) capacity++;
    if (capacity == 0) return nullptr;
    Owned o;
    // Zeroed memory matters: the loop below does not set every field of an item, and values, for
    // one, stays null for all but the view mode.
    o.items = static_cast<RecompRuntimeUiItem *>(std::calloc(size_t(capacity), sizeof(RecompRuntimeUiItem)));
    // prompts runs parallel to the items and exists only if bit 17 or 18 is asked for, the two
    // rows that have a prompt. Entries of the extra items stay null from calloc.
    const bool prompts = (flags & (bit(17) | bit(18))) != 0, view = (flags & bit(2)) != 0;
    if (prompts) o.prompts = static_cast<const char **>(std::calloc(size_t(capacity), sizeof(const char *)));
    if (view) {
        o.view_labels = static_cast<const char **>(std::calloc(3, sizeof(const char *)));
        o.view_values = static_cast<int32_t *>(std::calloc(3, sizeof(int32_t)));
    }
    // All allocations are checked in one place, and a missing array counts as a failure only if it
    // was wanted.
    if (!o.items || (prompts && !o.prompts) || (view && (!o.view_labels || !o.view_values))) {
        o.free_all();
        return nullptr;
    }
    // The view choice: native always, then the views the title offers.
    const char *view_labels[3] = {desc->native_label ? desc->native_label : "Native", nullptr, nullptr};
    // The values travel beside the labels because the list is packed. With only flag 4 set, the
    // labels are native and adaptive, the values 0 and 2, and views is 2, so a label's position is
    // not its value.
    int32_t view_values[3] = {0, 0, 0};
    uint64_t views = 1;
    if (desc->view_flags & 2) {
        view_labels[views] = desc->fixed_label ? desc->fixed_label : "16:9 fixed";
        view_values[views++] = 1;
    }
    if (desc->view_flags & 4) {
        view_labels[views] = desc->adaptive_label ? desc->adaptive_label : "Adaptive";
        view_values[views++] = 2;
    }
    uint64_t n = 0;
    // Walks the table in order, so the items come out in catalogue order whatever the bits'
    // numbers are.
    for (const CatalogueEntry &c : kCatalogue) {
        if (!(flags & bit(c.bit))) continue;
        RecompRuntimeUiItem &it = o.items[n];
        it.key = c.key;
        it.section = c.page;
        it.label = c.label;
        it.help = c.help;
        it.kind = c.kind;
        it.min = c.min;
        it.step = c.step;
        // Window scale and resolution scale fall back to 8 and state slots to 10 when the caller
        // gives no positive limit. The 0 that those catalogue rows carry as max is never used.
        it.max = c.max_from == kWindowScale       ? or_default(desc->window_scale_max, 8)
                 : c.max_from == kResolutionScale ? or_default(desc->resolution_scale_max, 8)
                 : c.max_from == kStateSlots      ? or_default(desc->state_slot_count, 10)
                                                  : c.max;
        // The cast only fits the item's field type. These tables are static and shared by every
        // model, so they must not be written through this pointer or freed.
        it.labels = const_cast<const char **>(c.labels);
        it.count = c.count;
        // This row needs bit 2, the same bit that caused the view arrays to be allocated, so both
        // are present here. The local lists are copied to the heap because the model outlives this
        // call.
        if (std::strcmp(c.key, "display.view_mode") == 0) {
            std::memcpy(o.view_labels, view_labels, sizeof view_labels);
            std::memcpy(o.view_values, view_values, sizeof view_values);
            it.labels = o.view_labels;
            it.values = o.view_values;
            it.count = views;
        }
        // Uses the same n as the item, before it is raised, to keep both arrays in step.
        if (o.prompts) o.prompts[n] = c.prompt;
        n++;
    }
    if (desc->extra_items)
        for (uint64_t i = 0; i < desc->extra_count; i++) o.items[n++] = desc->extra_items[i];
    // A copy, so the caller's description stays unchanged; items and item_count set in its base
    // are replaced.
    RecompRuntimeUiDesc base = desc->base;
    base.items = o.items;
    base.item_count = n;
    RecompRuntimeUi *ui = recomp_runtime_ui_create(&base);
    // Until the model exists, the arrays still belong to this function and have to be freed here.
    if (!ui) {
        o.free_all();
        return nullptr;
    }
    // From here on the model holds the only lasting pointers to the four arrays. Freeing them in
    // this function as well would leave it with dangling ones.
    ui->own_items = o.items;
    ui->own_view_labels = o.view_labels;
    ui->own_view_values = o.view_values;
    ui->prompts = o.prompts;
    return ui;
}
