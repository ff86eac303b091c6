// The settings and status operations of the launcher model. The orders of
// the cycle operations and their fallbacks are tables; labels are formatted
// into one buffer per operation.
#include "launcher/launcher_settings.h"

#include <cstdio>
#include <cstring>

#include "launcher/launcher_util.h"

using launcher_util::put;
using launcher_util::readable_file;

namespace {

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A fixed order: the value after v, or the fallback for a value not in it.
struct Order {
    // Borrowed, not owned: it has to point at count values that outlive the order, as the constant
    // tables below do.
    const int *values;
    int count;
    int fallback;
};

// The last value wraps to the first: with the window widths, 1920 leads to 960. An empty order
// gives the fallback, since the loop never reaches the division.
int next_in(const Order &o, int v) {
    for (int i = 0; i < o.count; i++)
        if (o.values[i] == v) return o.values[(i + 1) % o.count];
    return o.fallback;
}

bool in_order(const Order &o, int v) {
    for (int i = 0; i < o.count; i++)
        if (o.values[i] == v) return true;
    return false;
}

// Keep these ascending: the window size cycle takes the first entry above a width of the user's
// own.
constexpr int kWindowWidths[] = {960, 1280, 1600, 1920};
constexpr int kVsyncModes[] = {1, 2, 3};
// 0 stands for the display's own refresh rate, as the label shows.
constexpr int kInterpFpsTable[] = {0, 90, 120, 144, 165, 240};
constexpr int kAudioRates[] = {32000, 44100, 48000, 32040};
constexpr int kFmvFilters[] = {1, 2, 3, 4};
constexpr int kRewindDepths[] = {50, 100, 150, 200};
constexpr int kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
// Restored defaults keep the intervals the settings file accepts.
constexpr int kRestoredIntervals[] = {1, 4, 8, 12, 15};

// Each count has to match the length of its table. Several fallbacks are the value after the one
// the label shows for an unlisted setting: an unlisted rewind depth reads "50", and its next step
// is 100.
constexpr Order kWindowSizeOrder{kWindowWidths, 4, 1280};
constexpr Order kVsyncOrder{kVsyncModes, 3, 2};
constexpr Order kInterpFpsOrder{kInterpFpsTable, 6, 90};
constexpr Order kFreqOrder{kAudioRates, 4, 32000};
constexpr Order kFmvOrder{kFmvFilters, 4, 1};
constexpr Order kRewindDepthOrder{kRewindDepths, 4, 100};
constexpr Order kRewindIntervalOrder{kRewindIntervals, 6, 30};
// Used just to test whether a default is allowed, never to step through.
constexpr Order kRestoredIntervalOrder{kRestoredIntervals, 5, 15};

// Eight names for indices 0 to 7. Views 8 and 9 can be set as well but have no name here, so
// launcher_view_name gives "?" for them.
const char *const kViewNames[] = {"Dashboard", "Settings", "Controller", "Netplay",
                                  "Mods",      "Assist Tools", "Credits", "Lobby"};
// Indexed by aspect_choice, as the table below is by the fullscreen setting; both label functions
// clamp first, so a stray setting cannot read past the end.
const char *const kLabels[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
const char *const kNames[] = {"Off", "Borderless", "Exclusive"};

// The views that report the netplay screens to the host.
bool netplay_view(int v) { return v == 3 || v == 7 || v == 8 || v == 9; }

// The labels of the renderer choice without a host list.
const char *builtin_renderer(int i) { return i != 0 ? "OpenGL" : "Software"; }

// Both a label array and a positive count are needed. With just one of them, the two built-in
// renderers are used instead.
bool has_renderer_list(const LauncherModel *m) { return m->renderer_labels && m->renderer_count > 0; }

// The formatted labels: each operation's text stays valid until its next call.
struct LabelTexts {
    // One set of buffers serves every model, so asking for a label of a second model overwrites
    // the text of the first.
    char window_size[32] = {};
    char interp_fps[24] = {};
    char vsync_forced_by[128] = {};
    char freq[16] = {};
    char rewind_depth[16] = {};
    char rewind_interval[16] = {};
    char discs[LAUNCHER_MAX_DISCS][32] = {};
    // The walk over a cycle's labels: the model it turns, and the texts seen.
    LauncherModel cycle_probe;
    // 64 labels of up to 63 characters each; the 64 is also the limit of the walk in
    // launcher_model_each_cycle_label.
    char cycle_seen[64][64] = {};
};
LabelTexts s_labels;

} // namespace

extern "C" {

// ---- views and confirmations ----

void launcher_model_set_view(LauncherModel *m, int view) {
    if (!m || view < 0 || view > 9) return;
    if (m->netplay_available && m->netplay_view_cb) {
        // The host hears of the netplay screens once on entry and once on the return to the
        // dashboard. Going 3, 7, 0 calls it with 1 and then 0; the move from 3 to 7 is silent. The
        // flag changes before the call, so a callback that sets a view does not cause the same
        // report twice.
        if (netplay_view(view) && !m->netplay_view_reported) {
            m->netplay_view_reported = 1;
            m->netplay_view_cb(1);
        } else if (view == LAUNCHER_VIEW_DASHBOARD && m->netplay_view_reported) {
            m->netplay_view_reported = 0;
            m->netplay_view_cb(0);
        }
    }
    // This compares with the view being left, so it has to come before the assignment below.
    if (m->view == LAUNCHER_VIEW_NETPLAY && view != LAUNCHER_VIEW_NETPLAY) m->netplay_opened_at_start = 0;
    m->view = view;
}

const char *launcher_view_name(int index) { return index >= 0 && index < 8 ? kViewNames[index] : "?"; }

void launcher_model_open_config(LauncherModel *m, int player) {
    if (!m) return;
    m->view = LAUNCHER_VIEW_CONTROLLER;
    m->selected_player = clamp(player, 0, LAUNCHER_MAX_PLAYERS - 1);
}

int launcher_model_can_restore_defaults(const LauncherModel *m) { return m && m->defaults_available; }

void launcher_model_request_restore_defaults(LauncherModel *m) {
    // The request just raises the question; settings change when launcher_model_restore_defaults
    // is called.
    if (m && m->defaults_available) m->confirm_restore_defaults = 1;
}

void launcher_model_restore_defaults(LauncherModel *m) {
    if (!m) return;
    if (m->defaults_available) {
        // The whole block is replaced, then three fields are brought into range. A default depth
        // of 75 becomes 50. A default interval of 30 becomes 15, because 30 is in the cycle's
        // table but not in the restored one.
        m->settings = m->host_defaults;
        RecompLauncherCSettings &s = m->settings;
        if (!in_order(kRewindDepthOrder, s.rewind_depth)) s.rewind_depth = 50;
        if (!in_order(kRestoredIntervalOrder, s.rewind_interval)) s.rewind_interval = 15;
        s.run_ahead = clamp(s.run_ahead, 0, 4);
    }
    // Cleared even when there were no defaults to restore, so the question does not stay open.
    m->confirm_restore_defaults = 0;
}

void launcher_model_cancel_restore_defaults(LauncherModel *m) {
    if (m) m->confirm_restore_defaults = 0;
}

void launcher_model_request_skip_toggle(LauncherModel *m) {
    if (!m) return;
    // Turning the skip off takes effect at once. Turning it on waits for
    // launcher_model_skip_confirm, and until then the setting stays 0.
    if (m->settings.skip_launcher) m->settings.skip_launcher = 0;
    else m->confirm_skip_launcher = 1;
}

void launcher_model_skip_confirm(LauncherModel *m) {
    if (!m) return;
    m->settings.skip_launcher = 1;
    m->confirm_skip_launcher = 0;
}

void launcher_model_skip_cancel(LauncherModel *m) {
    if (m) m->confirm_skip_launcher = 0;
}

// ---- display ----

int launcher_model_cycle_window_size(LauncherModel *m) {
    if (!m) return 0;
    const int w = m->settings.window_width;
    // 1280 steps to 1600. An unlisted 1000 goes to 1280 through the loop below, and 2560, with
    // nothing listed above it, starts again at 960.
    if (in_order(kWindowSizeOrder, w)) return m->settings.window_width = next_in(kWindowSizeOrder, w);
    // A width of the user's own steps to the next listed one above it.
    for (const int listed : kWindowWidths)
        if (listed > w) return m->settings.window_width = listed;
    return m->settings.window_width = kWindowWidths[0];
}

const char *launcher_model_window_size_label(const LauncherModel *m) {
    const int w = m && m->settings.window_width > 0 ? m->settings.window_width : 960;
    const int a = m ? m->settings.aspect_choice : 0;
    // The height follows from the width and aspect in whole numbers: 1280 gives 960 at 4:3, 720 at
    // 16:9 and 548 at 21:9. A missing or non-positive width counts as 960.
    const int h = a <= 0 ? w * 3 / 4 : a == 1 ? w * 9 / 16 : w * 9 / 21;
    std::snprintf(s_labels.window_size, sizeof s_labels.window_size, "%d \xC3\x97 %d", w, h);
    return s_labels.window_size;
}

int launcher_model_cycle_fullscreen(LauncherModel *m) {
    if (!m) return 0;
    const int v = m->settings.fullscreen;
    // Off, borderless, exclusive, then off again. A negative value counts as off and moves to 1, a
    // value above 2 goes to 0.
    return m->settings.fullscreen = v < 0 ? 1 : v >= 2 ? 0 : v + 1;
}

void launcher_model_set_fullscreen(LauncherModel *m, int v) {
    if (m) m->settings.fullscreen = clamp(v, 0, 2);
}

int launcher_model_toggle_fullscreen(LauncherModel *m) {
    if (!m) return 0;
    // Either fullscreen kind turns off, and turning on gives borderless; exclusive is not
    // remembered.
    return m->settings.fullscreen = m->settings.fullscreen == 0 ? 1 : 0;
}

const char *launcher_model_fullscreen_label(const LauncherModel *m) {
    return kNames[clamp(m ? m->settings.fullscreen : 0, 0, 2)];
}

int launcher_model_aspect_offered(const LauncherModel *m, int kind) {
    if (!m) return 0;
    if (kind == 0) return 1;
    // The caps are bits: 2 offers choice 1 and 4 offers choice 2. Choice 0 is offered for any
    // model.
    if (kind == 1) return (m->aspect_caps & 2) != 0;
    if (kind == 2) return (m->aspect_caps & 4) != 0;
    return 0;
}

void launcher_model_cycle_aspect(LauncherModel *m) {
    if (!m || !m->aspect_caps) return;
    int i = (clamp(m->settings.aspect_choice, 0, 2) + 1) % 3;
    // The order of these two tests matters, because skipping 16:9 may land on a 21:9 that is not
    // offered either. With caps 4 the cycle goes 0, 2, 0; with caps 2 it goes 0, 1, 0.
    if (i == 1 && !(m->aspect_caps & 2)) i = 2;
    if (i == 2 && !(m->aspect_caps & 4)) i = 0;
    m->settings.aspect_choice = i;
}

const char *launcher_model_aspect_label(const LauncherModel *m) {
    return kLabels[clamp(m ? m->settings.aspect_choice : 0, 0, 2)];
}

int launcher_model_toggle_frame_interp(LauncherModel *m) {
    // Where interpolation is not offered, the stored value comes back unchanged, and a null model
    // gives 0.
    if (!m || !m->offers_frame_interp) return m ? m->settings.frame_interpolation : 0;
    return m->settings.frame_interpolation = !m->settings.frame_interpolation;
}

void launcher_model_cycle_interp_fps(LauncherModel *m) {
    if (m && m->offers_frame_interp)
        m->settings.frame_interpolation_fps = next_in(kInterpFpsOrder, m->settings.frame_interpolation_fps);
}

const char *launcher_model_interp_fps_label(const LauncherModel *m) {
    const int fps = m ? m->settings.frame_interpolation_fps : 0;
    // This text is a constant and does not touch the buffer, so an earlier "fps" label stays
    // intact.
    if (fps == 0) return "Display refresh";
    std::snprintf(s_labels.interp_fps, sizeof s_labels.interp_fps, "%d fps", fps);
    return s_labels.interp_fps;
}

void launcher_model_cycle_vsync(LauncherModel *m) {
    if (m && m->offers_vsync) m->settings.vsync_choice = next_in(kVsyncOrder, m->settings.vsync_choice);
}

void launcher_model_toggle_vsync(LauncherModel *m) {
    // Anything but off becomes off, adaptive included, and off becomes on; adaptive is not brought
    // back.
    if (m && m->offers_vsync) m->settings.vsync_choice = m->settings.vsync_choice == 2 ? 1 : 2;
}

void launcher_model_set_vsync(LauncherModel *m, int v) {
    // An out-of-range mode is ignored rather than moved to the nearest one.
    if (m && m->offers_vsync && v >= 1 && v <= 3) m->settings.vsync_choice = v;
}

const char *launcher_model_vsync_label(const LauncherModel *m) {
    // Unlisted values read as "On", and the cycle's fallback of 2 then moves them to "Off", as it
    // would from a real "On".
    const int v = m ? m->settings.vsync_choice : 1;
    return v == 2 ? "Off" : v == 3 ? "Adaptive" : "On";
}

const char *launcher_model_vsync_forced_off_by(const LauncherModel *m) {
    const RecompLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    // A provider that lacks either callback is treated like no provider: nothing is known to force
    // vsync off.
    if (!p || !p->feature_count || !p->feature_get) return nullptr;
    const int n = p->feature_count(p->user);
    for (int i = 0; i < n; i++) {
        RecompLauncherCModFeature f{};
        if (!p->feature_get(p->user, i, &f) || !f.enabled || !f.vsync_forced_off) continue;
        // The feature record is local to the loop, so its text is copied out before returning. The
        // first enabled feature that forces vsync off is the one named, by its id when it has no
        // name.
        put(s_labels.vsync_forced_by, f.name[0] ? f.name : f.id);
        return s_labels.vsync_forced_by;
    }
    return nullptr;
}

void launcher_model_cycle_fmv_filter(LauncherModel *m) {
    if (m && m->offers_fmv_filter) m->settings.fmv_filter = next_in(kFmvOrder, m->settings.fmv_filter);
}

const char *launcher_model_fmv_filter_label(const LauncherModel *m) {
    // Values outside 1 to 3 read as "Bicubic", and cycling from an unlisted one gives 1, the same
    // step as from 4.
    const int v = m ? m->settings.fmv_filter : 0;
    return v == 1 ? "Nearest" : v == 2 ? "Bilinear" : v == 3 ? "Sharp" : "Bicubic";
}

void launcher_model_set_run_ahead(LauncherModel *m, int v) {
    if (m && m->offers_run_ahead) m->settings.run_ahead = clamp(v, 0, 4);
}

// ---- renderer ----

int launcher_model_renderer_offered(const LauncherModel *m) { return m && m->renderer_count > 0; }

int launcher_model_renderer_count(const LauncherModel *m) {
    if (!m) return 0;
    // Two stands for the built-in pair, software and OpenGL.
    return has_renderer_list(m) ? m->renderer_count : 2;
}

const char *launcher_model_renderer_label_at(const LauncherModel *m, int i) {
    if (!m) return "";
    if (!has_renderer_list(m)) return builtin_renderer(i);
    return i >= 0 && i < m->renderer_count && m->renderer_labels[i] ? m->renderer_labels[i] : "";
}

const char *launcher_model_renderer_label(const LauncherModel *m) {
    if (!m) return "";
    if (!has_renderer_list(m)) return builtin_renderer(m->settings.renderer);
    const char *l = m->renderer_labels[clamp(m->settings.renderer, 0, m->renderer_count - 1)];
    return l ? l : "";
}

void launcher_model_set_renderer(LauncherModel *m, int i) {
    // A count of 0 makes this do nothing, while the toggle below still switches between the
    // built-in pair.
    if (!launcher_model_renderer_offered(m)) return;
    if (has_renderer_list(m)) m->settings.renderer = i < 0 ? 0 : i < m->renderer_count ? i : m->renderer_count - 1;
    else m->settings.renderer = i <= 0 ? 0 : 1;
}

void launcher_model_toggle_renderer(LauncherModel *m) {
    if (!m) return;
    // The clamp comes before the step, so a stray value acts like the last entry: with 3
    // renderers, 7 counts as 2 and moves to 0.
    if (has_renderer_list(m)) m->settings.renderer = (clamp(m->settings.renderer, 0, m->renderer_count - 1) + 1) % m->renderer_count;
    else m->settings.renderer = m->settings.renderer ? 0 : 1;
}

// Repairs a stored renderer that the host's list does not contain. An index in range is kept;
// otherwise the first label containing "OpenGL" is taken, or entry 0 if none does.
void launcher_model_apply_renderer_settings(LauncherModel *m) {
    if (!launcher_model_renderer_offered(m)) return;
    // A reference, so the assignments below change the settings themselves.
    int32_t &r = m->settings.renderer;
    if (!has_renderer_list(m)) {
        r = r != 0 ? 1 : 0;
        return;
    }
    if (r >= 0 && r < m->renderer_count) return;
    r = 0;
    for (int i = 0; i < m->renderer_count; i++)
        if (m->renderer_labels[i] && std::strstr(m->renderer_labels[i], "OpenGL")) {
            r = i;
            break;
        }
}

// ---- audio and system ----

int launcher_model_cycle_freq(LauncherModel *m) {
    if (!m) return 0;
    // If the host offers no choice of rate, the call just reports the current one.
    if (m->offers_audio_rate) m->settings.audio_rate = next_in(kFreqOrder, m->settings.audio_rate);
    return m->settings.audio_rate;
}

const char *launcher_model_freq_label(const LauncherModel *m) {
    std::snprintf(s_labels.freq, sizeof s_labels.freq, "%d Hz", m ? m->settings.audio_rate : 0);
    return s_labels.freq;
}

void launcher_model_toggle_rewind_enabled(LauncherModel *m) {
    if (m && m->offers_rewind) m->settings.rewind_enabled = !m->settings.rewind_enabled;
}

void launcher_model_cycle_rewind_depth(LauncherModel *m) {
    if (m && m->offers_rewind) m->settings.rewind_depth = next_in(kRewindDepthOrder, m->settings.rewind_depth);
}

const char *launcher_model_rewind_depth_label(const LauncherModel *m) {
    const int v = m ? m->settings.rewind_depth : 0;
    // An unlisted depth is shown as 50 while the setting itself stays as it was.
    std::snprintf(s_labels.rewind_depth, sizeof s_labels.rewind_depth, "%d", in_order(kRewindDepthOrder, v) ? v : 50);
    return s_labels.rewind_depth;
}

void launcher_model_cycle_rewind_interval(LauncherModel *m) {
    if (m && m->offers_rewind)
        m->settings.rewind_interval = next_in(kRewindIntervalOrder, m->settings.rewind_interval);
}

const char *launcher_model_rewind_interval_label(const LauncherModel *m) {
    const int v = m ? m->settings.rewind_interval : 0;
    // An unlisted interval reads "15"; the cycle's fallback of 30 is the entry after 15, so the
    // shown sequence stays in order.
    std::snprintf(s_labels.rewind_interval, sizeof s_labels.rewind_interval, "%d", in_order(kRewindIntervalOrder, v) ? v : 15);
    return s_labels.rewind_interval;
}

void launcher_model_cycle_language(LauncherModel *m) {
    if (!m || m->language_count <= 0) return;
    // An index of -1 (no choice yet) is allowed and steps to 0. With 3 languages, 2 wraps to 0.
    m->settings.language_index = (clamp(m->settings.language_index, -1, m->language_count - 1) + 1) % m->language_count;
}

const char *launcher_model_language_label(const LauncherModel *m) {
    if (!m || !m->languages || m->language_count <= 0) return "";
    // An index of -1 shows the first language, although none has been chosen.
    const char *l = m->languages[clamp(m->settings.language_index, 0, m->language_count - 1)];
    return l ? l : "";
}

// ---- media status ----

int launcher_model_disc_count(const LauncherModel *m) { return m ? m->disc_count : 0; }

int launcher_model_disc_selected(const LauncherModel *m) {
    if (!m || m->disc_count <= 0) return -1;
    // -1 means there are no discs; otherwise the result is a valid index even if the stored one is
    // not.
    return clamp(m->disc_selected, 0, m->disc_count - 1);
}

int launcher_model_disc_number(const LauncherModel *m, int i) {
    if (!m || i < 0 || i >= m->disc_count) return 0;
    // The host's number is used when it is positive; otherwise discs count from 1, so index 0 is
    // disc 1.
    return m->disc_numbers[i] > 0 ? m->disc_numbers[i] : i + 1;
}

const char *launcher_model_disc_label(LauncherModel *m, int i) {
    if (!m || i < 0 || i >= m->disc_count) return "";
    const RecompLauncherCDisc *d = m->game_info && m->game_info->discs ? &m->game_info->discs[i] : nullptr;
    if (d && d->label && *d->label) return d->label;
    // Each disc has its own buffer, so the labels of several discs can be held at once. This
    // relies on disc_count not exceeding LAUNCHER_MAX_DISCS.
    std::snprintf(s_labels.discs[i], sizeof s_labels.discs[i], "Disc %d", launcher_model_disc_number(m, i));
    return s_labels.discs[i];
}

const char *launcher_model_disc_path(const LauncherModel *m, int i) {
    if (!m || i < 0 || i >= m->disc_count) return "";
    // A path set for the disc comes before the host's default. The result is never null, which
    // lets launcher_model_disc_ready read its first character directly.
    if (m->disc_paths[i][0]) return m->disc_paths[i];
    return m->disc_default_paths[i] ? m->disc_default_paths[i] : "";
}

const char *launcher_model_disc_suggested_name(const LauncherModel *m, int i) {
    if (!m || i < 0 || i >= m->disc_count || !m->disc_default_paths[i]) return "";
    const char *p = m->disc_default_paths[i];
    const char *slash = std::strrchr(p, '/'), *back = std::strrchr(p, '\\');
    // The later of the two separators is where the file name begins: "games/a.cue" gives "a.cue",
    // and a path without a separator is returned whole.
    const char *cut = slash > back ? slash : back;
    return cut ? cut + 1 : p;
}

int launcher_model_disc_ready(const LauncherModel *m, int i) {
    const char *p = launcher_model_disc_path(m, i);
    return *p && readable_file(p);
}

const char *launcher_model_rom_path(const LauncherModel *m) { return m ? m->media_path : ""; }

// A disc is identified by the host: its verdict is the headline.
int launcher_model_rom_headline(const LauncherModel *m, char *buf, size_t size) {
    if (!buf || !size) return 0;
    const char *word = m && m->media_word ? m->media_word : "ROM";
    // Without media the verdict is not looked at. The return value is the length of the full text,
    // which may be larger than the buffer that received a cut copy.
    if (!m || !m->media_set) return std::snprintf(buf, size, "No %s loaded", word);
    switch (m->disc_verdict) {
    case RECOMP_LAUNCHER_DISC_GOOD: return std::snprintf(buf, size, "%s verified", word);
    case RECOMP_LAUNCHER_DISC_WARNING: return std::snprintf(buf, size, "%s not verified", word);
    case RECOMP_LAUNCHER_DISC_REFUSED: return std::snprintf(buf, size, "Wrong %s", word);
    default: return std::snprintf(buf, size, "%s not recognized", word);
    }
}

int launcher_model_rom_report(const LauncherModel *m, char *buf, size_t size) {
    if (!m || !buf || !size) return 0;
    buf[0] = '\0';
    // Counts the characters written, without the terminator, and stays below size throughout.
    size_t used = 0;
    // Passes two strings every time, so each format needs exactly two %s; lines with one value
    // give "" for the other.
    auto line = [&](const char *fmt, const char *a, const char *b) {
        if (used + 1 >= size) return;
        const int n = std::snprintf(buf + used, size - used, fmt, a, b);
        // snprintf reports the uncut length. With size 10 and a first line of 30 characters, used
        // becomes 9, and the test above then drops the lines that follow.
        if (n > 0) used += size_t(n) < size - used ? size_t(n) : size - used - 1;
    };
    char headline[64];
    launcher_model_rom_headline(m, headline, sizeof headline);
    line("%s: %s\n", m->title ? m->title : "", headline);
    line("File: %s%s\n", m->media_set ? m->media_path : "(none)", "");
    if (m->disc_serial[0]) line("Identified as: %s%s\n", m->disc_serial, "");
    if (m->disc_message[0]) line("%s%s\n", m->disc_message, "");
    return int(used);
}

// ---- shared labels ----

int launcher_model_each_cycle_label(const LauncherModel *m, LauncherCycleFn cycle, LauncherLabelFn label,
                                    LauncherLabelEmitFn emit, void *user) {
    if (!m || !cycle || !label || !emit) return 0;
    // The cycling happens on a copy, so the caller's settings stay as they are. The copy is
    // shallow: lists and labels are still the caller's.
    s_labels.cycle_probe = *m;
    int n = 0;
    while (n < 64) {
        const char *l = label(&s_labels.cycle_probe);
        char text[64];
        // Label functions reuse their buffers, so the text is copied before the next call can
        // overwrite it.
        put(text, l ? l : "");
        // A text seen before means the cycle has closed. Vsync starting at "Off" emits Off,
        // Adaptive, On and stops at the second "Off", returning 3. A starting value outside the
        // order is emitted too, once.
        for (int i = 0; i < n; i++)
            if (std::strncmp(s_labels.cycle_seen[i], text, 63) == 0) return n;
        put(s_labels.cycle_seen[n], text);
        // The text lies in the shared table: it stays until a later walk overwrites it, and emit
        // must not start another walk.
        emit(s_labels.cycle_seen[n], user);
        n++;
        cycle(&s_labels.cycle_probe);
    }
    return n;
}

const char *launcher_i18n_language(void) { return "en"; }

const char *launcher_model_relay_error_text(const char *code, int flag) {
    // Null means there is no text of our own for the code, whether it is empty or simply not
    // listed below.
    if (!code || !*code) return nullptr;
    if (std::strcmp(code, "ice_not_connected") == 0)
        return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
               "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the "
               "host.";
    if (std::strcmp(code, "host_relay_unproven") == 0)
        return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
               "connected, then press Play again.";
    if (std::strcmp(code, "host_relay_spectators") == 0)
        return "A match carried by the host can't include spectators. Remove them and press Play again.";
    // The one code for which flag matters: non-zero speaks of a guest not yet connected, zero of
    // ports and public endpoints.
    if (std::strcmp(code, "relay_unavailable") == 0)
        return flag ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to "
                      "show connected and remove any spectators."
                    : "Couldn't start through the host. A guest can't reach your port, or no public endpoint was "
                      "found. Check port forwarding/UPnP and remove any spectators.";
    return nullptr;
}

} // extern "C"
