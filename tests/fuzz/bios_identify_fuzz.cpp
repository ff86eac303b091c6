// BIOS identification: an image of any size and bytes given as the BIOS,
// matched by size and checksum against the known dumps, and the model a
// file name names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/bios_config.h"
#include "fuzz_support.h"
#include "host/bios_resolve.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = qvfuzz::write_scratch("scph1001.bin", data, size);
    uint32_t crc = 0;
    uint64_t bytes = 0;
    bios_backend_for_file(path, &crc, &bytes);
    const std::string name(reinterpret_cast<const char *>(data), size < 64 ? size : 64);
    QuorvalenV4::bios_model_token(name);
    return 0;
}
