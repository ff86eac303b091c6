// The HD texture pack's per-draw and per-write costs with 1,000 tracked
// uploads (16x16-word textures laid out over VRAM, each with a replacement
// entry): a draw's match plus its decode-cache hit, and one VRAM write
// (a 16x16 fill) cutting into the tracked uploads.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "hdtex/hd_texture_pack.h"
#include "platform/png_write.h"

namespace fs = std::filesystem;

namespace {

constexpr int kUploads = 1000;

struct Bench {
    fs::path root = fs::temp_directory_path() / ("qv-hdbench-" + std::to_string(::getpid()));
    HdTexturePack *pack = nullptr;
    std::vector<uint16_t> vram = std::vector<uint16_t>(HD_TEXTURE_VRAM_WORDS);
    std::vector<std::vector<uint16_t>> uploads;

    static void upload_rect(int i, int *x, int *y) {
        *x = (i % 64) * 16; // 64 x 16 uploads of 16 x 16 words fill 1024 x 256 rows
        *y = (i / 64) * 16;
    }

    Bench() {
        fs::create_directories(root);
        const uint8_t px[16] = {};
        std::vector<uint8_t> png(png_encoded_size(2, 2, 4));
        png.resize(png_encode_channels(px, 2, 2, 4, png.data(), png.size()));
        for (int i = 0; i < kUploads; i++) {
            std::vector<uint16_t> words(256);
            for (int k = 0; k < 256; k++) words[k] = (uint16_t)(i * 257 + k);
            char name[40];
            std::snprintf(name, sizeof name, "%08x-00000000.png", hd_texture_crc32_words_le(words.data(), 256));
            std::ofstream(root / name, std::ios::binary).write((const char *)png.data(), (std::streamsize)png.size());
            uploads.push_back(words);
        }
        char msg[128];
        if (!hd_texture_pack_create(root.c_str(), &pack, msg, sizeof msg)) std::fprintf(stderr, "%s\n", msg);
        track_all();
    }
    ~Bench() {
        hd_texture_pack_destroy(pack);
        fs::remove_all(root);
    }
    void track_all() {
        hd_texture_pack_reset_tracking(pack);
        for (int i = 0; i < kUploads; i++) {
            int x, y;
            upload_rect(i, &x, &y);
            hd_texture_pack_track_upload(pack, x, y, 16, 16, uploads[i].data(), 256, nullptr);
        }
    }
};

void BM_MatchAndCacheHit(benchmark::State &state) {
    Bench b;
    // A 15-bit draw of upload 500's page area: page (512, 0), u 0..15 and
    // v 112..127 sample exactly its 16 x 16 words.
    int x, y;
    Bench::upload_rect(500, &x, &y);
    HdTextureDrawQuery q{};
    q.page_x = (uint16_t)(x & ~63);
    q.page_y = 0;
    q.mode = 2;
    q.u_min = (uint8_t)(x - q.page_x);
    q.u_max = (uint8_t)(q.u_min + 15);
    q.v_min = (uint8_t)y;
    q.v_max = (uint8_t)(y + 15);
    q.vram = b.vram.data();
    q.vram_words = b.vram.size();
    HdTextureMatch m;
    if (hd_texture_pack_match(b.pack, &q, &m) != 1) {
        state.SkipWithError("no match");
        return;
    }
    while (hd_texture_pack_request_decode(b.pack, m.texture_hash, m.clut_hash) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (auto _ : state) {
        hd_texture_pack_match(b.pack, &q, &m);
        hd_texture_pack_request_decode(b.pack, m.texture_hash, m.clut_hash);
        HdTexturePixels px;
        hd_texture_pack_acquire_decoded(b.pack, m.texture_hash, m.clut_hash, &px);
        benchmark::DoNotOptimize(px.pixels);
        hd_texture_pixels_release(&px);
    }
}
BENCHMARK(BM_MatchAndCacheHit);

// A write that misses every upload (below the tracked rows) and one that
// cuts an upload; the cut upload is tracked again outside the timing.
void BM_TrackOneVramWrite(benchmark::State &state) {
    Bench b;
    const bool hit = state.range(0) != 0;
    int x, y;
    Bench::upload_rect(500, &x, &y);
    for (auto _ : state) {
        if (hit) hd_texture_pack_invalidate(b.pack, x + 4, y + 4, 8, 8);
        else hd_texture_pack_invalidate(b.pack, 0, 400, 16, 16);
        if (hit) {
            state.PauseTiming();
            hd_texture_pack_track_upload(b.pack, x, y, 16, 16, b.uploads[500].data(), 256, nullptr);
            state.ResumeTiming();
        }
    }
    state.counters["uploads"] = (double)hd_texture_pack_tracking_upload_count(b.pack);
}
BENCHMARK(BM_TrackOneVramWrite)->Arg(0)->Arg(1);

// Tracking a new upload rebuilds the index over every tracked upload.
void BM_TrackOneUpload(benchmark::State &state) {
    Bench b;
    int x, y;
    Bench::upload_rect(500, &x, &y);
    for (auto _ : state)
        hd_texture_pack_track_upload(b.pack, x, y, 16, 16, b.uploads[500].data(), 256, nullptr);
}
BENCHMARK(BM_TrackOneUpload);

} // namespace
