// keybinds.ini: the player bindings read at start.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "hostio/psx_keybinds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = qvfuzz::write_scratch("keybinds.ini", data, size);
    psx_keybinds_init(path.c_str());
    // Static storage starts zeroed, so both players' pad words are worked out from the loaded
    // bindings with no key marked.
    static uint8_t keys[512];
    for (int p = 0; p < 2; p++) psx_keybinds_pad_word(keys, p);
    return 0;
}
