// game_options.toml: the guest-RAM variables that hold the game's own
// options, so the host can keep their values from one run to the next. It
// lies beside game.toml and belongs to the game description; nothing is
// ever written back into it (the values live in a file of their own in the
// writable-state folder).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace QuorvalenV4 {

struct GameOption {
    std::string name;
    uint32_t addr = 0;
    int32_t size = 1; // bytes: 1 or 2
    uint32_t init_store_pc = 0;
    bool has_range = false; // "max" given
    int64_t min = 0;
    int64_t max = 0;
};

// The [[option]] entries in file order; an empty path or a missing file
// gives an empty list. Throws std::runtime_error or toml11's own errors on
// the first bad entry, discarding the whole list.
std::vector<GameOption> load_game_options(const std::filesystem::path &file);

} // namespace QuorvalenV4
