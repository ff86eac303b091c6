// The game id as a path component.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/game_id.h"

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

} // namespace
