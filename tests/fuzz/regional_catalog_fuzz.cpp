// The regional catalog (regional-launch.toml) beside an executable: read,
// its entries checked, and every accepted backend compared with the others.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "fuzz_support.h"
#include "regional/regional.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string exe = qvfuzz::write_scratch("tovalin", "");
    qvfuzz::write_scratch("regional-launch.toml", data, size);
    try {
        QuorvalenV4::regional::load_for(exe);
    } catch (const std::exception &) {
        // A refused catalog is an answer, not a fault.
    }
    return 0;
}
