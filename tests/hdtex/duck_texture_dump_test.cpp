// Texture dumps of config.yaml packs: each PNG decoded by stb_image against
// the colour expansion worked out here, its name parsed back, the reduced
// palette range, the sticky writer error, one file per name, and the
// render thread held back only by a full dump queue. Also built into the
// ThreadSanitizer program.
#include <stb_image.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "duck_pack_tracking_fixture.h"

namespace fs = std::filesystem;
using namespace ducktest;

namespace {

using Dumping = TrackedPack;

// Lists everything below the folder, subfolders included, and gives an empty list when the folder
// does not exist. Sorted because directory iteration has no fixed order.
std::vector<fs::path> files(const fs::path &folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return out;
    for (const auto &e : fs::recursive_directory_iterator(folder)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// The RGBA the dump rules give a 16-bit colour.
void rgba(uint16_t c, bool semi, uint8_t *px) {
    // Scales 5 bits to 8 with rounding: 0 gives 0, 1 gives 270 / 31 = 8, 16 gives 4095 / 31 = 132
    // and 31 gives 255.
    auto x = [](unsigned v) { return (uint8_t)((v * 255 + 15) / 31); };
    px[0] = x(c & 31), px[1] = x((c >> 5) & 31), px[2] = x((c >> 10) & 31);
    // Just the whole word 0 is transparent. Black with the mask bit, 0x8000, gets 143 when drawn
    // semi-transparent and 255 when drawn opaque.
    px[3] = c == 0 ? 0 : ((c & 0x8000) && semi) ? 143 : 255;
}

// Asks stb_image for four channels whatever the file holds, so the result compares directly with
// RGBA. A file that cannot be decoded gives an empty vector.
std::vector<uint8_t> decode_png(const fs::path &file, int &w, int &h) {
    int n = 0;
    uint8_t *data = stbi_load(file.c_str(), &w, &h, &n, 4);
    std::vector<uint8_t> out;
    if (data) out.assign(data, data + (size_t)w * h * 4);
    stbi_image_free(data);
    return out;
}

TEST_F(Dumping, EachPngIsTheExpansionOfTheSampledTexels) {
    // Column 0 is the transparent word and column 1 masked black. The others have the mask bit,
    // red i * 2, green j * 2 and blue 7; the largest value, 30, still fits 5 bits.
    fill(512, 0, 16, 16, [](int i, int j) -> uint16_t {
        return i == 0 ? 0 : i == 1 ? 0x8000 : (uint16_t)(0x8000 | (i * 2) | (j * 2) << 5 | 7 << 10);
    });
    // Multiplying by 0x1111 repeats one index in all four nibbles of a word. The sum i + j runs
    // from 0 to 18, so all 16 palette entries are used.
    fill(640, 0, 4, 16, [](int i, int j) { return (uint16_t)(((i + j) & 15) * 0x1111); });
    // 0x0421 has one bit at the bottom of each colour channel, so entry i is a grey of level i.
    // Odd entries also carry the mask bit.
    fill(256, 480, 16, 1, [](int i, int) { return (uint16_t)(i == 0 ? 0 : i * 0x0421 | (i & 1) << 15); });
    DuckTexturePack *p = open("DumpC16Textures: true\nReducePaletteRange: false\n");
    upload(p, 512, 0, 16, 16);
    // Widths of uploads are in words: 4 words hold the 16 four-bit texels that p4 samples.
    upload(p, 640, 0, 4, 16);
    HdTextureDrawQuery c16 = draw(512, 0, 2, 0, 0, 15, 15);
    HdTextureDrawQuery p4 = draw(640, 0, 0, 0, 0, 15, 15, 256, 480);
    EXPECT_EQ(duck_texture_pack_dump_draw(p, &c16, 1, nullptr, 0), 1);
    EXPECT_EQ(duck_texture_pack_dump_draw(p, &c16, 1, nullptr, 0), 0); // nothing new
    EXPECT_EQ(duck_texture_pack_dump_draw(p, &p4, 0, nullptr, 0), 1);
    char why[256] = "";
    // Files are written by a worker thread, so the folder is read after the flush.
    ASSERT_EQ(duck_texture_pack_flush_dumps(p, why, sizeof why), 1) << why;

    const std::vector<fs::path> dumped = files(dir / "pack" / "dumps");
    ASSERT_EQ(dumped.size(), 2u);
    for (const fs::path &file : dumped) {
        DuckTextureKey key{};
        ASSERT_EQ(duck_texture_parse_name(file.filename().c_str(), &key), 1) << file;
        int w = 0, h = 0;
        const std::vector<uint8_t> png = decode_png(file, w, h);
        ASSERT_EQ(w, 16);
        ASSERT_EQ(h, 16);
        std::vector<uint8_t> want((size_t)w * h * 4);
        if (key.format == 2) {
            EXPECT_EQ(key.texture_hash, xxh_words(area(512, 0, 16, 16)));
            EXPECT_EQ(key.semi_transparent, 1);
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++) rgba(vram[(size_t)y * 1024 + 512 + x], true, &want[(y * 16 + x) * 4]);
            EXPECT_EQ(png[3], 0);            // colour 0
            EXPECT_EQ(png[4 + 3], 143);      // black with the mask bit, drawn semi-transparent
            // Texel 2 is a coloured one with the mask bit, so it gets the same alpha as masked
            // black.
            EXPECT_EQ(png[8 + 3], 143);
        } else {
            EXPECT_EQ(key.format, 0);
            EXPECT_EQ(key.texture_hash, xxh_words(area(640, 0, 4, 16)));
            EXPECT_EQ(key.palette_hash, xxh_words(area(256, 480, 16, 1)));
            EXPECT_EQ(key.palette_min, 0);
            EXPECT_EQ(key.palette_max, 15);
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++) {
                    // Four texels share a word, the leftmost in the lowest nibble: texel 5 is bits
                    // 4 to 7 of word 1.
                    const uint16_t word = vram[(size_t)y * 1024 + 640 + x / 4];
                    const uint16_t c = vram[480 * 1024 + 256 + ((word >> (4 * (x % 4))) & 15)];
                    rgba(c, false, &want[(y * 16 + x) * 4]);
                }
            // Row 1 starts with index 1, an odd entry with the mask bit set.
            EXPECT_EQ(png[(1 * 16 + 0) * 4 + 3], 255); // a masked colour drawn opaque
        }
        EXPECT_EQ(png, want) << file;
    }
}

TEST_F(Dumping, ThePaletteRangeShrinksToTheIndicesUsed) {
    // The low nibble runs over 3, 4 and 5, and the fixed nibbles above it are 5, 4 and 3, so no
    // index outside 3 to 5 occurs.
    fill(640, 0, 4, 16, [](int i, int j) { return (uint16_t)(0x3450 | ((i + j) % 3 + 3)); });
    DuckTexturePack *p = open();
    upload(p, 640, 0, 4, 16);
    HdTextureDrawQuery q = draw(640, 0, 0, 0, 0, 15, 15, 256, 480);
    ASSERT_EQ(duck_texture_pack_dump_draw(p, &q, 0, nullptr, 0), 1);
    ASSERT_EQ(duck_texture_pack_flush_dumps(p, nullptr, 0), 1);
    const std::vector<fs::path> dumped = files(dir / "pack" / "dumps");
    ASSERT_EQ(dumped.size(), 1u);
    DuckTextureKey key{};
    ASSERT_EQ(duck_texture_parse_name(dumped[0].filename().c_str(), &key), 1);
    EXPECT_EQ(key.palette_min, 3);
    EXPECT_EQ(key.palette_max, 5);
    // The length is the size of the used range, 5 - 3 + 1 = 3 words, although the range itself
    // starts at index 3.
    EXPECT_EQ(key.palette_hash, xxh_words(area(256, 480, 3, 1))); // from the palette's first word
    // Below the default 16 x 16 threshold nothing is written.
    Opened small;
    ASSERT_TRUE(open_pack((dir / "pack").string(), small));
    // Two words are 8 texels, half the threshold's width. The draw is still accepted with 1; the
    // unchanged file count shows that it was left out of the output.
    upload(small.pack, 640, 100, 2, 16);
    HdTextureDrawQuery narrow = draw(640, 0, 0, 0, 100, 7, 115, 256, 480);
    ASSERT_EQ(duck_texture_pack_dump_draw(small.pack, &narrow, 0, nullptr, 0), 1);
    ASSERT_EQ(duck_texture_pack_flush_dumps(small.pack, nullptr, 0), 1);
    EXPECT_EQ(files(dir / "pack" / "dumps").size(), 1u);
}

// A pack with one 16-bit draw recorded for dumping.
class OneDump : public Dumping {
  protected:
    // Opens the pack and records the draw without flushing, so the first writer error shows up in
    // the test's own flush. q points into the fixture's VRAM and is handed back for repeating the
    // draw.
    DuckTexturePack *record(HdTextureDrawQuery &q) {
        DuckTexturePack *p = open("DumpC16Textures: true\n");
        upload(p, 512, 0, 16, 16);
        q = draw(512, 0, 2, 0, 0, 15, 15);
        EXPECT_EQ(duck_texture_pack_dump_draw(p, &q, 0, nullptr, 0), 1);
        return p;
    }
};

TEST_F(OneDump, AFileInPlaceOfTheDumpsFolderIsAStickyError) {
    hdtest::put_text(dir / "pack" / "dumps", "not a folder");
    HdTextureDrawQuery q;
    DuckTexturePack *p = record(q);
    char why[256] = "";
    EXPECT_EQ(duck_texture_pack_flush_dumps(p, why, sizeof why), -1);
    EXPECT_EQ(std::string(why).rfind("cannot create texture dump directory: ", 0), 0u) << why;
    // Cleared so that the text checked next must come from dump_draw and not from the flush before
    // it.
    why[0] = '\0';
    EXPECT_EQ(duck_texture_pack_dump_draw(p, &q, 0, why, sizeof why), -1);
    EXPECT_EQ(std::string(why).rfind("cannot create texture dump directory: ", 0), 0u) << why;
    // A failed write must not leave its temporary file anywhere in the scratch folder.
    for (const fs::path &f : files(dir)) EXPECT_EQ(f.string().find(".partial-"), std::string::npos) << f;

    fs::remove(dir / "pack" / "dumps");
    // Removing the obstacle is not enough: the error is kept until the reset, after which draws
    // are accepted and written again.
    duck_texture_pack_reset_dump(p);
    EXPECT_EQ(duck_texture_pack_dump_draw(p, &q, 1, why, sizeof why), 1) << why;
    ASSERT_EQ(duck_texture_pack_flush_dumps(p, why, sizeof why), 1) << why;
    EXPECT_EQ(files(dir / "pack" / "dumps").size(), 1u);
}

TEST_F(OneDump, ALinkInPlaceOfTheDumpsFolderIsRefused) {
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "pack" / "dumps");
    HdTextureDrawQuery q;
    DuckTexturePack *p = record(q);
    char why[256] = "";
    EXPECT_EQ(duck_texture_pack_flush_dumps(p, why, sizeof why), -1);
    EXPECT_NE(std::string(why).find("texture dump directory is a link"), std::string::npos) << why;
    // Following the link would have put the PNG in this folder, outside the pack.
    EXPECT_TRUE(files(dir / "elsewhere").empty());
    duck_texture_pack_reset_dump(p);
}

TEST_F(Dumping, TheSameFinalNameTwiceGivesOneFile) {
    auto image = std::make_shared<hdtex::DecodedImage>();
    image->width = image->height = 2;
    image->pixels.assign(16, 0x7F);
    // The dump shares the image instead of copying it, so changing the pixels below changes what
    // the second write would store under the same name.
    const duck::Dump d{dir / "out" / "texupload-C16-0000000000000001-2x2-0-0-2x2.png", image};
    EXPECT_EQ(duck::write_dump(d), "");
    image->pixels.assign(16, 0x11);
    // An existing file of that name counts as success: the empty string means no error, and the
    // file is not replaced.
    EXPECT_EQ(duck::write_dump(d), "");
    const std::vector<fs::path> out = files(dir / "out");
    ASSERT_EQ(out.size(), 1u);
    int w = 0, h = 0;
    EXPECT_EQ(decode_png(out[0], w, h), std::vector<uint8_t>(16, 0x7F)); // the first stays
}

// A source of the pack's own, recorded over all of it in one palette.
duck::SourceRef big_source(DuckTexturePack *p, int w, int h, uint8_t mode, uint16_t colour) {
    // Builds the source by hand instead of through an upload and a draw, so the tests can finalise
    // it directly. The width is in words: 1024 words in mode 0 are 4096 texels.
    auto s = std::make_shared<duck::Source>();
    s->rect = {0, 0, w, h};
    s->owner = p;
    s->words.assign((size_t)w * h, 0x1111);
    duck::UsageRecord r;
    r.w = (uint32_t)w, r.h = (uint32_t)h, r.mode = mode;
    r.palette_count = mode == 0 ? 16 : 0;
    if (mode == 0) {
        // The colour fills the whole palette, so sources with different colours get different
        // palette hashes and thus separate files.
        for (int i = 0; i < 16; i++) r.palette[i] = colour;
        r.palette_hash = duck_texture_hash_words_le(r.palette, 16);
    }
    s->usages.push_back(r);
    s->dirty = true;
    // The pack counts its usage records, so one added by hand has to be counted too.
    p->usage_record_count++;
    return s;
}

// With the writer held, finalising runs on until the queue is full, then
// waits; `want` is the queue length it stops at.
void stops_at(DuckTexturePack *p, std::vector<duck::SourceRef> sources, size_t want) {
    // The writer takes one dump off the queue and then blocks on this mutex, so everything
    // finalised later piles up behind it.
    std::unique_lock<std::mutex> held(duck::png_writer_mutex());
    std::atomic<size_t> done{0};
    std::thread emulation([&] {
        for (const duck::SourceRef &s : sources) {
            duck::finalize_source(*p, *s, false);
            // Counted after finalize_source returns, so a call that is waiting for room is not
            // included.
            done++;
        }
    });
    // The queue length and the writing flag are read under one lock, so they belong to the same
    // moment.
    auto state = [&] {
        std::lock_guard<std::mutex> g(p->worker.cache.lock);
        return std::make_pair(p->worker.dumps.size(), p->worker.writing);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Gives up after 20 seconds, so a queue that never reaches the expected length fails the
    // checks below instead of hanging here.
    while (state() != std::make_pair(want, true) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Time for the thread to run past the limit if nothing holds it back.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(state(), std::make_pair(want, true));
    EXPECT_EQ(done.load(), want + 1); // the one in the writer and those queued
    // Must come before the join: the thread is waiting for the writer, which is waiting for this
    // mutex.
    held.unlock();
    emulation.join();
    EXPECT_EQ(done.load(), sources.size());
    EXPECT_EQ(duck_texture_pack_flush_dumps(p, nullptr, 0), 1);
}

TEST_F(Dumping, ASlowWriterHoldsTheEmulationOnlyAtEightDumpsOr32MiB) {
    DuckTexturePack *p = open("DumpC16Textures: true\n");
    std::vector<duck::SourceRef> small;
    // Each width differs, so the ten dumps get ten names, and none falls below the 16 x 16
    // threshold. Eight queued and one being written leave the tenth waiting.
    for (int i = 0; i < 10; i++) small.push_back(big_source(p, 16 + i, 16, 2, 0));
    stops_at(p, small, 8);
    EXPECT_EQ(files(dir / "pack" / "dumps").size(), 10u);
    // 8 MiB images: one in the writer and three queued fill 32 MiB.
    std::vector<duck::SourceRef> large;
    // Each is 4096 x 512 texels of 4 bytes, which is 8 MiB. The one in the writer counts towards
    // the 32 MiB, so the fifth waits with just three queued.
    for (int i = 0; i < 5; i++) large.push_back(big_source(p, 1024, 512, 0, (uint16_t)(0x100 + i)));
    stops_at(p, large, 3);
    EXPECT_EQ(files(dir / "pack" / "dumps").size(), 15u);
}

} // namespace
