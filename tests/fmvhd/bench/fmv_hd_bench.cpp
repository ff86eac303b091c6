// HD frames decoded per second by the six HD FMV workers: a movie of one
// signature frame and 240 HD frames of 1280 x 720 JPEG, shown one HD frame
// after another as fast as the workers hand them out (each lookup moves
// the wanted frame on once the previous one was delivered). A movie needs
// 30 a second.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "fmvhd/fmv_hd.h"
#include "fmvhd/fmv_hd_fixture.h"

namespace fs = std::filesystem;

int main() {
    constexpr int kFrames = 240, kW = 1280, kH = 720;
    char tmpl[] = "/tmp/qv_fmvhd_bench_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path root = tmpl, movie = root / "movie";
    // Smooth gradients with a little noise, as film frames compress.
    std::vector<uint8_t> rgb((size_t)kW * kH * 3);
    uint32_t s = 1;
    fs::create_directories(movie / "frames");
    for (int f = 0; f < kFrames; f++) {
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                s = s * 1664525u + 1013904223u;
                uint8_t *p = &rgb[((size_t)y * kW + x) * 3];
                p[0] = (uint8_t)(x / 5 + f + (s >> 29));
                p[1] = (uint8_t)(y / 3 + 2 * f + (s >> 30));
                p[2] = (uint8_t)((x + y) / 8 + (s >> 28));
            }
        char name[32];
        std::snprintf(name, sizeof name, "%06d.jpg", f);
        if (!stbi_write_jpg((movie / "frames" / name).c_str(), kW, kH, 3, rgb.data(), 90)) return 1;
    }
    const fmvfix::Picture pic = fmvfix::blocky(320, 240, 7);
    fmvfix::Index ix = fmvfix::index_of({fmvfix::grid(pic, 0, 0, 320, 240, 16, 12)}, 16, 12);
    ix.ref_w = 320;
    ix.ref_h = 240;
    ix.crop_w = 320;
    ix.crop_h = 240;
    ix.hd_per_frame = kFrames;
    ix.rate_num = 1; // HD frame = 240 x seconds since the match
    fmvfix::write_file(movie / "index.bin", fmvfix::index_bytes(ix));
    fmvfix::write_list(root, "movie\n");
    setenv("PSX_FMV_HD_DIR", root.c_str(), 1);

    FmvHdTiming t{};
    t.stream_sector = 100;
    t.delivered_sector = 100;
    t.decode_serial = 1;
    FmvHdFrame out{};
    uint32_t serial = 0;
    int wanted = 0;
    const auto start = std::chrono::steady_clock::now();
    while (wanted < kFrames) {
        // Half an HD frame past the frame's start, clear of rounding.
        t.guest_cycle = 1000 + (wanted ? (uint64_t)((wanted + 0.5) * fmvhd::kClockHz / kFrames) : 0);
        t.counter = t.guest_cycle;
        if (gpu_fmv_hd_lookup(pic.bgra.data(), 320, 240, 0, &t, &out) && out.serial != serial) {
            serial = out.serial;
            wanted++;
        } else {
            usleep(200);
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(120)) break;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gpu_fmv_hd_shutdown();
    fs::remove_all(root);
    std::printf("fmv_hd: %d HD frames of %dx%d JPEG handed out in %.2f s: %.1f frames/s (a movie needs 30)\n",
                wanted, kW, kH, secs, wanted / secs);
    return wanted == kFrames ? 0 : 1;
}
