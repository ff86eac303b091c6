// The settings' field table walked row by row: every field written, read
// back, resolved over the layers below it and carried through the
// launcher's hand-off comes back as it was set.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "config/settings_fields.h"
#include "config/startup_config.h"
#include "config/user_settings.h"
#include "host/launcher_phase.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace QuorvalenV4;

namespace {

// A value of the row that differs from its default and lies inside its
// rule, away from round numbers, so that a value truncated or scaled on
// its way shows.
void set_sample(const SettingField &f, UserSettings &s, int p) {
    const UserSettings defaults;
    void *v = f.value(s, p);
    *f.has(s, p) = true;
    switch (f.type) {
    case FieldType::Bool:
        *static_cast<bool *>(v) = !*static_cast<const bool *>(f.value(const_cast<UserSettings &>(defaults), p));
        break;
    case FieldType::Int: {
        int32_t &n = *static_cast<int32_t *>(v);
        const int32_t d = n;
        switch (f.rule) {
        case FieldRule::Words:
        case FieldRule::PadMode:
            for (const ConfigWord &w : f.words)
                if (w.code != d) {
                    n = w.code;
                    break;
                }
            break;
        case FieldRule::Fullscreen: n = 2; break;
        case FieldRule::InterpFps: n = 144; break;
        case FieldRule::DiscNumber: n = 3; break;
        default: n = static_cast<int32_t>(f.lo + (f.hi - f.lo) * 2 / 5 + p); break;
        }
        break;
    }
    case FieldType::Real: *static_cast<double *>(v) = 2.7; break;
    case FieldType::Text:
        if (f.rule == FieldRule::FoldedWords) *static_cast<std::string *>(v) = f.words.back().word;
        else *static_cast<std::string *>(v) = std::string("probe ") + f.name + std::to_string(p);
        break;
    case FieldType::Path: *static_cast<fs::path *>(v) = fs::path("probe") / (std::string(f.name) + ".bin"); break;
    case FieldType::Aspect: {
        int32_t *a = static_cast<int32_t *>(v);
        a[0] = 16, a[1] = 9;
        break;
    }
    }
}

std::string row_name(const SettingField &f, int p) { return field_key(f, p) + " (" + f.name + ")"; }

// The same value, a path compared as the folder it is relative to finds it.
bool same_value(const SettingField &f, const UserSettings &a, const UserSettings &b, int p, const fs::path &dir) {
    if (f.type != FieldType::Path) return field_value_equal(f, a, b, p);
    const fs::path &x = *static_cast<const fs::path *>(f.value(const_cast<UserSettings &>(a), p));
    const fs::path &y = *static_cast<const fs::path *>(f.value(const_cast<UserSettings &>(b), p));
    return (dir / x).lexically_normal() == (dir / y).lexically_normal();
}

} // namespace

TEST(SettingFields, EveryRowHasItsKeyTypeAndPlace) {
    for (const SettingField &f : setting_fields()) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(setting_field(f.name), &f);
        EXPECT_TRUE(f.table && *f.table && f.key && *f.key && f.assign && f.applied && *f.applied);
        for (int p = 0; p < field_values(f); p++) {
            UserSettings s;
            EXPECT_FALSE(field_present(f, s, p));
            set_sample(f, s, p);
            EXPECT_FALSE(field_value_equal(f, s, UserSettings{}, p)) << "the sample is the default";
        }
        if (f.env) {
            EXPECT_TRUE(f.from_env) << "a variable nothing reads";
        }
    }
}

class SettingFieldsFile : public qvtest::TempDirTest {
protected:
    fs::path file() const { return tmp.path() / "settings.toml"; }
};

// Each row alone: saved, loaded, and laid over the configuration, where it
// is the value in force and says it came from settings.toml.
TEST_F(SettingFieldsFile, EveryRowIsWrittenReadAndResolvedUnchanged) {
    for (const SettingField &f : setting_fields()) {
        for (int p = 0; p < field_values(f); p++) {
            SCOPED_TRACE(row_name(f, p));
            UserSettings s;
            set_sample(f, s, p);
            ASSERT_TRUE(save_user_settings(file(), s));
            const UserSettings back = load_user_settings(file());
            ASSERT_FALSE(back.syntax_error);
            if (!f.written) {
                EXPECT_FALSE(field_present(f, back, p)) << "a read-only row was written";
                continue;
            }
            EXPECT_TRUE(field_present(f, back, p));
            EXPECT_TRUE(field_value_equal(f, s, back, p)) << field_text(f, back, p);
            // No other row gained a value, except what a shared key fills.
            for (const SettingField &g : setting_fields())
                for (int q = 0; q < field_values(g); q++)
                    if ((&g != &f || q != p) && f.rule != FieldRule::SharedDeadzone) {
                        EXPECT_FALSE(field_present(g, back, q)) << row_name(g, q) << " came back too";
                    }
            HostRuntimeConfig cfg;
            apply_settings_values(back, cfg);
            EXPECT_EQ(cfg.origins.of(f, p), SettingOrigin::SettingsToml);
        }
    }
}

// All rows at once in one file: a second save of what was read writes the
// same text.
TEST_F(SettingFieldsFile, AFileOfEveryRowSurvivesLoadAndSave) {
    UserSettings s;
    for (const SettingField &f : setting_fields())
        for (int p = 0; p < field_values(f); p++)
            if (f.written && f.rule != FieldRule::SharedDeadzone) set_sample(f, s, p);
    ASSERT_TRUE(save_user_settings(file(), s));
    const std::vector<uint8_t> first = qvtest::read_file(file());
    const UserSettings back = load_user_settings(file());
    for (const SettingField &f : setting_fields())
        for (int p = 0; p < field_values(f); p++)
            if (f.written && f.rule != FieldRule::SharedDeadzone) {
                EXPECT_TRUE(field_present(f, back, p) && field_value_equal(f, s, back, p)) << row_name(f, p);
            }
    ASSERT_TRUE(save_user_settings(file(), back));
    EXPECT_EQ(qvtest::read_file(file()), first);
}

// The layers in order: a row with a variable takes the environment's value
// over settings.toml's and says so; the command line's renderer wins over
// both.
TEST(SettingFieldsLayers, TheEnvironmentAndTheCommandLineLieOverTheFile) {
    const std::map<std::string, std::string> env = {{"PSX_GTE_FOV_SCALE", "3.5"},  {"PSX_LOW_LATENCY_INPUT", "0"},
                                                    {"PSX_VSYNC", "0"},           {"PSX_RENDER_THREAD", "1"},
                                                    {"PSX_PRESENT_THREAD", "1"},  {"PSX_FRAME_GEN", "1"},
                                                    {"PSX_BIOS_HLE", "1"},        {"PSX_NO_LAUNCHER", ""}};
    const EnvLookup lookup = [&](const char *name) -> const char * {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
    HostRuntimeConfig cfg;
    UserSettings s;
    for (const SettingField &f : setting_fields())
        if (f.env) set_sample(f, s, 0);
    apply_settings_values(s, cfg);
    apply_environment(cfg, lookup);
    for (const SettingField &f : setting_fields()) {
        if (!f.env) continue;
        SCOPED_TRACE(f.env);
        const bool given = env.count(f.env) != 0;
        EXPECT_EQ(cfg.origins.of(f), given ? SettingOrigin::Environment : SettingOrigin::SettingsToml);
    }
    EXPECT_EQ(cfg.video.fov_scale, 3.5);
    EXPECT_FALSE(cfg.video.low_latency_input);
    EXPECT_EQ(cfg.video.vsync, 0);
    EXPECT_TRUE(cfg.video.render_thread && cfg.video.present_thread && cfg.video.frame_generation && cfg.bios_hle);
    EXPECT_TRUE(cfg.no_launcher_env);
    LaunchOptions opts;
    opts.renderer = 1;
    apply_command_line(opts, cfg);
    EXPECT_EQ(cfg.video.renderer, 1);
    EXPECT_EQ(cfg.origins.of("renderer"), SettingOrigin::CommandLine);
}

// The launcher's hand-off for every row the launcher edits: the session's
// settings shown in the launcher and handed back untouched change nothing
// in settings.toml, and the session keeps every value as it was.
TEST_F(SettingFieldsFile, EveryLauncherRowSurvivesTheLaunchersHandOffUnchanged) {
    for (const SettingField &f : setting_fields()) {
        if (!f.launcher) continue;
        for (int p = 0; p < field_values(f); p++) {
            SCOPED_TRACE(row_name(f, p));
            UserSettings s;
            set_sample(f, s, p);
            if (f.type == FieldType::Path) *static_cast<fs::path *>(f.value(s, p)) = tmp.path() / "probe.bin";
            std::ofstream(tmp.path() / "probe.bin") << "x";
            ASSERT_TRUE(save_user_settings(file(), s));
            HostRuntimeConfig cfg;
            cfg.exe_dir = tmp.path();
            cfg.settings_path = file();
            cfg.settings = load_user_settings(file());
            apply_settings_values(cfg.settings, cfg);
            const RecompLauncherCSettings shown = launcher_settings_from(cfg);
            LauncherAdoption a;
            a.result = RECOMP_LAUNCHER_PLAY;
            a.exe_dir = cfg.exe_dir;
            a.disc_count = 3;
            a.shader_at_start = launcher_shader_at_start(cfg);
            a.p1_deadzone_percent_at_start = shown.p1_deadzone_percent;
            UserSettings kept = cfg.settings;
            EXPECT_EQ(adopt_changed_launcher_choices(shown, "", shown, a, kept), 0);
            UserSettings session = cfg.settings;
            adopt_launcher_choices(shown, a, session);
            EXPECT_TRUE(field_present(f, session, p));
            EXPECT_TRUE(same_value(f, cfg.settings, session, p, tmp.path()))
                << field_text(f, cfg.settings, p) << " came back as " << field_text(f, session, p);
        }
    }
}

// A preset the user cleared in the launcher is written as an empty one and
// read back as "none", rather than bringing game.toml's preset back.
TEST_F(SettingFieldsFile, AClearedPresetStaysCleared) {
    UserSettings s;
    s.has_post_shader = true;
    ASSERT_TRUE(save_user_settings(file(), s));
    const UserSettings back = load_user_settings(file());
    EXPECT_TRUE(back.has_post_shader);
    EXPECT_EQ(back.post_shader, "");
    HostRuntimeConfig cfg;
    cfg.game.runtime.post_shader = "presets/crt.glslp";
    apply_settings_values(back, cfg);
    EXPECT_TRUE(cfg.game.runtime.post_shader.empty());
}
