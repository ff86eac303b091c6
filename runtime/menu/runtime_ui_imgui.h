/* The in-game menu model drawn with Dear ImGui inside a frame the caller
 * has begun (between NewFrame and Render, on the caller's current ImGui
 * context): a centred window with the page list and the item list in a
 * desktop or a touch layout, the footer with Resume, and the toast. The
 * built-in menu provider calls it on the game's OpenGL context. */
#ifndef PSX_MENU_RUNTIME_UI_IMGUI_H
#define PSX_MENU_RUNTIME_UI_IMGUI_H

#include "savestate/runtime_ui.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Nothing without a model or a current ImGui context. Closed: only the
 * toast, when one is set. */
void recomp_runtime_ui_render_imgui(RecompRuntimeUi *ui);

#ifdef __cplusplus
}

/* The window's geometry for a display size, as the renderer lays it out
 * (the metrics already scaled in the touch layout). */
struct RuntimeUiImguiLayout {
    bool touch;
    float width, height;  // the window
    float threshold;      // the width from which two columns are drawn
    bool two_columns;
    float k;              // the touch scale of gaps, radii and row height (1 on desktop)
    float margin;         // touch: around the window
    float gap_small, gap_medium, gap_large, radius_small, radius_large, row_height;
};
bool runtime_ui_imgui_layout(const RecompRuntimeUi *ui, float display_w, float display_h, RuntimeUiImguiLayout *out);
#endif

#endif
