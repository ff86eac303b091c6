// The features page of the Mods view (the grouped feature list, "Disable
// all", the detail pane with its validation messages and options), the one
// road by which a feature is switched, and the quick mods list.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_util.h"
#include "launcher/ui/ui_commit.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_mods.h"
#include "launcher/ui/ui_mods_draw.h"
#include "launcher/ui/ui_theme.h"

namespace ui {

namespace {

using Provider = RecompLauncherCModProvider;

// Kept untranslated: feature_row and feature_detail pass it through tr() as they draw it, so the
// text follows the current language.
const char *const kExperimentalNote =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.";
const char *const kDeveloperNote = "A work-in-progress instrument rather than a player feature. Released builds do "
                                   "not include it -- you are seeing it because this is a local build.";

// Null means the channel gets no badge, and callers test for it: 1 gives "EXPERIMENTAL", 2 gives
// "DEVELOPER", any other number nothing.
const char *channel_word(int channel) { return channel == 1 ? "EXPERIMENTAL" : channel == 2 ? "DEVELOPER" : nullptr; }
// Must cover the same channels as channel_word, because feature_row tests only the word before it
// hands this note to tr() and joins the result.
const char *channel_note(int channel) { return channel == 1 ? kExperimentalNote : channel == 2 ? kDeveloperNote : nullptr; }
int channel_role(int channel) { return channel == 1 ? kWarning : kAccent; }

// Joins the fields with blanks and looks for the query as one substring, so a query may run across
// neighbouring fields: name "Wide View" with id "wide" is found by "view wide". A null or empty
// query matches everything.
bool feature_matches(const char *query, const RecompLauncherCModFeature &f) {
    if (!query || !*query) return true;
    std::string text = std::string(f.name) + " " + f.id + " " + f.group + " " + f.author + " " + f.description + " " +
                       f.package_name + " " + f.package_id + " " + f.diagnostic;
    // The untranslated word is added, so typing "experimental" finds channel 1 features in any
    // interface language.
    if (const char *word = channel_word(f.channel)) text += std::string(" ") + word;
    return lower_contains(text, query);
}

// Returns a copy rather than the provider's pointer, so the text survives later provider calls. A
// missing slot or a null text both become "".
std::string provider_error(const Provider *p) {
    const char *e = p->error ? p->error(p->user) : nullptr;
    return e ? e : "";
}

// Works in two passes: first every feature is read, then the enabled ones are switched off. A read
// that fails in the first pass therefore ends the call before anything has changed. Concealed
// features are left as they are.
void disable_all(LauncherModel *m) {
    const Provider *p = m->mod_provider;
    if (!p->feature_count || !p->feature_get || !p->feature_enable) return;
    // A negative count is raised to 0 first, since casting -1 to size_t would ask for an enormous
    // vector.
    std::vector<RecompLauncherCModFeature> all(static_cast<size_t>(std::max(0, p->feature_count(p->user))));
    for (size_t i = 0; i < all.size(); i++)
        if (!p->feature_get(p->user, static_cast<int>(i), &all[i])) {
            mod_note_error(m);
            return;
        }
    // Holds pointers into "all", so that vector must not grow or shrink from here on.
    std::vector<const RecompLauncherCModFeature *> switched;
    for (const RecompLauncherCModFeature &f : all) {
        // Only features that were on get into "switched", so undoing never turns on one that was
        // off before.
        if (!f.enabled || launcher_mod_feature_concealed(p, &f)) continue;
        if (p->feature_enable(p->user, f.package_id, f.id, 0)) {
            switched.push_back(&f);
            continue;
        }
        // All or nothing: the reason is kept before the switches back can
        // replace it.
        const std::string why = provider_error(p);
        // Undone in reverse order: if A and B went off and C refuses, B is switched on again
        // first, then A. The results of these calls are not checked.
        for (auto it = switched.rbegin(); it != switched.rend(); ++it)
            p->feature_enable(p->user, (*it)->package_id, (*it)->id, 1);
        if (why.empty()) mod_note_error(m);
        else put_status(m, why);
        return;
    }
    // Reached only when no switch was refused, which includes the case where nothing was enabled
    // to begin with.
    mod_bios_recheck(m);
    put_status(m, tr("All mod features disabled. Changes apply on PLAY."));
}

// Drawn before draw_mod_features reads the catalogue, so a "Disable all" click or a search edit
// already shows in the list of the same frame.
void top_bar(LauncherModel *m, const LauncherTheme *t) {
    draw_install_button(m);
    ImGui::SameLine();
    if (button(tr("Disable all"))) disable_all(m);
    tooltip(tr("Disable every installed mod feature"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300.0f);
    ImGui::InputTextWithHint("##mod_search", tr("Search features, groups, packages..."), m->mod_search,
                             sizeof m->mod_search);
    item_log_add("##mod_search");
    if (m->status_text[0]) wrapped_in(t, kWarning, m->status_text);
}

// Draws from the row's copy of the feature, which keeps its old state for the rest of the frame
// even after a switch; the next frame reads the provider again.
void feature_row(LauncherModel *m, const LauncherTheme *t, const ModFeatureListItem &row) {
    const RecompLauncherCModFeature &f = row.feature;
    // Every row uses the widget id "##enabled", so package id and feature id together keep the
    // rows apart, even when two packages use the same feature id.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    // The checkbox flips only this local. If the change is refused, the next frame shows the
    // provider's state again.
    bool on = f.enabled != 0;
    const bool clicked = ImGui::Checkbox("##enabled", &on);
    // Logged under the feature's name, so a script finds its switch.
    item_log_add(f.name);
    char tip[1024];
    // Names the action a click would take, so an enabled feature reads "Disable" and its name,
    // then the description, then the diagnostic on its own line if there is one. Longer text is
    // cut to the buffer.
    std::snprintf(tip, sizeof tip, "%s %s\n%s%s%s", tr(f.enabled ? "Disable" : "Enable"), f.name, f.description,
                  f.diagnostic[0] ? "\n" : "", f.diagnostic);
    tooltip(tip);
    if (clicked) change_mod_feature(m, f, on);
    // The mark depends on the flag, not on the text: a diagnostic without the flag appears only in
    // the tooltip above and, dimmed, in the detail pane.
    if (f.has_diagnostic) {
        ImGui::SameLine();
        text_in(t, kWarning, "!");
        tooltip(f.diagnostic);
    }
    if (const char *word = channel_word(f.channel)) {
        ImGui::SameLine();
        text_in(t, channel_role(f.channel), f.channel == 1 ? "EXP" : "DEV");
        tooltip((std::string(tr(word)) + "\n" + tr(channel_note(f.channel))).c_str());
    }
    ImGui::SameLine();
    char label[400];
    // Two lines: the feature's name, then its package and version, such as "view-pack  1.2". The
    // package id stands in when the package has no name.
    std::snprintf(label, sizeof label, "%s\n%s%s%s", f.name, f.package_name[0] ? f.package_name : f.package_id,
                  f.package_version[0] ? "  " : "", f.package_version);
    // The selection is the provider index, not the row position, because sorting and searching
    // move rows about.
    if (selectable(label, row.index == m->mod_selected_feature, ImVec2(0.0f, 44.0f))) m->mod_selected_feature = row.index;
    ImGui::PopID();
    ImGui::PopID();
}

// Expects rows sorted by group: a header is drawn wherever the group differs from the previous
// row's, so unsorted rows would repeat headers.
void feature_list(LauncherModel *m, const LauncherTheme *t, const std::vector<ModFeatureListItem> &rows, int listed) {
    ImGui::BeginChild("##mod_feature_list", ImVec2(330.0f, 0.0f), true);
    // Carries the state of the latest header over to the rows below it; rows of a collapsed group
    // are skipped.
    bool open = false;
    for (size_t i = 0; i < rows.size(); i++) {
        const RecompLauncherCModFeature &f = rows[i].feature;
        if (i == 0 || std::strcmp(f.group, rows[i - 1].feature.group) != 0) {
            // While a search is active each group is forced open every frame, otherwise matches
            // could stay hidden in a collapsed group.
            if (m->mod_search[0]) ImGui::SetNextItemOpen(true);
            // An empty group is "General" under an id of its own, apart
            // from a group that is literally named "General".
            const std::string label = f.group[0] ? std::string(f.group) : std::string(tr("General")) + "###general";
            open = ImGui::CollapsingHeader(label.c_str(), ImGuiTreeNodeFlags_DefaultOpen);
            item_log_add(label.c_str());
        }
        if (open) feature_row(m, t, rows[i]);
    }
    // "listed" is counted before the search filter, which tells the two empty cases apart: 5
    // listed and no rows means the search found nothing.
    if (rows.empty()) note_in(t, kDimText, tr(listed > 0 ? "No matching features." : "No mod features installed."));
    ImGui::EndChild();
}

// Both slots are optional, and without them or without messages not even the heading is drawn. An
// entry that cannot be read is skipped while the others still show.
void feature_diagnostics(const LauncherTheme *t, const Provider *p, const RecompLauncherCModFeature &f) {
    if (!p->diagnostic_count || !p->diagnostic_get) return;
    const int n = p->diagnostic_count(p->user, f.package_id, f.id);
    if (n <= 0) return;
    text_in(t, kStrongAccent, tr("Validation"));
    ImGui::Separator();
    for (int i = 0; i < n; i++) {
        RecompLauncherCModDiagnostic d{};
        if (!p->diagnostic_get(p->user, f.package_id, f.id, i, &d)) continue;
        ImGui::PushID(i);
        wrapped_in(t, d.severity == 2 ? kWarning : kDimText, d.message);
        if (d.code[0]) wrapped_in(t, kDimText, formatted(tr("Resource: %s"), d.code, nullptr).c_str());
        if (d.other_feature[0]) {
            // Gives "package / feature", or the feature alone when no package is named.
            const std::string who = std::string(d.other_package) + (d.other_package[0] ? " / " : "") + d.other_feature;
            wrapped_in(t, kDimText, formatted(tr("Also involved: %s"), who.c_str(), nullptr).c_str());
        }
        ImGui::PopID();
    }
}

void feature_options(LauncherModel *m, const LauncherTheme *t, const Provider *p, const RecompLauncherCModFeature &f) {
    if (f.option_count <= 0) return;
    ImGui::Separator();
    std::string heading;
    for (int i = 0; i < f.option_count; i++) {
        RecompLauncherCModOption o{};
        if (!p->feature_option_get(p->user, f.package_id, f.id, i, &o)) continue;
        // Options keep the provider's order and are not sorted, so a heading is drawn at each
        // change of group: Video, Video, Audio gives two headings, while Video, Audio, Video gives
        // three.
        if (heading != o.group) {
            heading = o.group;
            note_in(t, kStrongAccent, o.group[0] ? o.group : tr("Configuration"));
            ImGui::Separator();
        }
        draw_mod_feature_option(m, f, o);
    }
}

// Reads the selected feature again instead of using the list's copy, so a switch made in the list
// this frame already shows here. It depends on draw_mod_features having clamped the selected
// index.
void feature_detail(LauncherModel *m, const LauncherTheme *t, int listed) {
    const Provider *p = m->mod_provider;
    RecompLauncherCModFeature f{};
    if (listed == 0 || !p->feature_get(p->user, m->mod_selected_feature, &f) || !launcher_mod_feature_listed(p, &f)) {
        note_in(t, kDimText, tr("Install or select a feature to configure it."));
        return;
    }
    text_in(t, kAccent, f.name);
    if (m->quick_mods_enabled && p->feature_set_quick) {
        bool quick = f.quick != 0;
        // The setter is called only when the box was clicked, because && stops at an unchanged
        // checkbox. A refusal is noted, and the next frame draws the provider's value.
        if (checkbox(tr("Show in Quick Mods"), &quick) && !p->feature_set_quick(p->user, f.package_id, f.id, quick))
            mod_note_error(m);
    }
    if (const char *word = channel_word(f.channel)) {
        ImGui::SameLine();
        text_in(t, channel_role(f.channel), tr(word));
    }
    if (f.group[0]) {
        ImGui::SameLine();
        text_in(t, kDimText, f.group);
    }
    char from[400];
    std::snprintf(from, sizeof from, "%s %s%s%s", tr("From"), f.package_name[0] ? f.package_name : f.package_id,
                  f.package_version[0] ? " " : "", f.package_version);
    text_in(t, kDimText, from);
    if (f.author[0]) draw_linkified_mod_author(f.author, f.links, f.link_count, t);
    draw_source_line(t, f.source_name, f.source_url);
    if (const char *note = channel_note(f.channel)) {
        wrapped_in(t, channel_role(f.channel), tr(note));
        ImGui::Spacing();
    }
    if (f.description[0]) wrapped(f.description);
    draw_mod_feature_files(m, t, f);
    if (f.diagnostic[0]) wrapped_in(t, f.has_diagnostic ? kWarning : kDimText, f.diagnostic);
    feature_diagnostics(t, p, f);
    feature_options(m, t, p, f);
}

} // namespace

// The empty group sorts first, so "General" heads the list. Byte order puts capitals before small
// letters: "Zoom" comes before "aim". The two ids at the end give features with equal names a
// fixed order.
bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b) {
    const RecompLauncherCModFeature &x = a.feature, &y = b.feature;
    int c = std::strcmp(x.group, y.group);
    if (!c) c = std::strcmp(x.name, y.name);
    if (!c) c = std::strcmp(x.package_id, y.package_id);
    if (!c) c = std::strcmp(x.id, y.id);
    return c < 0;
}

// The guards run left to right and the provider is asked last, so an unlisted feature or a closed
// Mods view counts as a refusal without reaching it. The BIOS check runs after a refusal too.
void change_mod_feature(LauncherModel *m, const RecompLauncherCModFeature &f, bool enable) {
    if (!m) return;
    const Provider *p = m->mod_provider;
    const bool done = p && p->feature_enable && launcher_model_can_open_mods(m) && launcher_mod_feature_listed(p, &f) &&
                      p->feature_enable(p->user, f.package_id, f.id, enable ? 1 : 0);
    if (!done) mod_note_error(m);
    else if (enable) prompt_missing_mod_resources(m, f.package_id, f.id, 0);
    mod_bios_recheck(m);
}

// The control edits a working copy, and the provider hears of it only when the control reports a
// change. The value on screen comes from the option passed in, so a refused value is not kept
// here.
void draw_mod_feature_option(LauncherModel *m, const RecompLauncherCModFeature &f, const RecompLauncherCModOption &o) {
    const Provider *p = m ? m->mod_provider : nullptr;
    if (!p) return;
    ImGui::PushID(o.id);
    char work[128];
    launcher_util::put(work, o.value);
    if (o.disabled) ImGui::BeginDisabled();
    // Binds package, feature and option, so the control can ask for choices by index alone. A
    // missing slot answers false, the same as a choice that cannot be read.
    const bool changed = draw_option_control(o, work, [&](int j, RecompLauncherCModChoice *c) {
        return p->feature_choice_get && p->feature_choice_get(p->user, f.package_id, f.id, o.id, j, c) != 0;
    });
    if (o.disabled) ImGui::EndDisabled();
    if (changed && !o.disabled) {
        if (!p->feature_set_option || !p->feature_set_option(p->user, f.package_id, f.id, o.id, work))
            mod_note_error(m);
        mod_bios_recheck(m);
    }
    ImGui::PopID();
}

void draw_mod_features(LauncherModel *m, const LauncherTheme *t) {
    if (!m || !has_feature_slots(m->mod_provider)) return;
    const Provider *p = m->mod_provider;
    top_bar(m, t);

    const int n = p->feature_count(p->user);
    // An empty catalogue needs its own branch: std::clamp with an upper bound of -1 below the
    // lower bound of 0 is undefined.
    if (n < 1) m->mod_selected_feature = 0;
    else m->mod_selected_feature = std::clamp(m->mod_selected_feature, 0, n - 1);
    std::vector<ModFeatureListItem> rows;
    int listed = 0, first_listed = -1;
    bool selected_listed = false;
    for (int i = 0; i < n; i++) {
        ModFeatureListItem item{i, {}};
        if (!p->feature_get(p->user, i, &item.feature) || !launcher_mod_feature_listed(p, &item.feature)) continue;
        listed++;
        if (first_listed < 0) first_listed = i;
        // Tested before the search filter, so typing a query that hides the selected feature
        // leaves it open in the detail pane.
        if (i == m->mod_selected_feature) selected_listed = true;
        if (feature_matches(m->mod_search, item.feature)) rows.push_back(item);
    }
    std::stable_sort(rows.begin(), rows.end(), mod_feature_less);
    // Moves the selection only when its feature is no longer listed. If index 3 vanished and the
    // first sorted row has index 7, 7 is selected; if the search matches nothing, the first listed
    // index is taken.
    if (!selected_listed && listed > 0) m->mod_selected_feature = rows.empty() ? first_listed : rows.front().index;

    feature_list(m, t, rows, listed);
    ImGui::SameLine();
    ImGui::BeginChild("##mod_feature_detail", ImVec2(0.0f, 0.0f), true);
    feature_detail(m, t, listed);
    ImGui::EndChild();
}

void draw_quick_mods(LauncherModel *m, const LauncherTheme *) {
    eyebrow_tracked(tr("Quick Mods"));
    const Provider *p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return;
    std::vector<ModFeatureListItem> rows;
    const int n = p->feature_count(p->user);
    for (int i = 0; i < n; i++) {
        ModFeatureListItem item{i, {}};
        if (p->feature_get(p->user, i, &item.feature) && item.feature.quick &&
            launcher_mod_feature_listed(p, &item.feature))
            rows.push_back(item);
    }
    std::stable_sort(rows.begin(), rows.end(), mod_feature_less);
    ImGui::BeginChild("##quick_mod_list", ImVec2(0.0f, 0.0f), false);
    // Greys out the whole list while the Mods view may not be opened; change_mod_feature tests the
    // same condition again.
    ImGui::BeginDisabled(!launcher_model_can_open_mods(m));
    for (const ModFeatureListItem &row : rows) {
        const RecompLauncherCModFeature &f = row.feature;
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.id);
        const char *tip = f.has_diagnostic ? f.diagnostic : m->status_text;
        bool on = f.enabled != 0;
        bool clicked = ImGui::Checkbox("##enabled", &on);
        item_log_add(f.name);
        tooltip(tip);
        ImGui::SameLine();
        wrapped(f.name);
        // Makes the name clickable like the box. It refers to the last item drawn, so it must stay
        // directly after the name.
        clicked = ImGui::IsItemClicked() || clicked;
        tooltip(tip);
        // Uses the stored state rather than "on", because a click on the name does not flip the
        // checkbox's local.
        if (clicked) change_mod_feature(m, f, !f.enabled);
        ImGui::PopID();
        ImGui::PopID();
    }
    ImGui::EndDisabled();
    ImGui::EndChild();
}

} // namespace ui
