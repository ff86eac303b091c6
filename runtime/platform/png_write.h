/* The system's own PNG writer: 8-bit RGB or RGBA rows in stored deflate
 * blocks (no compression), Adler-32 over the stream and CRC-32 on each
 * chunk. Screenshots, captures and dumps encode through it and publish the
 * bytes through the atomic publish helper. Any thread. */
#ifndef PSX_PNG_WRITE_H
#define PSX_PNG_WRITE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of the PNG file for w x h pixels of `channels` (3 or 4) bytes;
 * 0 for a size or channel count that cannot be written. */
size_t png_encoded_size(int width, int height, int channels);
/* Encodes tightly packed rows (top row first) into out; returns the bytes
 * written, 0 when out is too small or the size is refused. */
size_t png_encode_channels(const uint8_t *pixels, int width, int height, int channels, uint8_t *out, size_t cap);
/* The same written to an open file; the caller checks the stream's error
 * state. Returns 1 when the whole file was handed to the stream. */
int png_write_channels(FILE *file, const uint8_t *pixels, int width, int height, int channels);

/* Encodes into memory and publishes the file through the atomic publish
 * helper: 1 when the file now holds the picture; 0 with a reason in err
 * (may be null) and nothing at the final name that was not there before. */
int png_publish(const char *path, const uint8_t *pixels, int width, int height, int channels, char *err,
                size_t err_cap);

#ifdef __cplusplus
}
#endif

#endif
