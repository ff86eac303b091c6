// The remembered values of game options (the small text file beside the
// save folder): any bytes give each configured field a value within its
// range or none, and the status JSON fits or says it does not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "savestate/game_options_persist.h"
#include "savestate/savestate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = qvfuzz::write_scratch("game_options.txt", data, size);
    const uint32_t addrs[4] = {0x800F0000, 0x800F0002, 0xA00F0004, 0x800F0006};
    const int32_t sizes[4] = {1, 2, 1, 2};
    const char *const names[4] = {"speed", "hard", "lang", ""};
    const int32_t mins[4] = {0, -5, 0, INT32_MIN};
    const int32_t maxs[4] = {9, 300, 3, INT32_MAX};
    game_options_configure(path.c_str(), addrs, sizes, names, mins, maxs, 4);
    for (int i = 0; i < 3; i++) {
        const int64_t v = int32_t(psx_game_option_store(addrs[i], 1));
        if (v != 1 && (v < mins[i] || v > maxs[i])) std::abort();
    }
    char small[24], big[2048];
    game_options_debug_json(small, sizeof small);
    game_options_debug_json(big, sizeof big);
    return 0;
}
