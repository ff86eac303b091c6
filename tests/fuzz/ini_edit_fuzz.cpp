// The INI line writer of the hotkey edit and the [KeyMap] reader both sides
// use: any text, any key, set and cleared, and the result read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "launcher/launcher_binds.h"
#include "savestate/host_keymap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<std::string> parts = qvfuzz::split_input(data, size, 2);
    const std::string &text = parts.back();
    const std::string key = parts.size() > 1 && !parts[0].empty() ? parts[0].substr(0, 32) : "Turbo";
    const std::string out = launcher_ini_kv_text(text, "KeyMap", key.c_str(), "F5");
    const std::string cleared = launcher_ini_kv_text(out, "KeyMap", key.c_str(), "");
    for (const std::string *t : {&text, &out, &cleared})
        host_keymap_for_each_entry(*t, [](std::string_view, std::string_view value) { host_keymap_value_parts(value); });
    return 0;
}
