// game_options.toml: the [[option]] entries, their size and range rules,
// and a missing file giving no options.
#include <gtest/gtest.h>

#include <fstream>

#include <toml.hpp>

#include "config/game_options.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace QuorvalenV4;

namespace {

class GameOptions : public qvtest::TempDirTest {
protected:
    fs::path file() const { return tmp.path() / "game_options.toml"; }
    std::vector<GameOption> load(const std::string &text) {
        std::ofstream(file(), std::ios::binary | std::ios::trunc) << text;
        return load_game_options(file());
    }
    std::string refusal(const std::string &text) {
        try {
            load(text);
        } catch (const std::runtime_error &e) {
            return e.what();
        }
        return "";
    }
};

const std::string kOpt = "[[option]]\nname = \"vibration\"\naddr = \"0x800A0000\"\n";

} // namespace

TEST_F(GameOptions, AMissingFileOrNoOptionTablesGiveAnEmptyList) {
    EXPECT_TRUE(load_game_options("").empty());
    EXPECT_TRUE(load_game_options(file()).empty());
    EXPECT_TRUE(load("[other]\nx = 1\n").empty());
}

TEST_F(GameOptions, EntriesKeepFileOrderWithTheirRanges) {
    const auto opts = load(kOpt + "size = 1\ninit_store_pc = \"80012340\"\nmax = 10\n" +
                           "[[option]]\nname = \"b\"\naddr = \"800a0002\"\nsize = 2\nmin = 5\n" +
                           "[[option]]\nname = \"c\"\naddr = \"800A0004\"\nsize = 2\nmax = -1\nmin "
                           "= -5\n");
    ASSERT_EQ(opts.size(), 3u);
    EXPECT_EQ(opts[0].name, "vibration");
    EXPECT_EQ(opts[0].addr, 0x800A0000u);
    EXPECT_EQ(opts[0].size, 1);
    EXPECT_EQ(opts[0].init_store_pc, 0x80012340u);
    EXPECT_TRUE(opts[0].has_range);
    EXPECT_EQ(opts[0].min, 0);
    EXPECT_EQ(opts[0].max, 10);
    EXPECT_EQ(opts[1].addr, 0x800A0002u);
    EXPECT_FALSE(opts[1].has_range);
    EXPECT_EQ(opts[1].min, 0);
    EXPECT_TRUE(opts[2].has_range);
    EXPECT_EQ(opts[2].min, -5);
    EXPECT_EQ(opts[2].max, -1);
}

TEST_F(GameOptions, BadEntriesDiscardTheWholeList) {
    EXPECT_EQ(refusal(kOpt + "size = 4\n"), "game_options [[option]] 'vibration' size must be 1 or 2: 4");
    EXPECT_EQ(refusal(kOpt + "size = 0\n"), "game_options [[option]] 'vibration' size must be 1 or 2: 0");
    EXPECT_EQ(refusal(kOpt + "size = 1\nmax = 10\nmin = 20\n"), "game_options 'vibration' max (10) < min (20)");
    EXPECT_EQ(refusal(kOpt + "size = 1\n[[option]]\nname = \"x\"\naddr = \"zz\"\nsize = 1\n"),
              "config field 'game_options [[option]] 'x' addr': expected hex string, "
              "got 'zz' (stoul)");
    EXPECT_EQ(refusal(kOpt + "size = 1\ninit_store_pc = \"q\"\n"),
              "config field 'game_options 'vibration' init_store_pc': expected "
              "hex string, got 'q' (stoul)");
    EXPECT_THROW(load("[[option]]\nname = \"a\"\naddr = 0x800A0000\nsize = 1\n"), toml::type_error);
    EXPECT_THROW(load("[[option]]\nname = \"a\"\nsize = 1\n"), std::out_of_range);
    EXPECT_THROW(load("[[option]\n"), toml::syntax_error);
    EXPECT_NE(refusal("[[option]]\nname = 'ab\xe3" "de'\n").find(": not UTF-8 text (byte 21)"), std::string::npos);
}
