// The key under which two archive entry names count as one: names that a
// case-insensitive or Unicode-normalising file system, or a user reading
// them, takes for the same file. Letters are folded to lower case and
// precomposed letters written as their base letter and combining marks,
// over the Latin, Greek and Cyrillic blocks mod packages name files in.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "modpkg/mod_packages.h"

namespace QuorvalenV4 {

namespace {

// One row of kFolds pairs a code point with the text that stands for it in the key.
// mod_archive_name_key appends that text as it is and does not look it up again, so a row has to
// carry the finished result. U+01D5, for instance, goes straight to a plain "u" followed by two
// combining marks; writing the precomposed U+01D6 there instead would leave a letter in the key
// that has a row of its own. A code point without a row stands for itself.
struct Fold {
    // This is the sort key of the table. The lookup is a binary search, so rows must stay in
    // ascending order of this value; a row put in the wrong place can be missed, and can hide its
    // neighbours too. Each value should occur once, because the search stops at the first row that
    // holds it and a second one would have no effect. The type matches what next_code returns.
    uint32_t code;
    // Replacement text as NUL-terminated UTF-8. It is appended as a C string, so it may not be
    // null and ends at its first zero byte. The escapes keep the bytes independent of the encoding
    // of this source. A hex escape swallows every hex digit after it, so a plain letter such as
    // "a" or "e" must not directly follow one; rows here put a plain base letter first and the
    // escaped marks after it.
    const char *folded;
};

// Lower case, then canonical decomposition, of every code point of those
// blocks where that differs from the code point itself.
const Fold kFolds[] = {
    {0x0041, "a"}, {0x0042, "b"}, {0x0043, "c"}, {0x0044, "d"}, {0x0045, "e"}, {0x0046, "f"}, {0x0047, "g"},
    {0x0048, "h"}, {0x0049, "i"}, {0x004A, "j"}, {0x004B, "k"}, {0x004C, "l"}, {0x004D, "m"}, {0x004E, "n"},
    {0x004F, "o"}, {0x0050, "p"}, {0x0051, "q"}, {0x0052, "r"}, {0x0053, "s"}, {0x0054, "t"}, {0x0055, "u"},
    {0x0056, "v"}, {0x0057, "w"}, {0x0058, "x"}, {0x0059, "y"}, {0x005A, "z"}, {0x00C0, "a\xcc\x80"},
    {0x00C1, "a\xcc\x81"}, {0x00C2, "a\xcc\x82"}, {0x00C3, "a\xcc\x83"}, {0x00C4, "a\xcc\x88"}, {0x00C5, "a\xcc\x8a"},
    {0x00C6, "\xc3\xa6"}, {0x00C7, "c\xcc\xa7"}, {0x00C8, "e\xcc\x80"}, {0x00C9, "e\xcc\x81"}, {0x00CA, "e\xcc\x82"},
    {0x00CB, "e\xcc\x88"}, {0x00CC, "i\xcc\x80"}, {0x00CD, "i\xcc\x81"}, {0x00CE, "i\xcc\x82"}, {0x00CF, "i\xcc\x88"},
    {0x00D0, "\xc3\xb0"}, {0x00D1, "n\xcc\x83"}, {0x00D2, "o\xcc\x80"}, {0x00D3, "o\xcc\x81"}, {0x00D4, "o\xcc\x82"},
    {0x00D5, "o\xcc\x83"}, {0x00D6, "o\xcc\x88"}, {0x00D8, "\xc3\xb8"}, {0x00D9, "u\xcc\x80"}, {0x00DA, "u\xcc\x81"},
    {0x00DB, "u\xcc\x82"}, {0x00DC, "u\xcc\x88"}, {0x00DD, "y\xcc\x81"}, {0x00DE, "\xc3\xbe"}, {0x00E0, "a\xcc\x80"},
    {0x00E1, "a\xcc\x81"}, {0x00E2, "a\xcc\x82"}, {0x00E3, "a\xcc\x83"}, {0x00E4, "a\xcc\x88"}, {0x00E5, "a\xcc\x8a"},
    {0x00E7, "c\xcc\xa7"}, {0x00E8, "e\xcc\x80"}, {0x00E9, "e\xcc\x81"}, {0x00EA, "e\xcc\x82"}, {0x00EB, "e\xcc\x88"},
    {0x00EC, "i\xcc\x80"}, {0x00ED, "i\xcc\x81"}, {0x00EE, "i\xcc\x82"}, {0x00EF, "i\xcc\x88"}, {0x00F1, "n\xcc\x83"},
    {0x00F2, "o\xcc\x80"}, {0x00F3, "o\xcc\x81"}, {0x00F4, "o\xcc\x82"}, {0x00F5, "o\xcc\x83"}, {0x00F6, "o\xcc\x88"},
    {0x00F9, "u\xcc\x80"}, {0x00FA, "u\xcc\x81"}, {0x00FB, "u\xcc\x82"}, {0x00FC, "u\xcc\x88"}, {0x00FD, "y\xcc\x81"},
    {0x00FF, "y\xcc\x88"}, {0x0100, "a\xcc\x84"}, {0x0101, "a\xcc\x84"}, {0x0102, "a\xcc\x86"}, {0x0103, "a\xcc\x86"},
    {0x0104, "a\xcc\xa8"}, {0x0105, "a\xcc\xa8"}, {0x0106, "c\xcc\x81"}, {0x0107, "c\xcc\x81"}, {0x0108, "c\xcc\x82"},
    {0x0109, "c\xcc\x82"}, {0x010A, "c\xcc\x87"}, {0x010B, "c\xcc\x87"}, {0x010C, "c\xcc\x8c"}, {0x010D, "c\xcc\x8c"},
    {0x010E, "d\xcc\x8c"}, {0x010F, "d\xcc\x8c"}, {0x0110, "\xc4\x91"}, {0x0112, "e\xcc\x84"}, {0x0113, "e\xcc\x84"},
    {0x0114, "e\xcc\x86"}, {0x0115, "e\xcc\x86"}, {0x0116, "e\xcc\x87"}, {0x0117, "e\xcc\x87"}, {0x0118, "e\xcc\xa8"},
    {0x0119, "e\xcc\xa8"}, {0x011A, "e\xcc\x8c"}, {0x011B, "e\xcc\x8c"}, {0x011C, "g\xcc\x82"}, {0x011D, "g\xcc\x82"},
    {0x011E, "g\xcc\x86"}, {0x011F, "g\xcc\x86"}, {0x0120, "g\xcc\x87"}, {0x0121, "g\xcc\x87"}, {0x0122, "g\xcc\xa7"},
    {0x0123, "g\xcc\xa7"}, {0x0124, "h\xcc\x82"}, {0x0125, "h\xcc\x82"}, {0x0126, "\xc4\xa7"}, {0x0128, "i\xcc\x83"},
    {0x0129, "i\xcc\x83"}, {0x012A, "i\xcc\x84"}, {0x012B, "i\xcc\x84"}, {0x012C, "i\xcc\x86"}, {0x012D, "i\xcc\x86"},
    {0x012E, "i\xcc\xa8"}, {0x012F, "i\xcc\xa8"}, {0x0130, "I\xcc\x87"}, {0x0132, "\xc4\xb3"}, {0x0134, "j\xcc\x82"},
    {0x0135, "j\xcc\x82"}, {0x0136, "k\xcc\xa7"}, {0x0137, "k\xcc\xa7"}, {0x0139, "l\xcc\x81"}, {0x013A, "l\xcc\x81"},
    {0x013B, "l\xcc\xa7"}, {0x013C, "l\xcc\xa7"}, {0x013D, "l\xcc\x8c"}, {0x013E, "l\xcc\x8c"}, {0x013F, "\xc5\x80"},
    {0x0141, "\xc5\x82"}, {0x0143, "n\xcc\x81"}, {0x0144, "n\xcc\x81"}, {0x0145, "n\xcc\xa7"}, {0x0146, "n\xcc\xa7"},
    {0x0147, "n\xcc\x8c"}, {0x0148, "n\xcc\x8c"}, {0x014A, "\xc5\x8b"}, {0x014C, "o\xcc\x84"}, {0x014D, "o\xcc\x84"},
    {0x014E, "o\xcc\x86"}, {0x014F, "o\xcc\x86"}, {0x0150, "o\xcc\x8b"}, {0x0151, "o\xcc\x8b"}, {0x0152, "\xc5\x93"},
    {0x0154, "r\xcc\x81"}, {0x0155, "r\xcc\x81"}, {0x0156, "r\xcc\xa7"}, {0x0157, "r\xcc\xa7"}, {0x0158, "r\xcc\x8c"},
    {0x0159, "r\xcc\x8c"}, {0x015A, "s\xcc\x81"}, {0x015B, "s\xcc\x81"}, {0x015C, "s\xcc\x82"}, {0x015D, "s\xcc\x82"},
    {0x015E, "s\xcc\xa7"}, {0x015F, "s\xcc\xa7"}, {0x0160, "s\xcc\x8c"}, {0x0161, "s\xcc\x8c"}, {0x0162, "t\xcc\xa7"},
    {0x0163, "t\xcc\xa7"}, {0x0164, "t\xcc\x8c"}, {0x0165, "t\xcc\x8c"}, {0x0166, "\xc5\xa7"}, {0x0168, "u\xcc\x83"},
    {0x0169, "u\xcc\x83"}, {0x016A, "u\xcc\x84"}, {0x016B, "u\xcc\x84"}, {0x016C, "u\xcc\x86"}, {0x016D, "u\xcc\x86"},
    {0x016E, "u\xcc\x8a"}, {0x016F, "u\xcc\x8a"}, {0x0170, "u\xcc\x8b"}, {0x0171, "u\xcc\x8b"}, {0x0172, "u\xcc\xa8"},
    {0x0173, "u\xcc\xa8"}, {0x0174, "w\xcc\x82"}, {0x0175, "w\xcc\x82"}, {0x0176, "y\xcc\x82"}, {0x0177, "y\xcc\x82"},
    {0x0178, "y\xcc\x88"}, {0x0179, "z\xcc\x81"}, {0x017A, "z\xcc\x81"}, {0x017B, "z\xcc\x87"}, {0x017C, "z\xcc\x87"},
    {0x017D, "z\xcc\x8c"}, {0x017E, "z\xcc\x8c"}, {0x0181, "\xc9\x93"}, {0x0182, "\xc6\x83"}, {0x0184, "\xc6\x85"},
    {0x0186, "\xc9\x94"}, {0x0187, "\xc6\x88"}, {0x0189, "\xc9\x96"}, {0x018A, "\xc9\x97"}, {0x018B, "\xc6\x8c"},
    {0x018E, "\xc7\x9d"}, {0x018F, "\xc9\x99"}, {0x0190, "\xc9\x9b"}, {0x0191, "\xc6\x92"}, {0x0193, "\xc9\xa0"},
    {0x0194, "\xc9\xa3"}, {0x0196, "\xc9\xa9"}, {0x0197, "\xc9\xa8"}, {0x0198, "\xc6\x99"}, {0x019C, "\xc9\xaf"},
    {0x019D, "\xc9\xb2"}, {0x019F, "\xc9\xb5"}, {0x01A0, "o\xcc\x9b"}, {0x01A1, "o\xcc\x9b"}, {0x01A2, "\xc6\xa3"},
    {0x01A4, "\xc6\xa5"}, {0x01A6, "\xca\x80"}, {0x01A7, "\xc6\xa8"}, {0x01A9, "\xca\x83"}, {0x01AC, "\xc6\xad"},
    {0x01AE, "\xca\x88"}, {0x01AF, "u\xcc\x9b"}, {0x01B0, "u\xcc\x9b"}, {0x01B1, "\xca\x8a"}, {0x01B2, "\xca\x8b"},
    {0x01B3, "\xc6\xb4"}, {0x01B5, "\xc6\xb6"}, {0x01B7, "\xca\x92"}, {0x01B8, "\xc6\xb9"}, {0x01BC, "\xc6\xbd"},
    {0x01C4, "\xc7\x86"}, {0x01C5, "\xc7\x86"}, {0x01C7, "\xc7\x89"}, {0x01C8, "\xc7\x89"}, {0x01CA, "\xc7\x8c"},
    {0x01CB, "\xc7\x8c"}, {0x01CD, "a\xcc\x8c"}, {0x01CE, "a\xcc\x8c"}, {0x01CF, "i\xcc\x8c"}, {0x01D0, "i\xcc\x8c"},
    {0x01D1, "o\xcc\x8c"}, {0x01D2, "o\xcc\x8c"}, {0x01D3, "u\xcc\x8c"}, {0x01D4, "u\xcc\x8c"},
    {0x01D5, "u\xcc\x88\xcc\x84"}, {0x01D6, "u\xcc\x88\xcc\x84"}, {0x01D7, "u\xcc\x88\xcc\x81"},
    {0x01D8, "u\xcc\x88\xcc\x81"}, {0x01D9, "u\xcc\x88\xcc\x8c"}, {0x01DA, "u\xcc\x88\xcc\x8c"},
    {0x01DB, "u\xcc\x88\xcc\x80"}, {0x01DC, "u\xcc\x88\xcc\x80"}, {0x01DE, "a\xcc\x88\xcc\x84"},
    {0x01DF, "a\xcc\x88\xcc\x84"}, {0x01E0, "a\xcc\x87\xcc\x84"}, {0x01E1, "a\xcc\x87\xcc\x84"},
    {0x01E2, "\xc3\xa6\xcc\x84"}, {0x01E3, "\xc3\xa6\xcc\x84"}, {0x01E4, "\xc7\xa5"}, {0x01E6, "g\xcc\x8c"},
    {0x01E7, "g\xcc\x8c"}, {0x01E8, "k\xcc\x8c"}, {0x01E9, "k\xcc\x8c"}, {0x01EA, "o\xcc\xa8"}, {0x01EB, "o\xcc\xa8"},
    {0x01EC, "o\xcc\xa8\xcc\x84"}, {0x01ED, "o\xcc\xa8\xcc\x84"}, {0x01EE, "\xca\x92\xcc\x8c"},
    {0x01EF, "\xca\x92\xcc\x8c"}, {0x01F0, "j\xcc\x8c"}, {0x01F1, "\xc7\xb3"}, {0x01F2, "\xc7\xb3"},
    {0x01F4, "g\xcc\x81"}, {0x01F5, "g\xcc\x81"}, {0x01F6, "\xc6\x95"}, {0x01F7, "\xc6\xbf"}, {0x01F8, "n\xcc\x80"},
    {0x01F9, "n\xcc\x80"}, {0x01FA, "a\xcc\x8a\xcc\x81"}, {0x01FB, "a\xcc\x8a\xcc\x81"}, {0x01FC, "\xc3\xa6\xcc\x81"},
    {0x01FD, "\xc3\xa6\xcc\x81"}, {0x01FE, "\xc3\xb8\xcc\x81"}, {0x01FF, "\xc3\xb8\xcc\x81"}, {0x0200, "a\xcc\x8f"},
    {0x0201, "a\xcc\x8f"}, {0x0202, "a\xcc\x91"}, {0x0203, "a\xcc\x91"}, {0x0204, "e\xcc\x8f"}, {0x0205, "e\xcc\x8f"},
    {0x0206, "e\xcc\x91"}, {0x0207, "e\xcc\x91"}, {0x0208, "i\xcc\x8f"}, {0x0209, "i\xcc\x8f"}, {0x020A, "i\xcc\x91"},
    {0x020B, "i\xcc\x91"}, {0x020C, "o\xcc\x8f"}, {0x020D, "o\xcc\x8f"}, {0x020E, "o\xcc\x91"}, {0x020F, "o\xcc\x91"},
    {0x0210, "r\xcc\x8f"}, {0x0211, "r\xcc\x8f"}, {0x0212, "r\xcc\x91"}, {0x0213, "r\xcc\x91"}, {0x0214, "u\xcc\x8f"},
    {0x0215, "u\xcc\x8f"}, {0x0216, "u\xcc\x91"}, {0x0217, "u\xcc\x91"}, {0x0218, "s\xcc\xa6"}, {0x0219, "s\xcc\xa6"},
    {0x021A, "t\xcc\xa6"}, {0x021B, "t\xcc\xa6"}, {0x021C, "\xc8\x9d"}, {0x021E, "h\xcc\x8c"}, {0x021F, "h\xcc\x8c"},
    {0x0220, "\xc6\x9e"}, {0x0222, "\xc8\xa3"}, {0x0224, "\xc8\xa5"}, {0x0226, "a\xcc\x87"}, {0x0227, "a\xcc\x87"},
    {0x0228, "e\xcc\xa7"}, {0x0229, "e\xcc\xa7"}, {0x022A, "o\xcc\x88\xcc\x84"}, {0x022B, "o\xcc\x88\xcc\x84"},
    {0x022C, "o\xcc\x83\xcc\x84"}, {0x022D, "o\xcc\x83\xcc\x84"}, {0x022E, "o\xcc\x87"}, {0x022F, "o\xcc\x87"},
    {0x0230, "o\xcc\x87\xcc\x84"}, {0x0231, "o\xcc\x87\xcc\x84"}, {0x0232, "y\xcc\x84"}, {0x0233, "y\xcc\x84"},
    {0x023A, "\xe2\xb1\xa5"}, {0x023B, "\xc8\xbc"}, {0x023D, "\xc6\x9a"}, {0x023E, "\xe2\xb1\xa6"},
    {0x0241, "\xc9\x82"}, {0x0243, "\xc6\x80"}, {0x0244, "\xca\x89"}, {0x0245, "\xca\x8c"}, {0x0246, "\xc9\x87"},
    {0x0248, "\xc9\x89"}, {0x024A, "\xc9\x8b"}, {0x024C, "\xc9\x8d"}, {0x024E, "\xc9\x8f"}, {0x0370, "\xcd\xb1"},
    {0x0372, "\xcd\xb3"}, {0x0374, "\xca\xb9"}, {0x0376, "\xcd\xb7"}, {0x037E, ";"}, {0x037F, "\xcf\xb3"},
    {0x0385, "\xc2\xa8\xcc\x81"}, {0x0386, "\xce\xb1\xcc\x81"}, {0x0387, "\xc2\xb7"}, {0x0388, "\xce\xb5\xcc\x81"},
    {0x0389, "\xce\xb7\xcc\x81"}, {0x038A, "\xce\xb9\xcc\x81"}, {0x038C, "\xce\xbf\xcc\x81"},
    {0x038E, "\xcf\x85\xcc\x81"}, {0x038F, "\xcf\x89\xcc\x81"}, {0x0390, "\xce\xb9\xcc\x88\xcc\x81"},
    {0x0391, "\xce\xb1"}, {0x0392, "\xce\xb2"}, {0x0393, "\xce\xb3"}, {0x0394, "\xce\xb4"}, {0x0395, "\xce\xb5"},
    {0x0396, "\xce\xb6"}, {0x0397, "\xce\xb7"}, {0x0398, "\xce\xb8"}, {0x0399, "\xce\xb9"}, {0x039A, "\xce\xba"},
    {0x039B, "\xce\xbb"}, {0x039C, "\xce\xbc"}, {0x039D, "\xce\xbd"}, {0x039E, "\xce\xbe"}, {0x039F, "\xce\xbf"},
    {0x03A0, "\xcf\x80"}, {0x03A1, "\xcf\x81"}, {0x03A3, "\xcf\x83"}, {0x03A4, "\xcf\x84"}, {0x03A5, "\xcf\x85"},
    {0x03A6, "\xcf\x86"}, {0x03A7, "\xcf\x87"}, {0x03A8, "\xcf\x88"}, {0x03A9, "\xcf\x89"},
    {0x03AA, "\xce\xb9\xcc\x88"}, {0x03AB, "\xcf\x85\xcc\x88"}, {0x03AC, "\xce\xb1\xcc\x81"},
    {0x03AD, "\xce\xb5\xcc\x81"}, {0x03AE, "\xce\xb7\xcc\x81"}, {0x03AF, "\xce\xb9\xcc\x81"},
    {0x03B0, "\xcf\x85\xcc\x88\xcc\x81"}, {0x03CA, "\xce\xb9\xcc\x88"}, {0x03CB, "\xcf\x85\xcc\x88"},
    {0x03CC, "\xce\xbf\xcc\x81"}, {0x03CD, "\xcf\x85\xcc\x81"}, {0x03CE, "\xcf\x89\xcc\x81"}, {0x03CF, "\xcf\x97"},
    {0x03D3, "\xcf\x92\xcc\x81"}, {0x03D4, "\xcf\x92\xcc\x88"}, {0x03D8, "\xcf\x99"}, {0x03DA, "\xcf\x9b"},
    {0x03DC, "\xcf\x9d"}, {0x03DE, "\xcf\x9f"}, {0x03E0, "\xcf\xa1"}, {0x03E2, "\xcf\xa3"}, {0x03E4, "\xcf\xa5"},
    {0x03E6, "\xcf\xa7"}, {0x03E8, "\xcf\xa9"}, {0x03EA, "\xcf\xab"}, {0x03EC, "\xcf\xad"}, {0x03EE, "\xcf\xaf"},
    {0x03F4, "\xce\xb8"}, {0x03F7, "\xcf\xb8"}, {0x03F9, "\xcf\xb2"}, {0x03FA, "\xcf\xbb"}, {0x03FD, "\xcd\xbb"},
    {0x03FE, "\xcd\xbc"}, {0x03FF, "\xcd\xbd"}, {0x0400, "\xd0\xb5\xcc\x80"}, {0x0401, "\xd0\xb5\xcc\x88"},
    {0x0402, "\xd1\x92"}, {0x0403, "\xd0\xb3\xcc\x81"}, {0x0404, "\xd1\x94"}, {0x0405, "\xd1\x95"},
    {0x0406, "\xd1\x96"}, {0x0407, "\xd1\x96\xcc\x88"}, {0x0408, "\xd1\x98"}, {0x0409, "\xd1\x99"},
    {0x040A, "\xd1\x9a"}, {0x040B, "\xd1\x9b"}, {0x040C, "\xd0\xba\xcc\x81"}, {0x040D, "\xd0\xb8\xcc\x80"},
    {0x040E, "\xd1\x83\xcc\x86"}, {0x040F, "\xd1\x9f"}, {0x0410, "\xd0\xb0"}, {0x0411, "\xd0\xb1"},
    {0x0412, "\xd0\xb2"}, {0x0413, "\xd0\xb3"}, {0x0414, "\xd0\xb4"}, {0x0415, "\xd0\xb5"}, {0x0416, "\xd0\xb6"},
    {0x0417, "\xd0\xb7"}, {0x0418, "\xd0\xb8"}, {0x0419, "\xd0\xb8\xcc\x86"}, {0x041A, "\xd0\xba"},
    {0x041B, "\xd0\xbb"}, {0x041C, "\xd0\xbc"}, {0x041D, "\xd0\xbd"}, {0x041E, "\xd0\xbe"}, {0x041F, "\xd0\xbf"},
    {0x0420, "\xd1\x80"}, {0x0421, "\xd1\x81"}, {0x0422, "\xd1\x82"}, {0x0423, "\xd1\x83"}, {0x0424, "\xd1\x84"},
    {0x0425, "\xd1\x85"}, {0x0426, "\xd1\x86"}, {0x0427, "\xd1\x87"}, {0x0428, "\xd1\x88"}, {0x0429, "\xd1\x89"},
    {0x042A, "\xd1\x8a"}, {0x042B, "\xd1\x8b"}, {0x042C, "\xd1\x8c"}, {0x042D, "\xd1\x8d"}, {0x042E, "\xd1\x8e"},
    {0x042F, "\xd1\x8f"}, {0x0439, "\xd0\xb8\xcc\x86"}, {0x0450, "\xd0\xb5\xcc\x80"}, {0x0451, "\xd0\xb5\xcc\x88"},
    {0x0453, "\xd0\xb3\xcc\x81"}, {0x0457, "\xd1\x96\xcc\x88"}, {0x045C, "\xd0\xba\xcc\x81"},
    {0x045D, "\xd0\xb8\xcc\x80"}, {0x045E, "\xd1\x83\xcc\x86"}, {0x0460, "\xd1\xa1"}, {0x0462, "\xd1\xa3"},
    {0x0464, "\xd1\xa5"}, {0x0466, "\xd1\xa7"}, {0x0468, "\xd1\xa9"}, {0x046A, "\xd1\xab"}, {0x046C, "\xd1\xad"},
    {0x046E, "\xd1\xaf"}, {0x0470, "\xd1\xb1"}, {0x0472, "\xd1\xb3"}, {0x0474, "\xd1\xb5"},
    {0x0476, "\xd1\xb5\xcc\x8f"}, {0x0477, "\xd1\xb5\xcc\x8f"}, {0x0478, "\xd1\xb9"}, {0x047A, "\xd1\xbb"},
    {0x047C, "\xd1\xbd"}, {0x047E, "\xd1\xbf"}, {0x0480, "\xd2\x81"}, {0x048A, "\xd2\x8b"}, {0x048C, "\xd2\x8d"},
    {0x048E, "\xd2\x8f"}, {0x0490, "\xd2\x91"}, {0x0492, "\xd2\x93"}, {0x0494, "\xd2\x95"}, {0x0496, "\xd2\x97"},
    {0x0498, "\xd2\x99"}, {0x049A, "\xd2\x9b"}, {0x049C, "\xd2\x9d"}, {0x049E, "\xd2\x9f"}, {0x04A0, "\xd2\xa1"},
    {0x04A2, "\xd2\xa3"}, {0x04A4, "\xd2\xa5"}, {0x04A6, "\xd2\xa7"}, {0x04A8, "\xd2\xa9"}, {0x04AA, "\xd2\xab"},
    {0x04AC, "\xd2\xad"}, {0x04AE, "\xd2\xaf"}, {0x04B0, "\xd2\xb1"}, {0x04B2, "\xd2\xb3"}, {0x04B4, "\xd2\xb5"},
    {0x04B6, "\xd2\xb7"}, {0x04B8, "\xd2\xb9"}, {0x04BA, "\xd2\xbb"}, {0x04BC, "\xd2\xbd"}, {0x04BE, "\xd2\xbf"},
    {0x04C0, "\xd3\x8f"}, {0x04C1, "\xd0\xb6\xcc\x86"}, {0x04C2, "\xd0\xb6\xcc\x86"}, {0x04C3, "\xd3\x84"},
    {0x04C5, "\xd3\x86"}, {0x04C7, "\xd3\x88"}, {0x04C9, "\xd3\x8a"}, {0x04CB, "\xd3\x8c"}, {0x04CD, "\xd3\x8e"},
    {0x04D0, "\xd0\xb0\xcc\x86"}, {0x04D1, "\xd0\xb0\xcc\x86"}, {0x04D2, "\xd0\xb0\xcc\x88"},
    {0x04D3, "\xd0\xb0\xcc\x88"}, {0x04D4, "\xd3\x95"}, {0x04D6, "\xd0\xb5\xcc\x86"}, {0x04D7, "\xd0\xb5\xcc\x86"},
    {0x04D8, "\xd3\x99"}, {0x04DA, "\xd3\x99\xcc\x88"}, {0x04DB, "\xd3\x99\xcc\x88"}, {0x04DC, "\xd0\xb6\xcc\x88"},
    {0x04DD, "\xd0\xb6\xcc\x88"}, {0x04DE, "\xd0\xb7\xcc\x88"}, {0x04DF, "\xd0\xb7\xcc\x88"}, {0x04E0, "\xd3\xa1"},
    {0x04E2, "\xd0\xb8\xcc\x84"}, {0x04E3, "\xd0\xb8\xcc\x84"}, {0x04E4, "\xd0\xb8\xcc\x88"},
    {0x04E5, "\xd0\xb8\xcc\x88"}, {0x04E6, "\xd0\xbe\xcc\x88"}, {0x04E7, "\xd0\xbe\xcc\x88"}, {0x04E8, "\xd3\xa9"},
    {0x04EA, "\xd3\xa9\xcc\x88"}, {0x04EB, "\xd3\xa9\xcc\x88"}, {0x04EC, "\xd1\x8d\xcc\x88"},
    {0x04ED, "\xd1\x8d\xcc\x88"}, {0x04EE, "\xd1\x83\xcc\x84"}, {0x04EF, "\xd1\x83\xcc\x84"},
    {0x04F0, "\xd1\x83\xcc\x88"}, {0x04F1, "\xd1\x83\xcc\x88"}, {0x04F2, "\xd1\x83\xcc\x8b"},
    {0x04F3, "\xd1\x83\xcc\x8b"}, {0x04F4, "\xd1\x87\xcc\x88"}, {0x04F5, "\xd1\x87\xcc\x88"}, {0x04F6, "\xd3\xb7"},
    {0x04F8, "\xd1\x8b\xcc\x88"}, {0x04F9, "\xd1\x8b\xcc\x88"}, {0x04FA, "\xd3\xbb"}, {0x04FC, "\xd3\xbd"},
    {0x04FE, "\xd3\xbf"}, {0x1E00, "a\xcc\xa5"}, {0x1E01, "a\xcc\xa5"}, {0x1E02, "b\xcc\x87"}, {0x1E03, "b\xcc\x87"},
    {0x1E04, "b\xcc\xa3"}, {0x1E05, "b\xcc\xa3"}, {0x1E06, "b\xcc\xb1"}, {0x1E07, "b\xcc\xb1"},
    {0x1E08, "c\xcc\xa7\xcc\x81"}, {0x1E09, "c\xcc\xa7\xcc\x81"}, {0x1E0A, "d\xcc\x87"}, {0x1E0B, "d\xcc\x87"},
    {0x1E0C, "d\xcc\xa3"}, {0x1E0D, "d\xcc\xa3"}, {0x1E0E, "d\xcc\xb1"}, {0x1E0F, "d\xcc\xb1"}, {0x1E10, "d\xcc\xa7"},
    {0x1E11, "d\xcc\xa7"}, {0x1E12, "d\xcc\xad"}, {0x1E13, "d\xcc\xad"}, {0x1E14, "e\xcc\x84\xcc\x80"},
    {0x1E15, "e\xcc\x84\xcc\x80"}, {0x1E16, "e\xcc\x84\xcc\x81"}, {0x1E17, "e\xcc\x84\xcc\x81"}, {0x1E18, "e\xcc\xad"},
    {0x1E19, "e\xcc\xad"}, {0x1E1A, "e\xcc\xb0"}, {0x1E1B, "e\xcc\xb0"}, {0x1E1C, "e\xcc\xa7\xcc\x86"},
    {0x1E1D, "e\xcc\xa7\xcc\x86"}, {0x1E1E, "f\xcc\x87"}, {0x1E1F, "f\xcc\x87"}, {0x1E20, "g\xcc\x84"},
    {0x1E21, "g\xcc\x84"}, {0x1E22, "h\xcc\x87"}, {0x1E23, "h\xcc\x87"}, {0x1E24, "h\xcc\xa3"}, {0x1E25, "h\xcc\xa3"},
    {0x1E26, "h\xcc\x88"}, {0x1E27, "h\xcc\x88"}, {0x1E28, "h\xcc\xa7"}, {0x1E29, "h\xcc\xa7"}, {0x1E2A, "h\xcc\xae"},
    {0x1E2B, "h\xcc\xae"}, {0x1E2C, "i\xcc\xb0"}, {0x1E2D, "i\xcc\xb0"}, {0x1E2E, "i\xcc\x88\xcc\x81"},
    {0x1E2F, "i\xcc\x88\xcc\x81"}, {0x1E30, "k\xcc\x81"}, {0x1E31, "k\xcc\x81"}, {0x1E32, "k\xcc\xa3"},
    {0x1E33, "k\xcc\xa3"}, {0x1E34, "k\xcc\xb1"}, {0x1E35, "k\xcc\xb1"}, {0x1E36, "l\xcc\xa3"}, {0x1E37, "l\xcc\xa3"},
    {0x1E38, "l\xcc\xa3\xcc\x84"}, {0x1E39, "l\xcc\xa3\xcc\x84"}, {0x1E3A, "l\xcc\xb1"}, {0x1E3B, "l\xcc\xb1"},
    {0x1E3C, "l\xcc\xad"}, {0x1E3D, "l\xcc\xad"}, {0x1E3E, "m\xcc\x81"}, {0x1E3F, "m\xcc\x81"}, {0x1E40, "m\xcc\x87"},
    {0x1E41, "m\xcc\x87"}, {0x1E42, "m\xcc\xa3"}, {0x1E43, "m\xcc\xa3"}, {0x1E44, "n\xcc\x87"}, {0x1E45, "n\xcc\x87"},
    {0x1E46, "n\xcc\xa3"}, {0x1E47, "n\xcc\xa3"}, {0x1E48, "n\xcc\xb1"}, {0x1E49, "n\xcc\xb1"}, {0x1E4A, "n\xcc\xad"},
    {0x1E4B, "n\xcc\xad"}, {0x1E4C, "o\xcc\x83\xcc\x81"}, {0x1E4D, "o\xcc\x83\xcc\x81"}, {0x1E4E, "o\xcc\x83\xcc\x88"},
    {0x1E4F, "o\xcc\x83\xcc\x88"}, {0x1E50, "o\xcc\x84\xcc\x80"}, {0x1E51, "o\xcc\x84\xcc\x80"},
    {0x1E52, "o\xcc\x84\xcc\x81"}, {0x1E53, "o\xcc\x84\xcc\x81"}, {0x1E54, "p\xcc\x81"}, {0x1E55, "p\xcc\x81"},
    {0x1E56, "p\xcc\x87"}, {0x1E57, "p\xcc\x87"}, {0x1E58, "r\xcc\x87"}, {0x1E59, "r\xcc\x87"}, {0x1E5A, "r\xcc\xa3"},
    {0x1E5B, "r\xcc\xa3"}, {0x1E5C, "r\xcc\xa3\xcc\x84"}, {0x1E5D, "r\xcc\xa3\xcc\x84"}, {0x1E5E, "r\xcc\xb1"},
    {0x1E5F, "r\xcc\xb1"}, {0x1E60, "s\xcc\x87"}, {0x1E61, "s\xcc\x87"}, {0x1E62, "s\xcc\xa3"}, {0x1E63, "s\xcc\xa3"},
    {0x1E64, "s\xcc\x81\xcc\x87"}, {0x1E65, "s\xcc\x81\xcc\x87"}, {0x1E66, "s\xcc\x8c\xcc\x87"},
    {0x1E67, "s\xcc\x8c\xcc\x87"}, {0x1E68, "s\xcc\xa3\xcc\x87"}, {0x1E69, "s\xcc\xa3\xcc\x87"}, {0x1E6A, "t\xcc\x87"},
    {0x1E6B, "t\xcc\x87"}, {0x1E6C, "t\xcc\xa3"}, {0x1E6D, "t\xcc\xa3"}, {0x1E6E, "t\xcc\xb1"}, {0x1E6F, "t\xcc\xb1"},
    {0x1E70, "t\xcc\xad"}, {0x1E71, "t\xcc\xad"}, {0x1E72, "u\xcc\xa4"}, {0x1E73, "u\xcc\xa4"}, {0x1E74, "u\xcc\xb0"},
    {0x1E75, "u\xcc\xb0"}, {0x1E76, "u\xcc\xad"}, {0x1E77, "u\xcc\xad"}, {0x1E78, "u\xcc\x83\xcc\x81"},
    {0x1E79, "u\xcc\x83\xcc\x81"}, {0x1E7A, "u\xcc\x84\xcc\x88"}, {0x1E7B, "u\xcc\x84\xcc\x88"}, {0x1E7C, "v\xcc\x83"},
    {0x1E7D, "v\xcc\x83"}, {0x1E7E, "v\xcc\xa3"}, {0x1E7F, "v\xcc\xa3"}, {0x1E80, "w\xcc\x80"}, {0x1E81, "w\xcc\x80"},
    {0x1E82, "w\xcc\x81"}, {0x1E83, "w\xcc\x81"}, {0x1E84, "w\xcc\x88"}, {0x1E85, "w\xcc\x88"}, {0x1E86, "w\xcc\x87"},
    {0x1E87, "w\xcc\x87"}, {0x1E88, "w\xcc\xa3"}, {0x1E89, "w\xcc\xa3"}, {0x1E8A, "x\xcc\x87"}, {0x1E8B, "x\xcc\x87"},
    {0x1E8C, "x\xcc\x88"}, {0x1E8D, "x\xcc\x88"}, {0x1E8E, "y\xcc\x87"}, {0x1E8F, "y\xcc\x87"}, {0x1E90, "z\xcc\x82"},
    {0x1E91, "z\xcc\x82"}, {0x1E92, "z\xcc\xa3"}, {0x1E93, "z\xcc\xa3"}, {0x1E94, "z\xcc\xb1"}, {0x1E95, "z\xcc\xb1"},
    {0x1E96, "h\xcc\xb1"}, {0x1E97, "t\xcc\x88"}, {0x1E98, "w\xcc\x8a"}, {0x1E99, "y\xcc\x8a"},
    {0x1E9B, "\xc5\xbf\xcc\x87"}, {0x1E9E, "\xc3\x9f"}, {0x1EA0, "a\xcc\xa3"}, {0x1EA1, "a\xcc\xa3"},
    {0x1EA2, "a\xcc\x89"}, {0x1EA3, "a\xcc\x89"}, {0x1EA4, "a\xcc\x82\xcc\x81"}, {0x1EA5, "a\xcc\x82\xcc\x81"},
    {0x1EA6, "a\xcc\x82\xcc\x80"}, {0x1EA7, "a\xcc\x82\xcc\x80"}, {0x1EA8, "a\xcc\x82\xcc\x89"},
    {0x1EA9, "a\xcc\x82\xcc\x89"}, {0x1EAA, "a\xcc\x82\xcc\x83"}, {0x1EAB, "a\xcc\x82\xcc\x83"},
    {0x1EAC, "a\xcc\xa3\xcc\x82"}, {0x1EAD, "a\xcc\xa3\xcc\x82"}, {0x1EAE, "a\xcc\x86\xcc\x81"},
    {0x1EAF, "a\xcc\x86\xcc\x81"}, {0x1EB0, "a\xcc\x86\xcc\x80"}, {0x1EB1, "a\xcc\x86\xcc\x80"},
    {0x1EB2, "a\xcc\x86\xcc\x89"}, {0x1EB3, "a\xcc\x86\xcc\x89"}, {0x1EB4, "a\xcc\x86\xcc\x83"},
    {0x1EB5, "a\xcc\x86\xcc\x83"}, {0x1EB6, "a\xcc\xa3\xcc\x86"}, {0x1EB7, "a\xcc\xa3\xcc\x86"}, {0x1EB8, "e\xcc\xa3"},
    {0x1EB9, "e\xcc\xa3"}, {0x1EBA, "e\xcc\x89"}, {0x1EBB, "e\xcc\x89"}, {0x1EBC, "e\xcc\x83"}, {0x1EBD, "e\xcc\x83"},
    {0x1EBE, "e\xcc\x82\xcc\x81"}, {0x1EBF, "e\xcc\x82\xcc\x81"}, {0x1EC0, "e\xcc\x82\xcc\x80"},
    {0x1EC1, "e\xcc\x82\xcc\x80"}, {0x1EC2, "e\xcc\x82\xcc\x89"}, {0x1EC3, "e\xcc\x82\xcc\x89"},
    {0x1EC4, "e\xcc\x82\xcc\x83"}, {0x1EC5, "e\xcc\x82\xcc\x83"}, {0x1EC6, "e\xcc\xa3\xcc\x82"},
    {0x1EC7, "e\xcc\xa3\xcc\x82"}, {0x1EC8, "i\xcc\x89"}, {0x1EC9, "i\xcc\x89"}, {0x1ECA, "i\xcc\xa3"},
    {0x1ECB, "i\xcc\xa3"}, {0x1ECC, "o\xcc\xa3"}, {0x1ECD, "o\xcc\xa3"}, {0x1ECE, "o\xcc\x89"}, {0x1ECF, "o\xcc\x89"},
    {0x1ED0, "o\xcc\x82\xcc\x81"}, {0x1ED1, "o\xcc\x82\xcc\x81"}, {0x1ED2, "o\xcc\x82\xcc\x80"},
    {0x1ED3, "o\xcc\x82\xcc\x80"}, {0x1ED4, "o\xcc\x82\xcc\x89"}, {0x1ED5, "o\xcc\x82\xcc\x89"},
    {0x1ED6, "o\xcc\x82\xcc\x83"}, {0x1ED7, "o\xcc\x82\xcc\x83"}, {0x1ED8, "o\xcc\xa3\xcc\x82"},
    {0x1ED9, "o\xcc\xa3\xcc\x82"}, {0x1EDA, "o\xcc\x9b\xcc\x81"}, {0x1EDB, "o\xcc\x9b\xcc\x81"},
    {0x1EDC, "o\xcc\x9b\xcc\x80"}, {0x1EDD, "o\xcc\x9b\xcc\x80"}, {0x1EDE, "o\xcc\x9b\xcc\x89"},
    {0x1EDF, "o\xcc\x9b\xcc\x89"}, {0x1EE0, "o\xcc\x9b\xcc\x83"}, {0x1EE1, "o\xcc\x9b\xcc\x83"},
    {0x1EE2, "o\xcc\x9b\xcc\xa3"}, {0x1EE3, "o\xcc\x9b\xcc\xa3"}, {0x1EE4, "u\xcc\xa3"}, {0x1EE5, "u\xcc\xa3"},
    {0x1EE6, "u\xcc\x89"}, {0x1EE7, "u\xcc\x89"}, {0x1EE8, "u\xcc\x9b\xcc\x81"}, {0x1EE9, "u\xcc\x9b\xcc\x81"},
    {0x1EEA, "u\xcc\x9b\xcc\x80"}, {0x1EEB, "u\xcc\x9b\xcc\x80"}, {0x1EEC, "u\xcc\x9b\xcc\x89"},
    {0x1EED, "u\xcc\x9b\xcc\x89"}, {0x1EEE, "u\xcc\x9b\xcc\x83"}, {0x1EEF, "u\xcc\x9b\xcc\x83"},
    {0x1EF0, "u\xcc\x9b\xcc\xa3"}, {0x1EF1, "u\xcc\x9b\xcc\xa3"}, {0x1EF2, "y\xcc\x80"}, {0x1EF3, "y\xcc\x80"},
    {0x1EF4, "y\xcc\xa3"}, {0x1EF5, "y\xcc\xa3"}, {0x1EF6, "y\xcc\x89"}, {0x1EF7, "y\xcc\x89"}, {0x1EF8, "y\xcc\x83"},
    {0x1EF9, "y\xcc\x83"}, {0x1EFA, "\xe1\xbb\xbb"}, {0x1EFC, "\xe1\xbb\xbd"}, {0x1EFE, "\xe1\xbb\xbf"},
};

// One code point of well-formed UTF-8 at i (the names were checked before).
uint32_t next_code(const std::string &s, size_t &i) {
    // The cast matters wherever plain char is signed. There the lead byte 0xC3 would read as -61,
    // pass the test for values below 0x80 and be taken for a single ASCII character, so accented
    // names would be cut into single bytes and miss their rows in the table. As an unsigned char
    // it stays 195 and selects the two-byte form.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte alone gives the length of the sequence: 0x41 gives 1, 0xC3 gives 2, 0xE1 gives
    // 3 and 0xF0 gives 4. The tests run upwards, so each needs only an upper bound. A continuation
    // byte, 0x80 to 0xBF, would also land in the two-byte case; in well-formed text that doesn't
    // arise, because i starts at 0 and each call leaves it just past a whole sequence.
    const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The mask removes the length marker and keeps the payload bits of the lead byte: 7 bits for
    // one byte, then 5, 4 and 3. So 0xC3 leaves 3 and 0xE1 leaves 1. Overlong forms are not
    // detected here: C1 81 would come out as 0x41 and get the key of a plain "a". That is why
    // names need a strict check first, such as the one mod_valid_utf8 makes.
    uint32_t code = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    // Each continuation byte adds six low bits. C3 89 runs 3, then 3 * 64 + 9 = 201, which is
    // U+00C9. E1 B8 80 runs 1, then 0x78, then 0x1E00. The shift binds tighter than the bitwise
    // or, so the old bits move up before the new ones go in. The test against s.size() keeps a
    // sequence cut off by the end of the string from being read past that end.
    for (size_t k = 1; k < len && i + k < s.size(); k++) code = code << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    // The caller's position moves by the full length, even if the loop above stopped early, so i
    // can end up beyond s.size(). The caller copes with that: its loop runs only while i is below
    // the size, and std::string::append clips a count that reaches past the end. As len is at
    // least 1, every call makes progress and the caller's loop must finish.
    i += len;
    // No range check is made on the result. Four-byte sequences can give values far above the last
    // row of kFolds, U+1EFE; the search then finds nothing and the caller copies the original
    // bytes, so characters outside the covered blocks still take part in the key unchanged.
    return code;
}

} // namespace

// Builds the key in one pass: decode a code point, search kFolds for it, then append either the
// replacement or the original bytes. Each code point is handled without regard to its neighbours.
// "É.TXT", "é.txt" and "e" followed by U+0301 and ".txt" all give the last of these spellings. The
// key is for comparing names and is no path to open, since the original spelling is lost. Both
// kinds of slash pass through unchanged, so "a/b" and "a\b" keep different keys unless their
// separators are unified beforehand.
std::string mod_archive_name_key(const std::string &name) {
    // The key can be longer than the name, so its size must not be derived from name.size().
    // U+0390 takes two bytes in the name and six in the key, a base letter and two marks of two
    // bytes each; a name of 256 such letters grows from 512 to 1536 bytes. An empty name skips the
    // loop and gives an empty key.
    std::string out;
    // The loop header has no increment because next_code takes i by reference and moves it on by
    // one whole sequence. An extra i++ would drop the character after every ASCII letter, or put i
    // in the middle of a multi-byte sequence and decode a continuation byte as a lead byte.
    for (size_t i = 0; i < name.size();) {
        // The start has to be saved before next_code changes i, as the copy branch below needs
        // both ends of the sequence. In "xé" the second character begins at 1; afterwards i is 3,
        // and i - start gives the two bytes to copy.
        const size_t start = i;
        // This decode must come before both the search and the copy: the search needs the code
        // point, and the length i - start is only right once i has moved. Before the call that
        // difference is 0 and nothing would be copied.
        const uint32_t code = next_code(name, i);
        // Finds the first row whose code is not below the one sought, in a number of steps that
        // grows with the logarithm of the table size. std::lower_bound calls the comparison with
        // the row first and the sought value second, so the two parameter types can't be swapped.
        // A lower-case "a", 0x61, has no row and lands on the next one, 0x00C0; a code above the
        // last row yields the end of the table.
        const Fold *f = std::lower_bound(std::begin(kFolds), std::end(kFolds), code,
                                         [](const Fold &a, uint32_t c) { return a.code < c; });
        // The end test has to come first, since there is no row to read at the end position. The
        // equality test is needed because the search returns the next higher row when there is no
        // exact one: the digit "7", 0x37, lands on the row for "A" and would otherwise turn into
        // "a". In the other branch the source bytes are copied without being encoded again. A
        // combining mark such as U+0301 goes that way, which is how a name that is already
        // decomposed meets the text the table gives for the precomposed letter.
        if (f != std::end(kFolds) && f->code == code)
            out += f->folded;
        else
            out.append(name, start, i - start);
    }
    // For "Ž.BIN" the first letter decodes from C5 BD as 5 * 64 + 61 = 381, or 0x17D, and becomes
    // "z" with its mark. The dot has no row and is copied, and the three capitals become "bin". A
    // name of lower-case ASCII letters, digits and dots comes back unchanged. Keys are plain byte
    // strings, so ordinary string equality is enough to compare them.
    return out;
}

} // namespace QuorvalenV4
