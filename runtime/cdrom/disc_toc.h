// The TOC fingerprint: one SHA-256, in lower-case hexadecimal, over a fixed
// text of a disc's layout (track count, lead-out, and each track's audio
// flag, start and pregap). It tells one dump of a disc from another
// whatever the image format or file names; disc identity, the netplay disc
// check and the launch check of the original disc compare it with the
// fingerprints the game description names.
#pragma once

#include <string>

namespace PS1 {
class ISOReader;
}

namespace QuorvalenV4 {

// First line of the layout text (16 characters, then a line feed).
// Changing it changes every fingerprint: everything that builds the text
// uses this constant.
inline constexpr char kDiscTocFingerprintTag[] = "quorvalen-toc-v1";

// The layout text: the tag line, "tracks=N", "leadout=SECTORS", then
// "t=I,a=AUDIO,start=LBA,pregap=LBA" per track, each line ending in a line
// feed, numbers in decimal. A reader reporting no tracks counts as one data
// track.
std::string disc_layout_text(const PS1::ISOReader &reader);

// SHA-256 of the layout text: 64 lower-case hexadecimal digits.
std::string disc_toc_fingerprint(const PS1::ISOReader &reader);

} // namespace QuorvalenV4
