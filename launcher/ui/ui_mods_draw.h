/* Drawing pieces the Mods sources share among themselves (the packages
 * page, the features page and the files section); not for other screens,
 * which use ui_mods.h. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_MODS_DRAW_H
#define PSX_LAUNCHER_UI_MODS_DRAW_H

#include <functional>
#include <string>

#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/ui_i18n.h"

namespace ui {

/* Texts of manifests are drawn unformatted, never as format strings. */
void text_in(const LauncherTheme *t, int role, const char *text);
/* The same, logged as an item (placeholders and notes a script looks for). */
void note_in(const LauncherTheme *t, int role, const char *text);
void wrapped(const char *text);
void wrapped_in(const LauncherTheme *t, int role, const char *text);
/* The hover tooltip of the last item, wrapped at 420 units. */
void wrapped_tooltip(const char *text);
void put_status(LauncherModel *m, const std::string &text);
/* A fixed format with up to two texts. */
std::string formatted(const char *format, const char *a, const char *b);
/* ASCII-case-blind substring test. */
bool lower_contains(const std::string &haystack, const char *query);
/* The five slots the features page needs. */
bool has_feature_slots(const RecompLauncherCModProvider *p);
/* "Source: " and the source link. */
void draw_source_line(const LauncherTheme *t, const char *name, const char *url);
/* The "Install <extension>" button with its picker and the install call. */
void draw_install_button(LauncherModel *m);
/* One option's control by its type; true with the new value in work. */
bool draw_option_control(const RecompLauncherCModOption &o, char *work,
                         const std::function<bool(int, RecompLauncherCModChoice *)> &choice_at);

} // namespace ui

#endif
