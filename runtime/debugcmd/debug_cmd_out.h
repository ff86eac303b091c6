// Reply pieces the picture, video and session families share: member text
// a module wrote spliced into a reply, text built in a growing string, and
// pictures published at a client name through the system's PNG writer.
#ifndef PSX_DEBUG_CMD_OUT_H
#define PSX_DEBUG_CMD_OUT_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "psx_fatal.h"

// Appends printf text to out.
std::string &appendf(std::string &out, const char *fmt, ...) PSX_PRINTF(2, 3);

// {"id":id,"ok":true,<members>} with members a module wrote without
// braces (may be empty); lf ends the text with a line feed of its own.
void send_members(int id, const char *members, bool lf = false);

// Reads key of the line as a client name (def when absent) into path
// (512 bytes) and checks it (inside the diagnostics folder, its folders
// made). On a refused name the error reply is sent and false returned.
bool client_path(int id, const char *line, const char *key, const char *def, char path[512]);

// Writes a picture of tightly packed 8-bit rows (channels 3 or 4), encoded
// by the system's PNG writer, at the client name as
// debug_client_path_publish does (the encoding runs where the write runs).
// 1 when the file holds it; 0 with a reason in err.
int debug_client_path_publish_png(const char *name, const uint8_t *pixels, int width, int height, int channels,
                                  char *err, size_t err_cap);

// Publishes tightly packed 8-bit RGB rows at the client name. On failure
// the error reply is sent (the writer's reason) and false returned; an
// existing file then keeps its old bytes.
bool publish_rgb(int id, const char *path, const uint8_t *rgb, int width, int height);

// 0xAARRGGBB pixels (rows stride_pixels apart, alpha dropped) published
// as RGB; the alloc_error text answers a buffer that cannot be had. On
// any failure the error reply is sent and false returned.
bool publish_argb(int id, const char *path, const uint32_t *pixels, int width, int height, size_t stride_pixels,
                  const char *alloc_error);

// 0x00RRGGBB pixels to packed RGB (alpha dropped); null when the buffer
// cannot be had.
uint8_t *argb_to_rgb(const uint32_t *pixels, int width, int height, size_t stride_pixels);

// A JSON-escaped copy of text, quotes not included.
std::string json_escaped(const char *text);

#endif
