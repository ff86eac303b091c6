// The host hotkey map: the [KeyMap] section of a binding file, with every
// action's label drawn.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "savestate/host_keymap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = qvfuzz::write_scratch("keybinds.ini", data, size);
    host_keymap_load(path.c_str());
    char label[64];
    for (int a = 0; a < HOST_KEY_ACTIONS; a++) {
        host_keymap_label(a, label, sizeof label);
        host_keymap_match_event(a, 'a', 4, 0);
    }
    return 0;
}
