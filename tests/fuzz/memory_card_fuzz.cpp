// Memory-card files: the image with its optional trailer, loaded into a
// slot and read through the card interface, and the card summary.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "sio/memcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = qvfuzz::write_scratch("card1.mcd", data, size);
    const MemcardSlotBinding binds[2] = {{path.c_str(), 1}, {nullptr, 0}};
    memcard_init_slots(nullptr, binds);
    uint8_t frame[MEMCARD_FRAME_BYTES];
    for (uint32_t s = 0; s < MEMCARD_FRAMES; s += 37) memcard_read_sector(0, s, frame);
    memcard_read_sector(0, 0xFFFFFFFFu, frame);
    MemcardSummary summary;
    memcard_summary_path(path.c_str(), &summary);
    return 0;
}
