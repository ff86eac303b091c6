// Data shard files: the input is named as the loader expects for the key
// and read-data CRC it carries, so every check up to the replay is
// reached, then looked up for that key.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "cdrom/checksum.h"
#include "exec/data_shards.h"
#include "fuzz_support.h"
#include "psx_cpu.h"

namespace {

uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Header (8 words), arguments (4) and saved registers (19).
constexpr size_t kFixed = 4 * (8 + 4 + 19);

// The CRC-32 of the read data where the header says it lies, 0 when the
// input is too short for that.
uint32_t read_data_crc(const uint8_t *d, size_t n) {
    if (n < kFixed) return 0;
    const uint64_t ranges = le32(d + 16), bytes = le32(d + 24);
    const uint64_t at = kFixed + 8 * ranges;
    if (at > n || bytes > n - at) return 0;
    return crc32_compute(d + at, bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string cache = qvfuzz::scratch_dir() + "/cache";
    const uint32_t key = size >= 8 ? le32(data + 4) : 1;
    ds_init(cache.c_str(), "game");
    ds_set_enabled(1);
    char name[64];
    std::snprintf(name, sizeof name, "cache/game/datashards/%08X_%08X.dss", key, read_data_crc(data, size));
    const std::string path = qvfuzz::write_scratch(name, data, size);
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    if (size >= 48) std::memcpy(&cpu.gpr[4], data + 32, 16);  // the shard's own arguments
    psx_datashard_enter(&cpu, key);
    std::filesystem::remove(path);
    ds_set_enabled(0);
    return 0;
}
