// launcher-window.ini: any text gives a window size the launcher can open,
// the default or one of 200..16384 a side.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "launcher/launcher_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = qvfuzz::write_scratch("launcher-window.ini", data, size);
    int w = -1, h = -1;
    launcher_window_file_read(path, &w, &h);
    const bool fallback = w == LAUNCHER_DEFAULT_WIDTH && h == LAUNCHER_DEFAULT_HEIGHT;
    if (!fallback && (w < 200 || w > 16384 || h < 200 || h > 16384)) std::abort();
    const std::string text(reinterpret_cast<const char *>(data), size);
    launcher_window_dimension(text.c_str());
    return 0;
}
