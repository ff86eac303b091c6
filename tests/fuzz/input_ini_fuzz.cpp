// input.ini: the controller sources and maps.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "host/controller_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = qvfuzz::write_scratch("input.ini", data, size);
    // The fixed file name means each input replaces the previous one before it is loaded here.
    load_input_config_file(path);
    return 0;
}
