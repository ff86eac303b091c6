// The launcher's IPS and BPS patcher: any patch over any source either
// fails or gives a whole output, and the digests read any length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "launcher/rom_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<std::string> parts = qvfuzz::split_input(data, size, 2);
    const std::string &patch = parts[0];
    const std::string source = parts.size() > 1 ? parts[1] : std::string(64, 'S');
    const auto *p = reinterpret_cast<const uint8_t *>(patch.data());
    const auto *s = reinterpret_cast<const uint8_t *>(source.data());
    ips_detect_format(p, patch.size());
    uint8_t *out = nullptr;
    size_t out_len = 0;
    if (rom_patch_apply(s, source.size(), p, patch.size(), &out, &out_len) == 1 && out_len && !out) std::abort();
    std::free(out);
    uint8_t digest[32];
    char hex[41];
    recompui_crc32_compute(data, size);
    recompui_sha1_compute(data, size, digest);
    recompui_sha1_hex(digest, hex);
    recompui_sha256_compute(data, size, digest);
    return 0;
}
