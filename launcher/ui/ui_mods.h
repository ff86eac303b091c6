/* The Mods view's two pages (features with their options, installed
 * packages) and the dashboard's quick mods list, all through the mod
 * provider table: the listing and search rules shared with the lobby, the
 * integer and text option widgets, the one road by which a feature is
 * switched, and the feature's files (picking, the walk over the required
 * ones still unset, the "Files" section). Nothing of the catalogue is
 * kept: every frame asks the provider again. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_MODS_H
#define PSX_LAUNCHER_UI_MODS_H

#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"

/* Listing rules. A hidden feature is concealed while the provider asks to
 * hide hidden features; otherwise it is listed only while enabled. */
int launcher_mod_feature_concealed(const RecompLauncherCModProvider *p, const RecompLauncherCModFeature *f);
int launcher_mod_feature_listed(const RecompLauncherCModProvider *p, const RecompLauncherCModFeature *f);
/* A package is unlisted only while hidden features are concealed and it
 * has features, all of them hidden. */
int launcher_mod_package_listed(const RecompLauncherCModProvider *p, const RecompLauncherCModPackage *pkg);
int launcher_mod_listed_feature_count(const RecompLauncherCModProvider *p);

namespace ui {

void draw_mod_packages(LauncherModel *m, const LauncherTheme *t);
void draw_mod_features(LauncherModel *m, const LauncherTheme *t);
void draw_quick_mods(LauncherModel *m, const LauncherTheme *t);

/* The query as one contiguous ASCII-case-blind substring of the package's
 * name, id, author and description joined by blanks; "" matches all. */
bool mod_text_matches(const char *query, const RecompLauncherCModPackage &pkg);
/* "by: " and the author text with the links' names drawn as links. */
void draw_linkified_mod_author(const char *author, const RecompLauncherCModAuthorLink *links, int count,
                               const LauncherTheme *t);
/* Option widgets: true on a change, with the new value text in out (128
 * bytes). The integer one takes a value when the field is left after an
 * edit or a +/- step, clamped and snapped onto min + k * step; an option
 * whose min is above its max or whose step is 0 is drawn disabled with a
 * note. The text one keeps the user's edit across frames and gives it
 * when the field is left after an edit. */
bool draw_mod_integer_option(const RecompLauncherCModOption &o, char *out);
bool draw_mod_text_option(const RecompLauncherCModOption &o, char *out);

/* One row of the feature lists: the provider index and the feature. */
struct ModFeatureListItem {
    int index;
    RecompLauncherCModFeature feature;
};
/* Group, name, package id, feature id, byte-wise. */
bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b);
/* The one road by which a screen switches a feature; a refusal goes to the
 * status line. A feature switched on asks for its required files. */
void change_mod_feature(LauncherModel *m, const RecompLauncherCModFeature &f, bool enable);
/* One option row of a feature (the Mods page and the lobby). */
void draw_mod_feature_option(LauncherModel *m, const RecompLauncherCModFeature &f, const RecompLauncherCModOption &o);
/* After a package or feature change: the BIOS is checked again, because
 * mods can change which BIOS the game needs. */
void mod_bios_recheck(LauncherModel *m);

/* Feature files. */
/* The picker patterns of a comma-separated list: its non-empty pieces. */
std::vector<std::string> mod_resource_patterns(const char *file_patterns);
/* Opens the picker for one resource; the answer is stored through the
 * provider in a later call, then on_done gets the path (null when
 * cancelled) and whether it was stored. */
void pick_mod_feature_resource(LauncherModel *m, const char *package_id, const char *feature_id,
                               const RecompLauncherCModResource &r,
                               std::function<void(const char *path, bool stored)> on_done);
/* Asks, one picker at a time, for the required files from index start on
 * that have no path yet; a cancel leaves a reminder in the status line. */
void prompt_missing_mod_resources(LauncherModel *m, const std::string &package_id, const std::string &feature_id,
                                  int start);
/* The "Files" section of one feature's detail pane. */
void draw_mod_feature_files(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCModFeature &f);

/* The pickers of the Mods screens. A request asked for during a frame is
 * served once that frame has been shown (screen_after_present); a second
 * request in the same frame replaces the first, unanswered. Tests put a
 * picker of their own in its place. */
struct ModPickRequest {
    int kind = 0; /* 0 open a file, 2 choose a folder */
    std::string title;
    std::vector<std::string> filters;
    std::string filter_description;
    std::function<void(const char *path)> on_picked; /* null path: cancelled */
};
using ModPicker = void (*)(LauncherModel *m, ModPickRequest request);
void set_mod_picker(ModPicker picker); /* null: the launcher's pickers */
void mod_pick(LauncherModel *m, ModPickRequest request);

} // namespace ui

#endif
