/* The one translation hook every text of the launcher's screens passes
 * through before it is measured or drawn (launcher_i18n_text, declared
 * with the launcher's settings operations). Until the launcher is
 * translated it returns its argument; a hook put in its place (a
 * translation, or a test's marker) sees every text. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_I18N_H
#define PSX_LAUNCHER_UI_I18N_H

namespace ui {

/* Returns the text to show for text (never null for a non-null text; the
 * result stays valid at least until the frame ends). */
using I18nHook = const char *(*)(const char *text);
/* Puts hook in place of the identity; null puts the identity back. */
void set_i18n_hook(I18nHook hook);

/* Short name used by the screens. */
const char *tr(const char *text);

} // namespace ui

#endif
