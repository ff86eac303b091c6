// A BIOS profile file, read and checked.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "config/bios_config.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = qvfuzz::write_scratch("bios-SCPH1001.toml", data, size);
    // A std::exception counts as a rejected profile and the run goes on; a crash or any other
    // exception type still ends it.
    try {
        QuorvalenV4::load_bios_config(path);
    } catch (const std::exception &) {
    }
    return 0;
}
