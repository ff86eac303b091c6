// A mod package's manifest.toml, read and validated.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "modpkg/mod_packages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = qvfuzz::write_scratch("manifest.toml", data, size);
    QuorvalenV4::ModPackage package;
    std::string error;
    // Neither the result nor the error text is checked, so a refusal passes, while an exception
    // leaving this call would end the run.
    QuorvalenV4::ModPackageManager::read_manifest(path, &package, &error);
    return 0;
}
