// Mod donor media: a file of any bytes, as each kind a package may pin it
// by, at each size it could be pinned at, is read or refused; and the
// ISO9660 walk of a Mode-2 donor's bytes finds and reads files within them.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "modpkg/mod_media.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    static const char *const kKinds[] = {"psx-disc", "psx-mode2", "file", "n64-rom"};
    const std::string path = qvfuzz::write_scratch("donor.bin", data + 1, size - 1);
    const uint64_t n = size - 1;
    const uint64_t sizes[] = {n, n / 2352 * 2048, n / 2352 * 2336, n / 2048 * 2048};
    const std::string sha(64, 'a');
    const char *kind = kKinds[data[0] % 4];
    for (uint64_t s : sizes) {
        std::shared_ptr<const std::vector<uint8_t>> out;
        std::string error;
        try {
            QuorvalenV4::load_mod_media(path, kind, s, sha, &out, &error);
        } catch (const std::exception &) {
        }
    }
    QuorvalenV4::ModMode2Disc disc;
    disc.data = data + 1;
    disc.size = n;
    uint32_t start = 0, length = 0;
    std::vector<uint8_t> bytes;
    for (const char *name : {"SYSTEM.CNF", "DATA/LEVEL.DAT", "A/B/C.STR;1", ""}) {
        disc.find(name, &start, &length);
        disc.read(name, &bytes);
    }
    return 0;
}
