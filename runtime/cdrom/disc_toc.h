// The TOC fingerprint: one SHA-256, in lower-case hexadecimal, over a fixed
// text of a disc's layout (track count, lead-out, and each track's audio
// flag, start and pregap). It tells one dump of a disc from another
// whatever the image format or file names; disc identity and the netplay
// disc check compare it with the fingerprints the game description names.
#pragma once

#include <string>

namespace PS1 {
class ISOReader;
}

namespace QuorvalenV4 {

// First line of the fingerprinted text (16 characters, then a line feed).
// Changing it changes every fingerprint: everything that builds the text
// uses this constant.
inline constexpr char kDiscTocFingerprintTag[] = "QVDISC-TOC-FP-V1";

// 64 lower-case hexadecimal digits; a reader reporting no tracks counts as
// one data track.
std::string disc_toc_fingerprint(const PS1::ISOReader &reader);

} // namespace QuorvalenV4
