// A translation table in the game data folder's "translations", read by
// the loader only: the passes and the function entry need a guest RAM and
// are exercised by the unit tests.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "fuzz_support.h"
#include "xlate/text_xlate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool made = std::filesystem::create_directories(qvfuzz::scratch_dir() + "/translations");
    (void)made;
    qvfuzz::write_scratch("translations/table.toml", data, size);
    text_xlate_init(qvfuzz::scratch_dir().c_str(), "en");
    return 0;
}
