// The settings panels' own model operations.
#include "launcher/launcher_panel_ops.h"

#include <cstring>

#include "launcher/launcher_settings.h"
#include "launcher/launcher_util.h"

using launcher_util::put;

namespace {

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The OpenGL renderer of the host's list (index 1 of the built-in pair).
constexpr int kOpenGlRenderer = 1;
constexpr int kOpenGlOutput = 2;

// Antialiasing: off, then 2, 4 and 8 samples.
constexpr int kAaValues[] = {0, 2, 4, 8};
// Runs parallel to kAaValues: aa_index gives one index for both, so a new level needs an entry in
// each table and a larger kAaLevels.
const char *const kAaLabels[] = {"Off", "2x", "4x", "8x"};
constexpr int kAaLevels = 4;

// A value outside the table counts as off: a stored 3 gives index 0, so the label reads "Off" and
// the next cycle step stores 2.
int aa_index(int v) {
    for (int i = 0; i < kAaLevels; i++)
        if (kAaValues[i] == v) return i;
    return 0;
}

} // namespace

void launcher_model_set_scale(LauncherModel *m, int n) {
    if (m) m->settings.window_scale = clamp(n, 1, 6);
}

// The stored volume is brought into range before d is added, so a step counts from a real level: a
// stored 150 with d = -10 gives 90, where a single clamp at the end would give 100.
void launcher_model_volume_delta(LauncherModel *m, int d) {
    if (m) m->settings.volume_percent = clamp(clamp(m->settings.volume_percent, 0, 100) + d, 0, 100);
}

// While the model lists no audio devices, the stored name stays as it is.
void launcher_model_set_audio_device(LauncherModel *m, const char *name) {
    if (!m || !m->audio_device_count) return;
    put(m->settings.audio_device, name ? name : "");
}

const char *launcher_model_audio_device_label(const LauncherModel *m) {
    return m && m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

void launcher_model_toggle_spu_hq(LauncherModel *m) {
    if (m && m->offers_spu_hq) m->settings.spu_hq = !m->settings.spu_hq;
}

void launcher_model_toggle_skip_fmv(LauncherModel *m) {
    if (m && m->offers_skip_fmv) m->settings.skip_fmv = !m->settings.skip_fmv;
}

void launcher_model_toggle_filter(LauncherModel *m) {
    if (m && !m->hide_linear_filter) m->settings.linear_filtering = !m->settings.linear_filtering;
}

// The modulo wraps the last level to off: 8 is index 3, and (3 + 1) % 4 is 0.
void launcher_model_cycle_aa(LauncherModel *m) {
    if (m && m->offers_antialiasing) m->settings.antialiasing = kAaValues[(aa_index(m->settings.antialiasing) + 1) % kAaLevels];
}

const char *launcher_model_aa_label(const LauncherModel *m) {
    return kAaLabels[m ? aa_index(m->settings.antialiasing) : 0];
}

// The length is checked before anything is written, so a refused path leaves the old preset,
// output and renderer as they were. An empty path is stored, but returns before the switch to
// OpenGL.
void launcher_model_set_shader_path(LauncherModel *m, const char *path) {
    if (!m || !m->offers_shader) return;
    const char *p = path ? path : "";
    if (std::strlen(p) >= sizeof m->settings.shader) return;
    put(m->settings.shader, p);
    if (!*p) return;
    m->settings.output_method = kOpenGlOutput;
    // Index 1 is chosen only when the list has at least two renderers, so the setting cannot point
    // past its end.
    if (launcher_model_renderer_count(m) > kOpenGlRenderer) m->settings.renderer = kOpenGlRenderer;
}

// Only the path is emptied; the output method and renderer that a preset switched on stay chosen.
void launcher_model_clear_shader_path(LauncherModel *m) {
    if (m && m->offers_shader) m->settings.shader[0] = '\0';
}

int launcher_model_render_pipeline_offered(const LauncherModel *m) {
    return m && m->offers_render_pipeline && m->settings.renderer == kOpenGlRenderer;
}

int launcher_model_render_pipeline_children_enabled(const LauncherModel *m) {
    return launcher_model_render_pipeline_offered(m) && m->settings.render_thread != 0;
}
