// The Mods screens' shared pieces (listing rules, search, the linked author
// line, the option widgets, the install button, the pickers) and the
// installed-packages page.
#include "launcher/ui/ui_mods.h"

#include <imgui.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "launcher/launcher_picker.h"
#include "launcher/launcher_util.h"
#include "launcher/ui/ui_commit.h"
#include "launcher/ui/ui_i18n.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_mods_draw.h"
#include "launcher/ui/ui_screen.h"
#include "launcher/ui/ui_theme.h"

using Provider = RecompLauncherCModProvider;

// ---- listing rules ----

int launcher_mod_feature_concealed(const Provider *p, const RecompLauncherCModFeature *f) {
    // An enabled feature is concealed too: only the hidden mark and the provider's flag count. A
    // null feature or provider gives 0.
    return f && f->hidden && p && p->hide_hidden_features ? 1 : 0;
}

// Not the plain opposite of concealed: without the provider's flag, a hidden feature is listed
// while it is enabled, and a hidden, disabled one is neither listed nor concealed.
int launcher_mod_feature_listed(const Provider *p, const RecompLauncherCModFeature *f) {
    if (!f) return 0;
    if (!f->hidden) return 1;
    if (p && p->hide_hidden_features) return 0;
    return f->enabled ? 1 : 0;
}

// Where nothing can be decided (no flag, a feature slot missing, a null package) the answer is 1.
// A package without features of its own is listed as well, since has_features stays false.
int launcher_mod_package_listed(const Provider *p, const RecompLauncherCModPackage *pkg) {
    if (!p || !p->hide_hidden_features || !p->feature_count || !p->feature_get || !pkg) return 1;
    bool has_features = false;
    const int n = p->feature_count(p->user);
    for (int i = 0; i < n; i++) {
        RecompLauncherCModFeature f{};
        // The feature list spans every package, so each entry is matched by package id; an entry
        // the provider fails to return is passed over.
        if (!p->feature_get(p->user, i, &f) || std::strcmp(f.package_id, pkg->id) != 0) continue;
        if (!f.hidden) return 1;
        has_features = true;
    }
    // A package whose features are all hidden is concealed with them.
    return has_features ? 0 : 1;
}

int launcher_mod_listed_feature_count(const Provider *p) {
    if (!p || !p->feature_count || !p->feature_get) return 0;
    int listed = 0;
    const int n = p->feature_count(p->user);
    for (int i = 0; i < n; i++) {
        RecompLauncherCModFeature f{};
        // A failed feature_get is not counted, so the result can be lower than the provider's own
        // count.
        if (p->feature_get(p->user, i, &f) && launcher_mod_feature_listed(p, &f)) listed++;
    }
    return listed;
}

namespace ui {

// ---- small shared pieces ----

void text_in(const LauncherTheme *t, int role, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t, role));
    ImGui::TextUnformatted(text ? text : "");
    ImGui::PopStyleColor();
}

// Unlike text_in, this also enters the text in the item log; use it for text that has to be read
// back from a frame.
void note_in(const LauncherTheme *t, int role, const char *text) {
    text_in(t, role, text);
    item_log_add(text);
}

void wrapped_in(const LauncherTheme *t, int role, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t, role));
    wrapped(text);
    ImGui::PopStyleColor();
}

void wrapped(const char *text) {
    // A wrap position of 0 wraps at the right edge of the content region, so the text follows the
    // width of the pane it is drawn in.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text ? text : "");
    ImGui::PopTextWrapPos();
}

// Belongs to the last item submitted, so it has to follow its widget directly.
void wrapped_tooltip(const char *text) {
    if (!text || !*text) return;
    // Logged before the hover test, so the log holds the tooltip even when the pointer is
    // elsewhere.
    item_log_tooltip(text);
    // Disabled items do not count as hovered by default; the flag lets their tooltips show too.
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(420.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void put_status(LauncherModel *m, const std::string &text) { launcher_util::put(m->status_text, text.c_str()); }

// The format is usually a translated string and is run by snprintf with two string arguments: it
// may use at most two %s and no other conversion. A spare argument is ignored, which is why a
// one-%s text can pass nullptr for b. Results are cut at 1023 bytes.
std::string formatted(const char *format, const char *a, const char *b) {
    char out[1024];
    std::snprintf(out, sizeof out, format, a ? a : "", b ? b : "");
    return out;
}

bool lower_contains(const std::string &haystack, const char *query) {
    std::string h(haystack), q(query ? query : "");
    // ASCII letters only: the bytes of other characters stay as they are.
    for (char &c : h) c = launcher_util::lower(c);
    for (char &c : q) c = launcher_util::lower(c);
    // An empty or null query is found at position 0 and so matches everything.
    return h.find(q) != std::string::npos;
}

// Decides between the two modes of the packages page: with all five slots present,
// draw_mod_packages leaves out the package-level switch and options; with one missing, it shows
// them.
bool has_feature_slots(const Provider *p) {
    return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
           p->feature_set_option;
}

// The page calls this after a version, switch or option change, whether or not the provider
// accepted it. It does nothing when no BIOS applies or no verify callback is set.
void mod_bios_recheck(LauncherModel *m) {
    if (m && launcher_model_bios_applies(m) && m->bios_verify_cb) launcher_model_refresh_bios_status(m);
}

bool mod_text_matches(const char *query, const RecompLauncherCModPackage &pkg) {
    if (!query || !*query) return true;
    // The fields are searched as one string joined by spaces, so a query can run across two of
    // them: name "Foo" with id "bar" is matched by "foo bar" but not by "foobar".
    return lower_contains(std::string(pkg.name) + " " + pkg.id + " " + pkg.author + " " + pkg.description, query);
}

// Splits the author text into plain runs and links, all on one line. For "x, y" with a link named
// "y", the first round finds it at 3, draws "x, " plain and "y" as a link, and returns as pos
// reaches the end, 4.
void draw_linkified_mod_author(const char *author, const RecompLauncherCModAuthorLink *links, int count,
                               const LauncherTheme *t) {
    if (!author || !*author) return;
    text_in(t, kDimText, tr("by: "));
    ImGui::SameLine(0.0f, 0.0f);
    if (count < 1 || !links) {
        text_in(t, kDimText, author);
        return;
    }
    // Only the first eight links are looked at, whatever count says.
    if (count > 8) count = 8;
    const std::string text(author);
    size_t pos = 0;
    for (;;) {
        // npos is the largest size_t, so a name that is not found can't beat best, and which stays
        // -1 when no link name is left.
        size_t best = std::string::npos;
        int which = -1;
        for (int k = 0; k < count; k++) {
            if (!links[k].name[0] || !links[k].url[0]) continue;
            const size_t at = text.find(links[k].name, pos);
            if (at < best) best = at, which = k; // a tie keeps the earlier link
        }
        if (which < 0) break;
        if (best > pos) {
            text_in(t, kDimText, text.substr(pos, best - pos).c_str());
            ImGui::SameLine(0.0f, 0.0f);
        }
        text_link(links[which].name, links[which].url);
        // Links with an empty name are skipped above, so pos moves forward each round and the loop
        // ends.
        pos = best + std::strlen(links[which].name);
        // Returning before SameLine matters: with no tail to draw, it would pull the caller's next
        // item onto this line.
        if (pos >= text.size()) return;
        ImGui::SameLine(0.0f, 0.0f);
    }
    text_in(t, kDimText, text.substr(pos).c_str());
}

void draw_source_line(const LauncherTheme *t, const char *name, const char *url) {
    if (!url || !*url) return;
    text_in(t, kDimText, tr("Source: "));
    ImGui::SameLine(0.0f, 0.0f);
    text_link(name && *name ? name : tr("Project page"), url);
}

// ---- option widgets ----

namespace {

// A number being edited, with the option text it was made from. When the provider's text no longer
// equals seen, the edit is stale and is rebuilt.
struct IntegerEdit {
    int64_t value;
    std::string seen;
};
// Declared ahead of its definition because ModsView names it as the default picker.
void defer_pick(LauncherModel *, ModPickRequest request);

// The Mods view's state across frames.
struct ModsView {
    // The integer fields being typed into, with the value each started from.
    std::map<ImGuiID, IntegerEdit> integer_edits;
    // The text field being edited and its working copy.
    ImGuiID text_editing = 0;
    char text_buffer[128] = {};
    // The request the frame's last asker made; the number tells the queued
    // runs which one is still current.
    ModPickRequest pick;
    int pick_serial = 0;
    ModPicker picker = defer_pick;
};
ModsView s_mods;

// The whole text must be a decimal number that fits: "12x", an empty text and an out-of-range
// value all give the fallback.
int64_t parse_or(const char *text, int64_t fallback) {
    if (!text || !*text) return fallback;
    // strtoll sets errno only on an error, so an old value has to be cleared first.
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end) return fallback;
    return v;
}

// Needs lo <= hi; draw_mod_integer_option turns away options with min above max before it gets
// here.
int64_t clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Clamped to [min, max] and moved down onto min + k * step (step >= 1).
int64_t snap(int64_t value, int64_t min, int64_t max, int64_t step) {
    // With min -5, max 10 and step 4, the value 6 has offset 11, the remainder is 3 and the result
    // is 3, which is -5 + 2 * 4. The maximum itself is reached only if it lies on a step: 10
    // becomes 7.
    const int64_t v = clamp(value, min, max);
    if (step <= 1) return v;
    // The distance from min can exceed INT64_MAX; in unsigned arithmetic it
    // is exact over the whole range.
    const uint64_t offset = static_cast<uint64_t>(v) - static_cast<uint64_t>(min);
    return static_cast<int64_t>(static_cast<uint64_t>(v) - offset % static_cast<uint64_t>(step));
}

} // namespace

// Writes out, which must hold 128 bytes, and returns true only on the frame a value is taken;
// otherwise out is untouched.
bool draw_mod_integer_option(const RecompLauncherCModOption &o, char *out) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(o.label);
    ImGui::SameLine(260.0f);
    ImGui::SetNextItemWidth(230.0f);
    if (o.min > o.max || o.step == 0) {
        // Not a range a value can be chosen in: shown, never edited.
        char shown[128];
        launcher_util::put(shown, o.value);
        ImGui::BeginDisabled();
        ImGui::InputText("##integer", shown, sizeof shown, ImGuiInputTextFlags_ReadOnly);
        item_log_add(o.label);
        ImGui::EndDisabled();
        text_in(current_theme(), kDimText,
                tr(o.step == 0 ? "This option cannot be changed: its step is 0."
                               : "This option cannot be changed: its minimum is above its maximum."));
        return false;
    }
    // The label is the same for every integer option, so the id is unique only through the PushID
    // the caller has made around this call.
    const ImGuiID id = ImGui::GetID("##integer");
    auto it = s_mods.integer_edits.find(id);
    // Typing doesn't change o.value, so the edit survives from frame to frame; a change from
    // elsewhere replaces it. Text that isn't a number starts at the minimum. The start value is
    // clamped but not snapped, so a stored value between steps is shown as it is.
    if (it == s_mods.integer_edits.end() || it->second.seen != o.value)
        it = s_mods.integer_edits.insert_or_assign(id, IntegerEdit{clamp(parse_or(o.value, o.min), o.min, o.max), o.value})
                 .first;
    IntegerEdit &edit = it->second;
    // A step of 0 was handled above, so this turns negative steps into 1.
    const int64_t step = o.step > 0 ? o.step : 1;
    const float side = ImGui::GetFrameHeight(), gap = ImGui::GetStyle().ItemInnerSpacing.x;
    ImGui::BeginGroup();
    // The field gives up room for two buttons and two gaps, keeping the row 230 wide: with side 20
    // and gap 4 it gets 182, and 182 + 2 * 24 = 230.
    ImGui::SetNextItemWidth(230.0f - 2.0f * (side + gap));
    ImGui::InputScalar("##integer", ImGuiDataType_S64, &edit.value);
    // Typing takes nothing until the field is left.
    bool take = ImGui::IsItemDeactivatedAfterEdit();
    int64_t stepped = 0;
    ImGui::SameLine(0.0f, gap);
    if (ImGui::Button("-", ImVec2(side, side))) {
        // Near the ends of int64 the step would overflow, which is undefined for signed values;
        // the result is pinned to the end instead, and snap then brings it into the option's
        // range.
        if (__builtin_sub_overflow(edit.value, step, &stepped)) stepped = INT64_MIN;
        edit.value = stepped, take = true;
    }
    ImGui::SameLine(0.0f, gap);
    if (ImGui::Button("+", ImVec2(side, side))) {
        if (__builtin_add_overflow(edit.value, step, &stepped)) stepped = INT64_MAX;
        edit.value = stepped, take = true;
    }
    // Closing the group makes field and buttons one item, so the log entry here and the tooltip of
    // draw_option_control cover all three. The field's own deactivation had to be read before
    // this.
    ImGui::EndGroup();
    item_log_add(o.label);
    if (!take) return false;
    edit.value = snap(edit.value, o.min, o.max, step);
    std::snprintf(out, 128, "%lld", static_cast<long long>(edit.value));
    // If the provider stores exactly this text, the edit stays valid. If it refuses or rewrites
    // it, o.value differs from seen on the next frame and the field goes back to the provider's
    // value.
    edit.seen = out;
    return true;
}

bool draw_mod_text_option(const RecompLauncherCModOption &o, char *out) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(o.label);
    ImGui::SameLine(260.0f);
    ImGui::SetNextItemWidth(230.0f);
    const ImGuiID id = ImGui::GetID("##text");
    // Only the field being edited keeps its own text; the others show the
    // option's value as it is now.
    char shown[128];
    launcher_util::put(shown, o.value);
    // ImGui writes into this buffer, so the field being edited needs one that outlives the frame;
    // shown is rebuilt on each call.
    char *buffer = s_mods.text_editing == id ? s_mods.text_buffer : shown;
    ImGui::InputText("##text", buffer, 128);
    item_log_add(o.label);
    if (ImGui::IsItemActivated() && s_mods.text_editing != id) {
        // Copied after InputText has run, on the frame the field becomes active; from the next
        // frame on the working copy is passed in. The copy takes the full 128 bytes, so shown must
        // not be smaller than text_buffer.
        std::memcpy(s_mods.text_buffer, buffer, sizeof s_mods.text_buffer);
        s_mods.text_editing = id;
    }
    bool changed = false;
    if (ImGui::IsItemDeactivatedAfterEdit() && s_mods.text_editing == id) {
        std::snprintf(out, 128, "%s", s_mods.text_buffer);
        changed = true;
    }
    // Cleared only after the check above, which still needs the id. From the next frame the field
    // shows the option's value again, so a refused text disappears.
    if (ImGui::IsItemDeactivated() && s_mods.text_editing == id) s_mods.text_editing = 0;
    return changed;
}

// Type 0 is a switch, 1 a choice, 3 a text, and everything else is treated as an integer. On entry
// work must hold the current value, as the choice list compares against it; it must have room for
// 128 bytes and holds the new value when true is returned.
bool draw_option_control(const RecompLauncherCModOption &o, char *work,
                         const std::function<bool(int, RecompLauncherCModChoice *)> &choice_at) {
    bool changed = false;
    switch (o.type) {
    case 0: {
        // Only the exact text "true" is on; "1" or "True" shows as off.
        bool on = std::strcmp(o.value, "true") == 0;
        if (checkbox(o.label, &on)) {
            std::snprintf(work, 128, "%s", on ? "true" : "false");
            changed = true;
        }
        break;
    }
    case 1: {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(o.label);
        ImGui::SameLine(260.0f);
        ImGui::SetNextItemWidth(230.0f);
        // Stays the raw value when no choice matches it, so a value outside the list is still
        // visible.
        std::string preview = work;
        for (int j = 0; j < o.choice_count; j++) {
            RecompLauncherCModChoice c{};
            if (choice_at(j, &c) && std::strcmp(c.value, work) == 0) {
                preview = c.label[0] ? c.label : c.value;
                break;
            }
        }
        const bool open = ImGui::BeginCombo("##choice", preview.c_str());
        // An open combo's last item is its popup's: the closed one is logged.
        if (!open) item_log_add(o.label);
        if (open) {
            for (int j = 0; j < o.choice_count; j++) {
                RecompLauncherCModChoice c{};
                if (!choice_at(j, &c)) continue;
                const bool current = std::strcmp(c.value, work) == 0;
                ImGui::PushID(j);
                if (selectable(c.label, current)) {
                    std::snprintf(work, 128, "%s", c.value);
                    changed = true;
                }
                if (current) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        break;
    }
    case 3: changed = draw_mod_text_option(o, work); break;
    default: changed = draw_mod_integer_option(o, work); break;
    }
    wrapped_tooltip(o.description);
    return changed;
}

// ---- pickers ----

namespace {

void run_pick(LauncherModel *, int serial) {
    // A second request in the same frame replaced this one, unanswered.
    if (serial != s_mods.pick_serial) return;
    // Taken out and reset before the dialog opens: the pickers run frames, and a request made in
    // one of those would overwrite s_mods.pick while it is being served.
    ModPickRequest r = std::move(s_mods.pick);
    s_mods.pick = ModPickRequest();
    // These pointers lead into r.filters, so r has to stay alive and unchanged until the picker
    // returns.
    std::vector<const char *> patterns;
    for (const std::string &f : r.filters) patterns.push_back(f.c_str());
    char path[1024];
    const char *title = r.title.empty() ? nullptr : r.title.c_str();
    const int got = r.kind == 2 ? launcher_pick_folder(title ? title : "Select folder", path, sizeof path)
                                : launcher_pick_file(title ? title : "Select file", patterns.data(),
                                                     static_cast<int>(patterns.size()),
                                                     r.filter_description.empty() ? nullptr : r.filter_description.c_str(),
                                                     path, sizeof path);
    // A cancelled or failed pick is reported as a null path. The path is a local buffer, valid
    // only during the callback.
    if (r.on_picked) r.on_picked(got == 1 && path[0] ? path : nullptr);
}

// The pickers run frames of their own: served once the frame is shown.
void defer_pick(LauncherModel *, ModPickRequest request) {
    s_mods.pick = std::move(request);
    // Each request gets its own number: of two made in one frame, say 1 and 2, run 1 finds
    // pick_serial at 2 and leaves, and run 2 serves the request that is left.
    screen_after_present_add(run_pick, ++s_mods.pick_serial);
}

} // namespace

// An empty picker brings back the default, so s_mods.picker can be called in mod_pick without a
// check.
void set_mod_picker(ModPicker picker) { s_mods.picker = picker ? picker : defer_pick; }

void mod_pick(LauncherModel *m, ModPickRequest request) { s_mods.picker(m, std::move(request)); }

// ---- install ----

void draw_install_button(LauncherModel *m) {
    // The provider is not checked here; draw_mod_packages has done so before calling.
    const Provider *p = m->mod_provider;
    const char *extension = p->package_extension && *p->package_extension ? p->package_extension : ".zuvura";
    char label[96];
    std::snprintf(label, sizeof label, "%s %s", tr("Install"), extension);
    if (!button(label)) return;
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "*%s", extension);
    ModPickRequest r;
    r.kind = 0;
    r.title = tr("Install Mod Package");
    // The filter list stores strings, so the local pattern array may go out of scope before the
    // deferred picker runs.
    r.filters.push_back(pattern);
    r.filter_description = p->package_filter_label && *p->package_filter_label ? p->package_filter_label
                                                                                 : tr("Quorvalen mod package (.zuvura)");
    // Runs after this function has returned, with the model and provider held as plain pointers:
    // both must still exist when the dialog is answered. A cancelled dialog leaves the status text
    // as it was.
    r.on_picked = [m, p](const char *path) {
        if (!path) return;
        // The provider's installer checks the archive whole before anything
        // lands in the mods folder, and says why it refuses one.
        if (p->install && p->install(p->user, path))
            put_status(m, tr("Package installed. Changes apply when you press PLAY."));
        else
            mod_note_error(m);
    };
    mod_pick(m, std::move(r));
}

// ---- the installed-packages page ----

namespace {

void version_combo(LauncherModel *m, const Provider *p, const RecompLauncherCModPackage &pkg) {
    if (!p->version_count || !p->version_get || !p->select) return;
    const int n = p->version_count(p->user, pkg.id);
    // With a single installed version there is nothing to choose, so no combo is drawn.
    if (n <= 1) return;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(170.0f);
    const bool open = ImGui::BeginCombo("##mod_version", pkg.version);
    // Log entry and tooltip refer to the last item, which is the combo itself only while it is
    // closed.
    if (!open) {
        item_log_add(pkg.version);
        tooltip(tr("Select an installed version (rollback)"));
        return;
    }
    for (int i = 0; i < n; i++) {
        RecompLauncherCModVersion v{};
        if (!p->version_get(p->user, pkg.id, i, &v)) continue;
        ImGui::PushID(i);
        if (selectable(v.version, v.selected != 0)) {
            if (!p->select(p->user, pkg.id, v.version)) mod_note_error(m);
            mod_bios_recheck(m);
        }
        if (v.selected) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void remove_button(LauncherModel *m, const Provider *p, const RecompLauncherCModPackage &pkg) {
    if (!pkg.removable) return;
    ImGui::SameLine();
    // OpenPopup and BeginPopupModal must use the same text at the same id level, or the dialog
    // won't open. The text is therefore left untranslated.
    if (button(tr("Remove"))) ImGui::OpenPopup("Remove mod package?");
    // Reached on each frame the package is shown, not just on the click, which is what keeps the
    // dialog up until a button closes it.
    if (!ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted(formatted(tr("Remove %s %s from this installation?"), pkg.name, pkg.version).c_str());
    const bool cancel = button(tr("Cancel"), ImVec2(110, 0));
    ImGui::SameLine();
    const bool remove = button(tr("Remove"), ImVec2(110, 0));
    if (remove) {
        if (p->remove && p->remove(p->user, pkg.id, pkg.version)) {
            // The list may now be one shorter, so the selection steps back: 3 becomes 2, and 0
            // stays. Should the new index be unlisted, draw_mod_packages moves it on the next
            // frame.
            if (m->mod_selected_package > 0) m->mod_selected_package--;
        } else {
            mod_note_error(m);
        }
    }
    if (cancel || remove) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void package_options(LauncherModel *m, const LauncherTheme *t, const Provider *p, const RecompLauncherCModPackage &pkg) {
    if (!p->option_get) return;
    bool headed = false;
    std::string heading;
    for (int i = 0; i < pkg.option_count; i++) {
        RecompLauncherCModOption o{};
        if (!p->option_get(p->user, pkg.id, i, &o)) continue;
        if (m->mod_search[0]) {
            // The option is dressed as a package to reuse the search rule: its label replaces the
            // name, its description and group the description. Id and author stay the package's,
            // so a query matching either of those keeps all its options.
            RecompLauncherCModPackage as_option = pkg;
            launcher_util::put(as_option.name, o.label);
            launcher_util::put(as_option.description, (std::string(o.description) + " " + o.group).c_str());
            if (!mod_text_matches(m->mod_search, as_option)) continue;
        }
        // A heading appears whenever the group differs from that of the last option drawn, so a
        // group whose options are not adjacent is headed more than once. headed makes the first
        // heading appear even if its group is empty.
        if (!headed || heading != o.group) {
            headed = true;
            heading = o.group;
            ImGui::Spacing();
            note_in(t, kStrongAccent, o.group[0] ? o.group : tr("General"));
            ImGui::Separator();
        }
        // Keeps the shared labels such as "##integer" and "##text" apart; the edit state in s_mods
        // is keyed by the resulting ids.
        ImGui::PushID(o.id);
        char work[128];
        launcher_util::put(work, o.value);
        const bool changed = draw_option_control(o, work, [&](int j, RecompLauncherCModChoice *c) {
            return p->choice_get && p->choice_get(p->user, pkg.id, o.id, j, c) != 0;
        });
        if (changed) {
            // work is rebuilt from the provider's value on the next frame, so a refused change is
            // not kept here.
            if (!p->set_option || !p->set_option(p->user, pkg.id, o.id, work)) mod_note_error(m);
            mod_bios_recheck(m);
        }
        ImGui::PopID();
    }
}

void package_detail(LauncherModel *m, const LauncherTheme *t, const Provider *p, bool feature_mode) {
    RecompLauncherCModPackage pkg{};
    // The selected index can be out of date or point to a concealed package; both end in the hint
    // instead of details.
    if (!p->package_get(p->user, m->mod_selected_package, &pkg) || !launcher_mod_package_listed(p, &pkg)) {
        note_in(t, kDimText, tr("Install or select a package to configure it."));
        return;
    }
    text_in(t, kAccent, pkg.name);
    ImGui::SameLine();
    text_in(t, kDimText, pkg.version);
    if (pkg.author[0]) draw_linkified_mod_author(pkg.author, pkg.links, pkg.link_count, t);
    if (pkg.description[0]) wrapped(pkg.description);
    draw_source_line(t, pkg.source_name, pkg.source_url);
    if (pkg.license[0]) text_in(t, kDimText, formatted(tr("License: %s"), pkg.license, nullptr).c_str());
    // Switch and options act on the whole package, so they appear only when the provider lacks the
    // per-feature slots.
    if (!feature_mode) {
        bool on = pkg.has_enabled_feature != 0;
        if (checkbox(tr("Enabled"), &on)) {
            if (!p->enable || !p->enable(p->user, pkg.id, on ? 1 : 0)) mod_note_error(m);
            mod_bios_recheck(m);
        }
    }
    version_combo(m, p, pkg);
    remove_button(m, p, pkg);
    ImGui::Separator();
    if (!feature_mode) package_options(m, t, p, pkg);
}

} // namespace

void draw_mod_packages(LauncherModel *m, const LauncherTheme *t) {
    if (!m || !m->mod_provider) return;
    const Provider *p = m->mod_provider;
    if (!p->package_count || !p->package_get) return;
    const bool feature_mode = has_feature_slots(p);
    draw_install_button(m);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300.0f);
    ImGui::InputTextWithHint("##mod_search", tr("Search mods and options..."), m->mod_search, sizeof m->mod_search);
    item_log_add("##mod_search");
    if (m->status_text[0]) {
        ImGui::SameLine();
        text_in(t, kWarning, m->status_text);
    }

    ImGui::BeginChild("##mod_list", ImVec2(300.0f, 0.0f), true);
    const int n = p->package_count(p->user);
    int first_listed = -1;
    bool selected_listed = false, drawn = false;
    for (int i = 0; i < n; i++) {
        RecompLauncherCModPackage pkg{};
        if (!p->package_get(p->user, i, &pkg) || !launcher_mod_package_listed(p, &pkg)) continue;
        // Noted before the search filter, so first_listed and selected_listed describe the listed
        // packages and not just the matching ones.
        if (first_listed < 0) first_listed = i;
        if (i == m->mod_selected_package) selected_listed = true;
        if (!mod_text_matches(m->mod_search, pkg)) continue;
        drawn = true;
        // Labels can repeat, for instance with two packages of the same name and version; the
        // index keeps their ids apart.
        ImGui::PushID(i);
        char label[196];
        if (feature_mode) std::snprintf(label, sizeof label, "%s\n%s", pkg.name, pkg.version);
        else
            std::snprintf(label, sizeof label, "%s\n%s  %s", pkg.name, pkg.version,
                          tr(pkg.has_enabled_feature ? "[enabled]" : "[disabled]"));
        if (selectable(label, i == m->mod_selected_package, ImVec2(0.0f, 52.0f))) m->mod_selected_package = i;
        if (pkg.has_warning) wrapped_in(t, kWarning, pkg.warning);
        ImGui::PopID();
    }
    if (!drawn) note_in(t, kDimText, tr("No matching packages."));
    ImGui::EndChild();
    // A selection hidden only by the search stays; an unlisted one moves.
    if (first_listed >= 0 && !selected_listed) m->mod_selected_package = first_listed;

    ImGui::SameLine();
    ImGui::BeginChild("##mod_detail", ImVec2(0.0f, 0.0f), true);
    package_detail(m, t, p, feature_mode);
    ImGui::EndChild();
}

} // namespace ui
