/*
 * Writes a disc's layout as text from the reader's track answers and hashes that text, so the
 * fingerprint depends on the layout alone and not on sector contents.
 */
#include "cdrom/disc_toc.h"

#include "cdrom/checksum.h"
#include "cdrom/iso_reader.h"

namespace QuorvalenV4 {

// sizeof counts the terminating NUL, hence 17 for 16 characters.
static_assert(sizeof kDiscTocFingerprintTag == 17, "the fingerprint tag is 16 characters");

std::string disc_layout_text(const PS1::ISOReader &reader) {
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
    return text;
}

std::string disc_toc_fingerprint(const PS1::ISOReader &reader) {
    const std::string text = disc_layout_text(reader);
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    // Sixty-four digits and the NUL that the conversion to std::string needs.
    char hex[65];
    psx_sha256_hex(digest, hex);
    return hex;
}

} // namespace QuorvalenV4
