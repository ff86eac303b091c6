// CHD images: header, hunk map, metadata and codecs through the reader,
// every sector and Q record of a small disc, and disc identity.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cdrom/disc_identity.h"
#include "cdrom/disc_toc.h"
#include "cdrom/iso_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = qvfuzz::write_scratch("disc.chd", data, size);
    PS1::ISOReader r;
    if (r.Open(path)) {
        qvfuzz::read_disc(r, 512);
        QuorvalenV4::disc_toc_fingerprint(r);
        r.ListFiles("");
    }
    QuorvalenV4::identify_disc(path, "", 0, false, true, nullptr);
    return 0;
}
