/* Text helpers the modals and the setup wizard share: every shown text
 * goes through the translation hook and into the item log, so that a
 * frame's texts can be read back like its buttons; and the centring of a
 * dialog, which the built-in browser's modal uses too. Launcher main
 * thread. */
#ifndef PSX_LAUNCHER_UI_MODALS_TEXT_H
#define PSX_LAUNCHER_UI_MODALS_TEXT_H

#include <imgui.h>

#include "launcher/launcher_entry.h"
#include "launcher/ui/ui_i18n.h"

namespace ui::modal_text {

/* One line in the current text colour. */
void text(const char *s);
void text_coloured(const LauncherTheme *t, int role, const char *s);
/* Wrapped at wrap units from the window's left edge (0: the content
 * region's right edge). */
void wrapped(const LauncherTheme *t, int role, const char *s, float wrap);
/* Centres the next window on the main viewport (pivot at its middle). */
void centre_next_window(ImGuiCond cond);
/* A port text of digits only with a value from 1 to 65535. */
bool port_text_valid(const char *s);

} // namespace ui::modal_text

#endif
