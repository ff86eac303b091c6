// Cue sheets: parsing, path resolution, the reader laying the sheet out
// over two small track files, and disc identity on the result.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cdrom/cue_sheet.h"
#include "cdrom/disc_identity.h"
#include "cdrom/disc_resolve.h"
#include "cdrom/iso_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Track files the sheets may name: a raw one with the sync pattern and
    // a 2048-byte one.
    std::string raw(2352 * 8, '\0');
    for (size_t s = 0; s < 8; s++) raw.replace(s * 2352, 12, std::string("\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0", 12));
    qvfuzz::write_scratch("a.bin", raw);
    qvfuzz::write_scratch("b.iso", std::string(2048 * 4, '\x20'));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string cue = qvfuzz::write_scratch("disc.cue", data, size);
    QuorvalenV4::CueSheet sheet = QuorvalenV4::parse_cue_sheet(cue);
    (void)sheet.usable();
    (void)sheet.data_file_index();
    QuorvalenV4::resolve_disc_path(cue);
    PS1::ISOReader r;
    if (r.Open(cue)) qvfuzz::read_disc(r, 64);
    bool raw = false;
    PS1::ISOReader::FirstFileIsRaw(cue, &raw);
    QuorvalenV4::NetplayDiscExpect expect;
    expect.require_cue = true;
    QuorvalenV4::identify_disc(cue, "ABCD-12345", 0, true, true, &expect);
    return 0;
}
