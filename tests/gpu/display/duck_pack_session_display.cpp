// Whole sessions under Xvfb that configure a config.yaml texture pack made
// by the test: the run prints the pack's counts and warnings and preloads
// every replacement; the guest's sprites are dumped on the software backend
// and replaced on the OpenGL one.
#include <gtest/gtest.h>
#include <stb_image.h>
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cases_sprite.h"
#include "gl/gl_present.h"
#include "guest_session.h"
#include "hdtex/duck_pack_fixture.h"
#include "hdtex/duck_texture_pack.h"
#include "hdtex/gpu_hd_textures.h"
#include "host/session.h"

using namespace QuorvalenV4;
namespace fs = std::filesystem;

namespace {

// Shared by open_session, the configure_pack hook and the tests. open_session replaces it with a
// fresh value, so its dir is usable only after a successful open.
QvGuestSession s_session;
// Result and message of the last gpu_hd_textures_configure call; -1 means that the hook has not
// run yet.
int s_configured = -1;
std::string s_message;

// Arguments for configure_pack, which takes none itself; open_session sets them before the run.
int s_replace = 1, s_dump = 0;

// Called through before_run once the session runs, not when it opens, so a test can still write
// its pack files between open_session and qv_guest_session_run.
void configure_pack() {
    char msg[512] = "";
    s_configured = gpu_hd_textures_configure((s_session.dir / "pack").c_str(), s_replace, s_dump, msg, sizeof msg);
    s_message = msg;
}

// Hashes each word low byte first whatever the host's byte order: 0x1234 goes in as 34 12.
uint64_t xxh_words(const std::vector<uint16_t> &words) {
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
        bytes.push_back((uint8_t)w);
        bytes.push_back((uint8_t)(w >> 8));
    }
    return XXH3_64bits(bytes.data(), bytes.size());
}

// The words gpu_sprite.c uploads for each depth (0 4-bit, 1 8-bit, 2
// 15-bit), worked out from the same tables, row after row.
std::vector<uint16_t> sprite_upload(int depth) {
    std::vector<uint16_t> words;
    // Texels packed into one 16-bit word. A 32-texel row is therefore 8 words at 4-bit, 16 at
    // 8-bit and 32 at 15-bit.
    const uint32_t per = depth == 0 ? 4 : depth == 1 ? 2 : 1;
    for (uint32_t v = 0; v < QV_SPR_TEX; v++)
        for (uint32_t x = 0; x < QV_SPR_TEX / per; x++) {
            uint32_t w = 0;
            for (uint32_t i = 0; i < per; i++) {
                const uint32_t u = x * per + i;
                // The leftmost texel takes the lowest bits: 4-bit indices 1, 2, 3, 4 pack to
                // 0x4321, 8-bit indices 1, 2 to 0x0201.
                w |= depth == 0 ? qv_spr_index4(u, v) << (4 * i)
                     : depth == 1 ? qv_spr_index8(u, v) << (8 * i)
                                  : qv_spr_texel15(u, v);
            }
            words.push_back((uint16_t)w);
        }
    return words;
}

// The 15-bit colour of one texel: an index goes through its palette, a direct texel is the colour
// already.
uint16_t sprite_colour(int depth, uint32_t u, uint32_t v) {
    return depth == 0 ? qv_spr_clut4(qv_spr_index4(u, v))
           : depth == 1 ? qv_spr_clut8(qv_spr_index8(u, v))
                        : qv_spr_texel15(u, v);
}

// Sixteen upper-case digits, padded with zeros, as the replacement's file name below needs; 0xAB
// gives 00000000000000AB.
std::string hex(uint64_t v) {
    char b[20];
    std::snprintf(b, sizeof b, "%016llX", (unsigned long long)v);
    return b;
}

// Opens a session of the program that configures the pack before it runs.
bool open_session(const char *program, const char *tag, int replace, int dump, std::string *err) {
    s_replace = replace, s_dump = dump;
    s_session = QvGuestSession{};
    s_session.program = program;
    s_session.before_run = configure_pack;
    return qv_guest_session_open(&s_session, tag, err);
}

TEST(DuckPackSessionDisplay, AnOpenGlSessionLoadsAConfigYamlPack) {
    std::string err;
    ASSERT_TRUE(open_session("gl_picture", "duck_pack", 1, 0, &err)) << err;
    const fs::path repl = s_session.dir / "pack" / "replacements";
    for (uint64_t h = 1; h <= 5; h++)
        hdtest::put(repl / (ducktest::name(h) + ".png"), hdtest::png_rgba(8, 8, (uint8_t)h));
    // Hash 5 now has two files, which makes that name ambiguous and keeps it out of the preload:
    // five names, four images.
    hdtest::put(repl / "again" / (ducktest::name(5) + ".png"), hdtest::png_rgba(8, 8, 1));
    // One file name that does not parse and one setting that is not a boolean. Both must end up as
    // warnings while configuring still returns 1.
    hdtest::put_text(repl / "texpage-broken.png", "x");
    hdtest::put_text(s_session.dir / "pack" / "config.yaml", "DumpC16Textures: perhaps\n");

    SessionPlan plan = qv_guest_session_plan(&s_session, "quorvalen duck pack test", kRendererOpenGL);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = qv_guest_session_run(&s_session, plan);
    // Shut down before the captures end, so that anything it prints is still in the checked text.
    gpu_hd_textures_shutdown();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string errs = testing::internal::GetCapturedStderr();
    // Closed before the first ASSERT, which would leave the test at once and skip the close.
    qv_guest_session_close(&s_session);
    ASSERT_EQ(code, 0) << out;
    ASSERT_EQ(s_configured, 1) << s_message;
    EXPECT_NE(out.find("quorvalen: renderer = opengl"), std::string::npos) << out;
    EXPECT_NE(out.find("': 5 replacements, 1 ambiguous, 2 ignored\n"), std::string::npos) << out;
    EXPECT_NE(out.find("quorvalen: texture pack: preloaded 4/4 images"), std::string::npos) << out;
    EXPECT_NE(out.find("(complete)"), std::string::npos) << out;
    EXPECT_NE(errs.find("quorvalen: texture pack: invalid or unsupported replacement filename: texpage-broken.png; "
                        "invalid config.yaml boolean: DumpC16Textures"),
              std::string::npos)
        << errs;
}

// Software backend, dumping on: every file the front end's hooks dumped
// holds the texels gpu_sprite.c uploaded, in the colours its palettes
// give, under a name that parses back to that upload.
TEST(DuckPackSessionDisplay, TheSoftwareBackendDumpsTheGuestsSprites) {
    std::string err;
    ASSERT_TRUE(open_session("gpu_sprite", "duck_dump", 0, 1, &err)) << err;
    const fs::path pack = s_session.dir / "pack";
    hdtest::put_text(pack / "config.yaml",
                     "DumpTextureWidthThreshold: 1\nDumpTextureHeightThreshold: 1\nDumpC16Textures: true\n");
    SessionPlan plan = qv_guest_session_plan(&s_session, "quorvalen duck dump test", kRendererSoftware);
    testing::internal::CaptureStdout();
    const int code = qv_guest_session_run(&s_session, plan);
    gpu_hd_textures_shutdown(); // writes what is still queued
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(code, 0) << out;
    ASSERT_EQ(s_configured, 1) << s_message;
    ASSERT_TRUE(s_session.run.finished) << s_session.run.error;

    std::set<int> modes;
    for (const auto &e : fs::directory_iterator(pack / "dumps")) {
        const std::string file = e.path().filename().string();
        EXPECT_EQ(file.find(".partial-"), std::string::npos) << file;
        DuckTextureKey key{};
        ASSERT_EQ(duck_texture_parse_name(file.c_str(), &key), 1) << file;
        ASSERT_EQ(key.kind, 0) << file;
        const int depth = key.format;
        const uint32_t per = depth == 0 ? 4 : depth == 1 ? 2 : 1;
        // The hash covers the whole upload, even where the file holds only a rectangle of it, so
        // files of one depth share it.
        EXPECT_EQ(key.texture_hash, xxh_words(sprite_upload(depth))) << file;
        EXPECT_EQ(key.vram_width, QV_SPR_TEX / per) << file;
        EXPECT_EQ(key.vram_height, QV_SPR_TEX) << file;
        // 15-bit texels have no palette to hash.
        if (depth < 2) {
            std::vector<uint16_t> palette;
            // palette_max is inclusive: a range of 0 to 15 hashes 16 entries.
            for (uint32_t i = 0; i <= (uint32_t)(key.palette_max - key.palette_min); i++)
                palette.push_back(depth == 0 ? qv_spr_clut4(i) : qv_spr_clut8(i));
            EXPECT_EQ(key.palette_hash, xxh_words(palette)) << file;
        }
        int w = 0, h = 0, n = 0;
        uint8_t *px = stbi_load(e.path().c_str(), &w, &h, &n, 4);
        ASSERT_NE(px, nullptr) << file;
        // The size must match the name before the loops below use it to walk the pixels.
        ASSERT_EQ(w, key.width);
        ASSERT_EQ(h, key.height);
        long bad = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // The file's pixel (0, 0) is the texel at the key's offset, not always the
                // texture's corner.
                const uint16_t c = sprite_colour(depth, key.offset_x + (uint32_t)x, key.offset_y + (uint32_t)y);
                // Widens 5 bits to 8 with rounding: 16 gives 4095 / 31 = 132 and 31 gives 255. Red
                // is in the low bits. Only the word 0 is transparent; 0x8000 is opaque black.
                const uint8_t want[4] = {(uint8_t)(((c & 31) * 255 + 15) / 31),
                                         (uint8_t)((((c >> 5) & 31) * 255 + 15) / 31),
                                         (uint8_t)((((c >> 10) & 31) * 255 + 15) / 31), (uint8_t)(c ? 255 : 0)};
                // Counted rather than expected one by one, so a wrong file fails once and not for
                // each pixel.
                bad += std::memcmp(px + ((size_t)y * w + x) * 4, want, 4) != 0;
            }
        stbi_image_free(px);
        EXPECT_EQ(bad, 0) << file;
        modes.insert(depth);
    }
    // Also catches an empty dump folder, for which the loop above would check nothing.
    EXPECT_EQ(modes, (std::set<int>{0, 1, 2}));
    qv_guest_session_close(&s_session);
}

// OpenGL backend: the 4-bit sprite's texture has a solid red replacement in
// the pack, preloaded at configure time; the upscaled VRAM shows red where
// the first sprite was drawn and the sprite's own texels elsewhere.
TEST(DuckPackSessionDisplay, TheOpenGlBackendDrawsTheReplacementColour) {
    std::string err;
    ASSERT_TRUE(open_session("gpu_sprite", "duck_replace", 1, 0, &err)) << err;
    std::vector<uint16_t> clut;
    for (uint32_t i = 0; i < 16; i++) clut.push_back(qv_spr_clut4(i));
    // The name carries the upload's hash, the palette's hash, the upload's size in words (32
    // texels of 4 bits are 8 words), the offset, the size in texels and the palette range. Hashing
    // the tables here keeps the name matching if they change.
    const std::string stem = "texupload-P4-" + hex(xxh_words(sprite_upload(0))) + "-" + hex(xxh_words(clut)) +
                             "-8x32-0-0-32x32-P0-15";
    // Twice the texture's 32 x 32 size. The vector starts at zero, so setting red and alpha is
    // enough.
    std::vector<uint8_t> red(64 * 64 * 4);
    for (size_t i = 0; i < red.size(); i += 4) red[i] = 255, red[i + 3] = 255;
    std::vector<uint8_t> png(png_encoded_size(64, 64, 4));
    // The buffer is cut to the length the encoder returns, so no spare bytes reach the file.
    png.resize(png_encode_channels(red.data(), 64, 64, 4, png.data(), png.size()));
    hdtest::put(s_session.dir / "pack" / "replacements" / (stem + ".png"), png);

    SessionPlan plan = qv_guest_session_plan(&s_session, "quorvalen duck replace test", kRendererOpenGL);
    plan.headless = plan.headless_opengl = true;
    testing::internal::CaptureStdout();
    const int code = qv_guest_session_run(&s_session, plan);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(code, 0) << out;
    ASSERT_EQ(s_configured, 1) << s_message;
    ASSERT_TRUE(s_session.run.finished) << s_session.run.error;
    EXPECT_NE(out.find("quorvalen: texture pack: preloaded 1/1 images"), std::string::npos) << out;
    // Red, green and blue at 5 bits each, red highest.
    auto five_bits = [](uint32_t bgra) {
        // Keeps the top five bits of each 8-bit channel: 0xFF0000 becomes 31 << 10.
        return ((bgra >> 19) & 31) << 10 | ((bgra >> 11) & 31) << 5 | ((bgra >> 3) & 31);
    };
    auto pixel = [](int x, int y) {
        // One VRAM pixel can come back as a block of upscaled ones; the buffer has room for a
        // scale of 64, and only the first is used, without its top byte.
        std::vector<uint32_t> bgra(64 * 64);
        int w = 0, h = 0;
        EXPECT_GT(gl_renderer_read_display_hires(x, y, 1, 1, bgra.data(), (int)bgra.size(), &w, &h), 0);
        return bgra[0] & 0xFFFFFF;
    };
    const QvSprite first = qv_spr_case(0); // 4-bit, unflipped
    ASSERT_EQ(first.depth, 0u);
    // Near both edges and in the middle, always at least one pixel inside the sprite.
    for (uint32_t dy : {1u, first.h / 2, first.h - 2})
        for (uint32_t dx : {1u, first.w / 2, first.w - 2})
            EXPECT_EQ(five_bits(pixel((int)(first.x + dx), (int)(first.y + dy))), 31u << 10) << dx << "," << dy;
    const QvSprite direct = qv_spr_case(8); // 15-bit: no replacement
    const uint16_t c = qv_spr_expected(&direct, 2, 2);
    // The guest's colour has red lowest, five_bits has it highest, so red and blue trade places.
    EXPECT_EQ(five_bits(pixel((int)direct.x + 2, (int)direct.y + 2)),
              (c & 31u) << 10 | ((c >> 5) & 31u) << 5 | ((c >> 10) & 31u));
    // The pack and the session stay up until here because the pixel reads above need the renderer.
    gpu_hd_textures_shutdown();
    qv_guest_session_close(&s_session);
}

} // namespace
