/*
 * Builds and delivers the results of debug commands: formatted or escaped text, the short ok
 * reply, and PNG pictures stored under a name the client gave. A picture goes from publish_argb,
 * which reduces it to RGB, through publish_rgb to debug_client_path_publish_png, which copies the
 * pixels and leaves encoding to the write step. The bool helpers that take a request id send the
 * error reply themselves, so on false the caller just returns. debug_client_path_publish_png and
 * argb_to_rgb have no id and only hand the failure back.
 */
#include "debugcmd/debug_cmd_out.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/debug_client_path.h"
#include "diag/debug_server.h"
#include "diag/json_out.h"
#include "platform/png_write.h"

// Up to 511 characters go through the stack buffer; longer text is formatted a second time
// straight into out. That path resizes out first, so no argument may point into out itself.
std::string &appendf(std::string &out, const char *fmt, ...) {
    char small[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0) return out;
    if (static_cast<size_t>(n) < sizeof small) return out.append(small, static_cast<size_t>(n));
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(n) + 1);
    va_start(ap, fmt);
    std::vsnprintf(&out[at], static_cast<size_t>(n) + 1, fmt, ap);
    va_end(ap);
    out.resize(at + static_cast<size_t>(n));
    return out;
}

// members is raw JSON without braces or a leading comma, such as "n":1; null or empty leaves just
// id and ok.
void send_members(int id, const char *members, bool lf) {
    const bool any = members && *members;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}%s", id, any ? "," : "", any ? members : "", lf ? "\n" : "");
}

// An empty name counts as success and skips the check, so a caller with an optional path must test
// path[0].
bool client_path(int id, const char *line, const char *key, const char *def, char path[512]) {
    char err[320];
    // The name is checked before any work, so a refused one costs nothing.
    if (debug_client_path_arg(line, key, def, path, 512, err, sizeof err) &&
        (!path[0] || debug_client_path_check(path, err, sizeof err)))
        return true;
    debug_server_send_error(id, err);
    return false;
}

int debug_client_path_publish_png(const char *name, const uint8_t *pixels, int width, int height, int channels,
                                  char *err, size_t err_cap) {
    const size_t size = png_encoded_size(width, height, channels);
    if (!size || !pixels) {
        if (err && err_cap) std::snprintf(err, err_cap, "png encode failed");
        return 0;
    }
    // The write step gets its own copy of the pixels, so the caller may free its buffer on return,
    // as publish_argb does.
    std::string rows;
    try {
        rows.assign(reinterpret_cast<const char *>(pixels),
                    static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels));
    } catch (...) {
        if (err && err_cap) std::snprintf(err, err_cap, "alloc failed");
        return 0;
    }
    // Encoding is part of the write: it runs where the write runs.
    return debug_client_path_publish_built(
        name,
        [rows = std::move(rows), size, width, height, channels](std::string &png, std::string &why) {
            try {
                png.resize(size);
            } catch (...) {
                why = "alloc failed";
                return false;
            }
            if (png_encode_channels(reinterpret_cast<const uint8_t *>(rows.data()), width, height, channels,
                                    reinterpret_cast<uint8_t *>(&png[0]), size) != size) {
                why = "png encode failed";
                return false;
            }
            return true;
        },
        err, err_cap);
}

bool publish_rgb(int id, const char *path, const uint8_t *rgb, int width, int height) {
    char err[320];
    if (debug_client_path_publish_png(path, rgb, width, height, 3, err, sizeof err)) return true;
    debug_server_send_error(id, err);
    return false;
}

// The caller releases the result with std::free. The stride is in pixels, not bytes, and the top
// byte is dropped: 0xFF112233 becomes 11 22 33.
uint8_t *argb_to_rgb(const uint32_t *pixels, int width, int height, size_t stride_pixels) {
    if (!pixels || width <= 0 || height <= 0) return nullptr;
    uint8_t *rgb = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 3));
    if (!rgb) return nullptr;
    uint8_t *o = rgb;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint32_t p = pixels[static_cast<size_t>(y) * stride_pixels + static_cast<size_t>(x)];
            *o++ = static_cast<uint8_t>(p >> 16);
            *o++ = static_cast<uint8_t>(p >> 8);
            *o++ = static_cast<uint8_t>(p);
        }
    return rgb;
}

bool publish_argb(int id, const char *path, const uint32_t *pixels, int width, int height, size_t stride_pixels,
                  const char *alloc_error) {
    uint8_t *rgb = argb_to_rgb(pixels, width, height, stride_pixels);
    if (!rgb) {
        debug_server_send_error(id, alloc_error);
        return false;
    }
    const bool ok = publish_rgb(id, path, rgb, width, height);
    std::free(rgb);
    return ok;
}

std::string json_escaped(const char *text) {
    if (!text) return std::string();
    // Six bytes for each input character is the worst case, so nothing is cut before the resize to
    // the real length.
    std::string out(std::strlen(text) * 6 + 1, '\0');
    const size_t n = json_escape_string(&out[0], out.size(), text);
    out.resize(n);
    return out;
}
