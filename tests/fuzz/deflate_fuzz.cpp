// The mod installer's DEFLATE decoder against zlib's raw inflate: both
// accept the same streams of the expected size and give the same bytes.
// The first two bytes give the expected size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <zlib.h>

#include "modpkg/mod_packages.h"

namespace {

// zlib's answer: the bytes when the stream ends within the input and
// decodes to exactly `expected` bytes.
bool zlib_inflate(const uint8_t *data, size_t size, size_t expected, std::vector<uint8_t> &out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) std::abort();
    out.assign(expected + 1, 0);
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const size_t made = out.size() - z.avail_out;
    inflateEnd(&z);
    out.resize(made);
    return rc == Z_STREAM_END && made == expected;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const size_t expected = data[0] | data[1] << 8;
    std::vector<uint8_t> ours, theirs;
    const bool a = QuorvalenV4::inflate_deflate(data + 2, size - 2, expected, &ours);
    const bool b = zlib_inflate(data + 2, size - 2, expected, theirs);
    if (a != b || (a && ours != theirs)) {
        std::fprintf(stderr, "DEFLATE decoders disagree: ours %d, zlib %d, expected %zu bytes\n", a, b, expected);
        std::abort();
    }
    return 0;
}
