// game.toml with every table it may hold (game identity, discs, codegen
// inputs, patches, code sites, the runtime option tables): read as the
// host reads it. A refused file is an answer.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "config/game_config.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = qvfuzz::write_scratch("game.toml", data, size);
    try {
        QuorvalenV4::load_game_config(path);
    } catch (const std::exception &) {
    }
    return 0;
}
