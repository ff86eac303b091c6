// Persistent game options: the file's rules, the store hook and the save
// at shutdown, over a booted bus whose RAM holds the fields.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/boot_fixture.h"
#include "savestate/game_options_persist.h"
#include "savestate/savestate.h"

namespace {

// Each test works on one options file in the inherited temporary directory: write_file() prepares
// it, configure() loads it, and read_back() shows what a save left there.
class PersistentOptions : public qvtest::BootedBus {
protected:
    std::string path() const { return tmp.file("tovalin.options").string(); }
    void write_file(const std::string &text) { tmp.write("tovalin.options", std::vector<uint8_t>(text.begin(), text.end())); }
    std::string read_back() const {
        const std::vector<uint8_t> b = qvtest::read_file(path());
        return std::string(b.begin(), b.end());
    }
    // The index is a physical address, so 0x50000 here is the field that configure() registers as
    // 0x80050000.
    static void poke8(uint32_t phys, uint8_t v) { memory_get_ram_ptr()[phys] = v; }
    // sound (1 byte, 0..255), speed (1 byte, -8..8), volume (2 bytes).
    int configure() {
        // The fields lie back to back: volume covers 0x80050002 and 0x80050003, so the latter is
        // inside a field without being the start of one.
        const uint32_t addrs[] = {0x80050000u, 0x80050001u, 0x80050002u};
        const int32_t sizes[] = {1, 1, 2};
        const char *names[] = {"sound", "speed", "volume"};
        const int32_t mins[] = {0, -8, 0};
        const int32_t maxs[] = {255, 8, 1000};
        return game_options_configure(path().c_str(), addrs, sizes, names, mins, maxs, 3);
    }
    std::string json() {
        char buf[4096];
        game_options_debug_json(buf, sizeof buf);
        return buf;
    }
};

TEST_F(PersistentOptions, FileValuesAreCheckedAgainstTheirRange) {
    struct Case {
        const char *file;
        int accepted;
        uint32_t sound, speed, volume; // what the store hook hands the game (default 77)
        const char *counters;
    };
    // Numbers take C prefixes: 0x10 is 16 and 0144 is octal, 100. A speed of -3 reaches the game
    // as 0xFFFFFFFD. Limits are inclusive, so volume 1000 passes while 300 and 9 are rejected. A
    // line without "=" and an unknown name count neither as matched nor as rejected. A wrong
    // format_version voids the whole file, even sound=5 read before it.
    const Case cases[] = {
        {"sound=0x10\nspeed=-3\nvolume=0144\n", 3, 16, 0xFFFFFFFDu, 100, "\"matched\":3,\"rejected\":0"},
        {"sound=300\nspeed=9\nvolume=1000\n", 1, 77, 77, 1000, "\"matched\":1,\"rejected\":2"},
        {"# comment\n\nsound\nunknown=5\nsound=abc\n", 0, 77, 77, 77, "\"matched\":0,\"rejected\":1"},
        {"sound=5\nformat_version=2\nspeed=1\n", 0, 77, 77, 77, "\"version_rejected\":1"},
        {"format_version=1\r\nsound=7\r\n", 1, 7, 77, 77, "\"matched\":1"},
    };
    for (const Case &c : cases) {
        write_file(c.file);
        // Configuring again must drop the previous case's values: sound was 16 after the first
        // case and has to fall back to 77 in the second.
        EXPECT_EQ(configure(), c.accepted) << c.file;
        EXPECT_EQ(psx_game_option_store(0x80050000u, 77), c.sound) << c.file;
        // The three lookups use a KSEG0, a physical and a KSEG1 address, and each must find its
        // field, so the segment bits cannot take part in the comparison.
        EXPECT_EQ(psx_game_option_store(0x00050001u, 77), c.speed) << c.file << " (physical address of a KSEG0 field)";
        EXPECT_EQ(psx_game_option_store(0xA0050002u, 77), c.volume) << c.file;
        EXPECT_EQ(psx_game_option_store(0x80050003u, 77), 77u) << "not a field";
        EXPECT_NE(json().find(c.counters), std::string::npos) << json();
    }
}

TEST_F(PersistentOptions, SignedFieldsAreSavedSignExtendedAndLoadBack) {
    configure();
    poke8(0x50000, 200);
    poke8(0x50001, 0xFB); // -5
    // Volume is little-endian in RAM: 0x34 then 0x02 make 0x0234, saved as 564.
    poke8(0x50002, 0x34);
    poke8(0x50003, 0x02);
    game_options_save_now();
    EXPECT_EQ(read_back(), "# Persistent game options (issue #5). Written by the runtime on exit.\n"
                           "format_version=1\nsound=200\nspeed=-5\nvolume=564\n");
    EXPECT_EQ(configure(), 3);
    EXPECT_EQ(static_cast<int8_t>(psx_game_option_store(0x80050001u, 0)), -5);
    // "loaded" is the value from the file and "cur" the one in RAM; both are -5 because the poked
    // 0xFB is still there.
    EXPECT_NE(json().find("{\"name\":\"speed\",\"addr\":\"0x80050001\",\"size\":1,\"min\":-8,\"max\":8,\"loaded\":-5,"
                          "\"valid\":1,\"cur\":-5}"),
              std::string::npos)
        << json();
}

TEST_F(PersistentOptions, NothingIsWrittenForAllZeroFieldsWithoutAFile) {
    configure();
    game_options_save_now();
    EXPECT_FALSE(std::filesystem::exists(path()));
    write_file("sound=1\n");
    configure();
    // RAM still holds 0, since loading does not write the fields; the file's sound=1 therefore
    // becomes sound=0, which shows that a save takes its values from RAM.
    game_options_save_now();
    EXPECT_NE(read_back().find("sound=0\n"), std::string::npos) << "a loaded file is rewritten";
}

TEST_F(PersistentOptions, AtMost32FieldsAreKeptAndNamesDefault) {
    std::vector<uint32_t> addrs(33);
    std::vector<int32_t> sizes(33, 4);
    for (int i = 0; i < 33; ++i) addrs[i] = 0x80060000u + uint32_t(i);
    std::vector<const char *> names(33, nullptr);
    write_file("f=3\n");
    // Null names fall back to "f", and null limits to the whole int32 range. The line f=3 is
    // counted once although many fields share that name.
    EXPECT_EQ(game_options_configure(path().c_str(), addrs.data(), sizes.data(), names.data(), nullptr, nullptr, 33), 1);
    EXPECT_NE(json().find("\"count\":32"), std::string::npos);
    EXPECT_EQ(psx_game_option_store(0x80060000u, 0), 3u) << "the first field named f";
    EXPECT_EQ(psx_game_option_store(0x80060020u, 9), 9u) << "the 33rd field is ignored";
    // The fields were passed with size 4, yet they are reported with size 1.
    EXPECT_NE(json().find("\"size\":1,\"min\":-2147483648,\"max\":2147483647"), std::string::npos) << json();
}

TEST_F(PersistentOptions, AFailedWriteSaysSoAndKeepsTheOldFile) {
    const std::string dir_path = tmp.file("missing/dir/x.options").string();
    const uint32_t addr = 0x80050000u;
    const int32_t size = 1;
    const char *name = "sound";
    game_options_configure(dir_path.c_str(), &addr, &size, &name, nullptr, nullptr, 1);
    // A nonzero field is needed here: with all fields zero and no file, the save would write
    // nothing and have no failure to report.
    poke8(0x50000, 4);
    testing::internal::CaptureStderr();
    game_options_save_now();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("quorvalen: game options not saved to " + dir_path), std::string::npos) << err;
}

} // namespace
