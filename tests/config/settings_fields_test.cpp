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
#include "support/setting_samples.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace QuorvalenV4;

namespace {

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
            qvtest::set_sample(f, s, p);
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
            qvtest::set_sample(f, s, p);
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
            if (f.written && f.rule != FieldRule::SharedDeadzone) qvtest::set_sample(f, s, p);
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
        if (f.env) qvtest::set_sample(f, s, 0);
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

// The launcher's record carries exactly the rows the table marks as the
// launcher's, each one way in and one way out.
TEST(SettingFields, TheLauncherCarriesEveryLauncherRowOnce) {
    for (const SettingField &f : setting_fields())
        EXPECT_EQ(launcher_maps_field(f.name), f.launcher) << f.name;
    for (const std::string &name : launcher_mapped_fields()) {
        const SettingField *f = setting_field(name);
        EXPECT_TRUE(f && f->launcher) << name;
    }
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
            qvtest::set_sample(f, s, p);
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

// After the launcher, the session keeps the layers' order: a row the
// launcher does not edit keeps the environment's value over the file's,
// and a row the user changed there says it came from the launcher.
TEST(SettingFieldsLayers, TheLaunchersChoicesLeaveTheEnvironmentsValuesInForce) {
    HostRuntimeConfig cfg;
    cfg.settings.has_fov_scale = true, cfg.settings.fov_scale = 2.0;
    cfg.settings.has_window_width = true, cfg.settings.window_width = 1280;
    apply_settings_values(cfg.settings, cfg);
    apply_environment(cfg, [](const char *name) -> const char * {
        return std::strcmp(name, "PSX_GTE_FOV_SCALE") == 0 ? "3.5" : nullptr;
    });
    UserSettings adopted = cfg.settings;
    adopted.window_width = 1600;
    launcher_apply_session_choices(adopted, cfg);
    EXPECT_EQ(cfg.video.fov_scale, 3.5);
    EXPECT_EQ(cfg.origins.of("fov_scale"), SettingOrigin::Environment);
    EXPECT_EQ(cfg.video.window_width, 1600);
    EXPECT_EQ(cfg.origins.of("window_width"), SettingOrigin::Launcher);
}
