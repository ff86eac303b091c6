// The image readers: the launcher's pictures (PNG, JPEG, TGA by content),
// HD movie frames (a .jpg is JPEG, a .png PNG), the bezel (PNG or JPEG) and
// the HD texture pack's PNGs, each with its own limits, over the decoder
// compiled into this build. Decoded pixels are exactly the declared size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "launcher/launcher_image.h"
#include "platform/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const PsxImageLimits readers[] = {
        {kPsxImagePng | kPsxImageJpeg | kPsxImageTga, 4096, 4096ull * 4096 * 4}, // launcher
        {kPsxImageJpeg, 8192, 256ull << 20},                                     // movie .jpg
        {kPsxImagePng, 8192, 256ull << 20},                                      // movie .png
        {kPsxImagePng | kPsxImageJpeg, 8192, 64ull << 20},                       // bezel
        {kPsxImagePng, 8192, 64ull << 20},                                       // texture pack
    };
    for (const PsxImageLimits &limits : readers) {
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        std::string error;
        if (psx_image_decode(data, size, limits, rgba, w, h, error) && rgba.size() != size_t(w) * size_t(h) * 4)
            std::abort();
    }
    const std::string path = qvfuzz::write_scratch("box.png", data, size);
    int w = 0, h = 0;
    uint8_t *px = launcher_image_load_rgba_limited(path.c_str(), 2048, &w, &h);
    if (px) {
        launcher_image_apply_colorkey(px, w, h, 8);
        launcher_image_free(px);
    }
    return 0;
}
