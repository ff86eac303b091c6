// Single images with an ISO9660 file system: the reader, the directory
// walk one level down, file reads and disc identity.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cdrom/disc_identity.h"
#include "cdrom/iso_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = qvfuzz::write_scratch("disc.iso", data, size);
    PS1::ISOReader r;
    if (r.Open(path)) {
        std::vector<uint8_t> buf(1 << 16);
        for (const auto &e : r.ListFiles("")) {
            if (e.is_directory) {
                for (const auto &inner : r.ListFiles(e.name)) r.ReadFile(e.name + "/" + inner.name, buf.data(), buf.size());
            } else {
                r.ReadFile(e.name, buf.data(), buf.size());
            }
        }
        r.GetFileSize("SYSTEM.CNF");
    }
    QuorvalenV4::identify_disc(path, "SLUS-00001", 0, true, true, nullptr);
    return 0;
}
