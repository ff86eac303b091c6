// TOML text that crashed or misled the library before it was checked,
// through every reader of a TOML file: bytes that are not UTF-8 (a heap
// over-read), nesting a few thousand levels deep (a stack overflow) and a
// binary integer of 63 digits (a signed overflow). Each reader refuses the
// file with the reason, and text just inside the limits still reads.
#include <fstream>
#include <functional>
#include <string>

#include "config/bios_config.h"
#include "config/game_config.h"
#include "config/game_options.h"
#include "config/user_settings.h"
#include "config/projection_scale.h"
#include "gte/gte_projection.h"
#include "modpkg/mod_packages.h"
#include "platform/toml_text.h"
#include "regional/regional.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace QuorvalenV4;

const std::string kNotUtf8 = "a = '\xf4'\n"; // 8 bytes
const std::string kDeepArrays = "a=" + std::string(10000, '[');
std::string deep_tables() {
    std::string s = "a=";
    for (int i = 0; i < 3400; i++) s += "{a=";
    return s;
}
const std::string kBinary63 = "a = 0b" + std::string(63, '1') + "\n";

TEST(TomlText, HostileTextIsRefusedBeforeTheLibrarySeesIt) {
    const struct {
        std::string text, reason;
    } cases[] = {
        {kNotUtf8, "not UTF-8 text (byte 5)"},
        {kDeepArrays, "nesting is too deep (more than 64 levels)"},
        {deep_tables(), "nesting is too deep (more than 64 levels)"},
        {"[" + std::string(80, 'k') + std::string(70, '.') + "k]\n", "nesting is too deep (more than 64 levels)"},
        {kBinary63, "a binary integer has more than 62 digits"},
        {"a = [0b" + std::string(40, '1') + "_" + std::string(30, '0') + "]\n", "a binary integer has more than 62 digits"},
        // Inside the limits, or not a number at all: left to the library.
        {"a = 0b" + std::string(62, '1') + "\n", ""},
        {"a = " + std::string(60, '[') + std::string(60, ']') + "\n", ""},
        {"s = \"" + std::string(200, '[') + "\" # " + std::string(200, '{') + "\n", ""},
        {"a = '0b" + std::string(80, '1') + "'\n0b" + std::string(70, '1') + " = 1\n", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(psx_toml_text_problem(c.text), c.reason) << c.text.substr(0, 40);
    const toml::value v = psx_toml_parse_text("a = 0b" + std::string(62, '1') + "\n", "x.toml");
    EXPECT_EQ(toml::find<int64_t>(v, "a"), (int64_t{1} << 62) - 1);
}

class HostileToml : public qvtest::TempDirTest {
protected:
    fs::path put(const std::string &name, const std::string &text) {
        fs::create_directories(tmp.file(name).parent_path());
        std::ofstream(tmp.file(name), std::ios::binary) << text;
        return tmp.file(name);
    }
    // Every reader given the same text: each refuses it, naming the reason.
    void expect_every_reader_refuses(const std::string &text, const std::string &reason) {
        SCOPED_TRACE(reason);
        auto thrown = [&](const std::function<void()> &read) {
            try {
                read();
            } catch (const std::exception &e) {
                return std::string(e.what());
            }
            return std::string("(accepted)");
        };
        const fs::path game = put("game.toml", text);
        EXPECT_NE(thrown([&] { load_game_config(game); }).find(reason), std::string::npos);
        EXPECT_NE(thrown([&] { load_game_options(put("game_options.toml", text)); }).find(reason), std::string::npos);
        EXPECT_NE(thrown([&] { load_bios_config(put("bios.toml", text)); }).find(reason), std::string::npos);
        EXPECT_TRUE(load_user_settings(put("settings.toml", text)).syntax_error);
        {
            qvtest::StderrCapture err;
            EXPECT_EQ(psx_projection_scale_load_config(put("projection.toml", text).c_str()), 1.0);
            EXPECT_NE(err.take().find(reason), std::string::npos);
        }
        put("mods/state.toml", text);
        ModPackageManager mods(tmp.file("mods"));
        std::string error;
        EXPECT_FALSE(mods.load_state(&error));
        EXPECT_EQ(error, tmp.file("mods/state.toml").string() + ": " + reason);
        ModPackage package;
        EXPECT_FALSE(ModPackageManager::read_manifest(put("manifest.toml", text), &package, &error));
        EXPECT_EQ(error, tmp.file("manifest.toml").string() + ": " + reason);
    }
};

TEST_F(HostileToml, TextThatIsNotUtf8IsRefusedByEveryReader) {
    expect_every_reader_refuses(kNotUtf8, "not UTF-8 text (byte 5)");
}

TEST_F(HostileToml, DeepNestingIsRefusedByEveryReader) {
    expect_every_reader_refuses(kDeepArrays, "nesting is too deep (more than 64 levels)");
    expect_every_reader_refuses(deep_tables(), "nesting is too deep (more than 64 levels)");
}

TEST_F(HostileToml, ALongBinaryIntegerIsRefusedByEveryReader) {
    expect_every_reader_refuses(kBinary63, "a binary integer has more than 62 digits");
}

} // namespace
