#include "cdrom/disc_toc.h"

#include <cstdint>
#include <cstdio>

#include "cdrom/checksum.h"
#include "cdrom/iso_reader.h"

namespace QuorvalenV4 {

static_assert(sizeof kDiscTocFingerprintTag == 17, "the fingerprint tag is 16 characters");

std::string disc_toc_fingerprint(const PS1::ISOReader &reader) {
    size_t n = reader.TrackCount();
    if (n < 1) n = 1;
    std::string text = kDiscTocFingerprintTag;
    text += '\n';
    text += "tracks=" + std::to_string(n) + "\n";
    text += "leadout=" + std::to_string(reader.GetSectorCount()) + "\n";
    for (size_t i = 1; i <= n; i++) {
        const int number = static_cast<int>(i);
        text += "t=" + std::to_string(i) + ",a=" + (reader.TrackIsAudio(number) ? "1" : "0") +
                ",start=" + std::to_string(reader.TrackStartLBA(number)) +
                ",pregap=" + std::to_string(reader.TrackPregapLBA(number)) + "\n";
    }
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    std::string hex;
    char b[3];
    for (uint8_t d : digest) {
        std::snprintf(b, sizeof b, "%02x", d);
        hex += b;
    }
    return hex;
}

} // namespace QuorvalenV4
