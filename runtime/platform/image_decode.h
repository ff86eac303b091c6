/* The one guarded road from an image file's bytes to RGBA pixels, shared by
 * every reader of images from outside (HD texture packs, HD movie frames,
 * the bezel, the window icon, the launcher's pictures). The decoder behind
 * it recognises many more formats than any reader accepts and trusts the
 * sizes a header declares, so nothing reaches it before the checks here:
 * the data starts with the signature of a format the reader accepts, the
 * PNG chunks lie within the data, the JPEG Huffman tables fit the decoder's
 * arrays, and the declared size fits the reader's limits. */
#ifndef PSX_IMAGE_DECODE_H
#define PSX_IMAGE_DECODE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum PsxImageFormat : unsigned {
    kPsxImagePng = 1u,
    kPsxImageJpeg = 2u,
    kPsxImageTga = 4u,
};

struct PsxImageLimits {
    unsigned formats = kPsxImagePng; // the accepted formats, kPsxImage* ored
    uint32_t max_side = 8192;        // each side 1..max_side
    uint64_t max_rgba = 64ull << 20; // width * height * 4 at most this
};

/* The encoded size no reader takes (the decoder's lengths are ints). */
constexpr uint64_t kPsxImageMaxEncoded = 64ull << 20;

/* The format the data's signature names among the accepted ones, or 0. A
 * TGA has no signature: its header fields must be ones the format allows,
 * which no other format the decoder knows starts with. */
unsigned psx_image_format_of(const uint8_t *data, size_t size, unsigned accepted);

/* False for a PNG whose chunks claim more bytes than the data holds (the
 * decoder sizes its buffer from the lengths). Other data passes. */
bool psx_image_png_chunks_fit(const uint8_t *data, size_t size);

/* False for a JPEG with a Huffman table the decoder cannot hold (more than
 * 256 codes, or a table running past its segment). Other data passes. */
bool psx_image_jpeg_tables_fit(const uint8_t *data, size_t size);

/* Every check above and the declared size against the limits; true with
 * the size and format, false with the reason in error. Nothing is decoded. */
bool psx_image_probe(const uint8_t *data, size_t size, const PsxImageLimits &limits, int &width, int &height,
                     unsigned &format, std::string &error);

/* How the decode of probed data went. */
enum PsxImageDecoded : unsigned {
    kPsxImageDecoded = 0,   /* the pixels, of the probed size */
    kPsxImageMalformed = 1, /* the decoder gave up on the data */
    kPsxImageResized = 2,   /* the decoder gave another size than the probe */
    kPsxImageNoMemory = 3,  /* no room for the pixels */
};

/* The decode step after psx_image_probe passed with width x height (the
 * caller may reserve room in between): the pixels, width * height * 4
 * bytes, rows top to bottom; rgba empty unless kPsxImageDecoded. Never
 * throws. */
PsxImageDecoded psx_image_decode_probed(const uint8_t *data, size_t size, int width, int height,
                                        std::vector<uint8_t> &rgba);

/* The probe, then the pixels: width * height * 4 bytes, rows top to bottom.
 * False with rgba empty and the reason in error. Never throws. */
bool psx_image_decode(const uint8_t *data, size_t size, const PsxImageLimits &limits, std::vector<uint8_t> &rgba,
                      int &width, int &height, std::string &error);

/* The same from a regular file of 1 byte up to kPsxImageMaxEncoded. */
bool psx_image_decode_file(const std::string &path, const PsxImageLimits &limits, std::vector<uint8_t> &rgba,
                           int &width, int &height, std::string &error);

#endif
