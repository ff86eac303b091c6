// game_options.toml beside a game.toml: the option table the host arms.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "config/game_options.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = qvfuzz::write_scratch("game_options.toml", data, size);
    try {
        QuorvalenV4::load_game_options(path);
    } catch (const std::exception &) {
    }
    return 0;
}
