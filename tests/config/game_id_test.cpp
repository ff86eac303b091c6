// The game id as a path component.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/game_id.h"
#include "overlay/overlay_cache.h"
#include "support/test_support.h"

namespace {

std::string sanitize(const char *id) {
    char out[PSX_GAME_ID_MAX + 1];
    std::memset(out, 'Z', sizeof out);
    psx_game_id_sanitize(id, out);
    return out;
}

TEST(GameId, KeepsOnlyNameCharactersAndNeverLeavesItsFolder) {
    struct Case {
        const char *id;
        std::string expected;
    } cases[] = {
        {"SLUS_01234", "SLUS_01234"},
        {"Tovalin-EU", "Tovalin-EU"},
        {"../x", "___x"},
        {"a/b", "a_b"},
        {"..", "__"},
        {".", "_"},
        {"SLUS.012.34 (v1)", "SLUS_012_34__v1_"},
        {"caf\xC3\xA9", "caf__"},
        {"", "UNKNOWN"},
        {nullptr, "UNKNOWN"},
    };
    for (const Case &c : cases) EXPECT_EQ(sanitize(c.id), c.expected) << (c.id ? c.id : "(null)");
    EXPECT_EQ(sanitize(std::string(63, 'a').c_str()), std::string(63, 'a'));
    EXPECT_EQ(sanitize((std::string(63, 'b') + "/../../etc").c_str()), std::string(63, 'b'));
}

class GameIdPaths : public qvtest::TempDirTest {
protected:
    void TearDown() override { overlay_cache_reset(); }
};

TEST_F(GameIdPaths, OverlayCacheAndShardFoldersUseTheSanitisedId) {
    const std::filesystem::path cache = tmp.path() / "cache";
    for (const char *id : {"../x", "a/b"}) {
        overlay_loader_init(cache.c_str(), id, 0);
        const std::string safe = sanitize(id);
        EXPECT_EQ(std::string(overlay_cache_game_id()), safe);
        char dir[OVERLAY_PATH_MAX];
        ASSERT_EQ(overlay_cache_tier_dir("gcc", dir, sizeof dir), 1);
        EXPECT_EQ(std::string(dir).rfind((cache / safe / "gcc").string() + "/", 0), 0u) << dir;
        EXPECT_TRUE(std::filesystem::is_directory(cache / safe / "datashards")) << safe;
        overlay_cache_reset();
    }
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "x"));
    EXPECT_FALSE(std::filesystem::exists(cache / "a"));
}

} // namespace
