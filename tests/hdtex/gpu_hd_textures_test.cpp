// The texture-replacement session and its hooks, on synthetic VRAM: folder
// detection and the configure messages, reloads that keep or drop
// tracking, the dump switch, the query each draw becomes, acquisition from
// the HD pack and from a config.yaml part, and residency. A recording
// double plays the config.yaml texture pack and the renderer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hd_pack_fixture.h"
#include "hdtex/duck_texture_pack.h"
#include "hdtex/gpu_hd_textures.h"
#include "hdtex/gpu_hd_textures_diag.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace hdtest;

namespace {

// What the config.yaml double was asked to do, and the answers it gives. It is global because the
// ops are plain function pointers that cannot carry state; SetUp replaces it whole, so nothing
// leaks from one test to the next.
struct DuckLog {
    // live goes up in create and down in destroy, and TearDown expects it back at 0.
    int created = 0, live = 0, resets = 0, tracked = 0, invalidated = 0, copies_carried = 0, dumps = 0;
    // Return codes for flush_dumps and dump_draw; tests set them to -1 to play a failed write.
    int flush_rc = 0, dump_rc = 1;
    std::string flush_message, info_text;
    // Filled by both dump_draw and match_parts, so a test that counts queries clears it first.
    std::vector<HdTextureDrawQuery> queries;
    // What match_parts reports for any draw, whatever the query says.
    std::vector<DuckTextureMatch> parts;
    // With decoded false no key is ready, whatever images and pending hold.
    bool decoded = true, linear = false;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(4 * 4 * 4, 0x5A);
    // Per-key images and keys still decoding; other keys get pixels.
    std::map<uint64_t, HdTexturePixels> images;
    std::set<uint64_t> pending;
} g;

// Its address serves as the opaque pack pointer. It is really allocated and freed, so a pack
// destroyed twice or left behind shows up in live or in a heap checker.
struct FakeDuck {
    int unused;
};

DuckTexturePackOps fake_duck() {
    // Starts from the built-in table, so an op not replaced below stays the real one and would
    // take a FakeDuck for a real pack. Replace an op here before a test makes the session call it.
    DuckTexturePackOps o = *duck_texture_pack_builtin_ops();
    o.create = [](const char *, DuckTexturePack **out, char *, size_t) {
        *out = reinterpret_cast<DuckTexturePack *>(new FakeDuck{0});
        g.created++, g.live++;
        return 1;
    };
    o.destroy = [](DuckTexturePack *p) {
        delete reinterpret_cast<FakeDuck *>(p);
        g.live--;
    };
    // text points into g.info_text and is good only until a test changes that string, so the
    // session has to copy what it wants to keep. The fixed figures 11 and 4096 let the diagnostics
    // test see where its numbers came from.
    o.get_info = [](const DuckTexturePack *, DuckTexturePackInfo *info) {
        *info = DuckTexturePackInfo{};
        info->replacements = g.parts.size();
        info->text = g.info_text.c_str();
        info->dumped_textures = 11;
        info->decoded_bytes = 4096;
    };
    // The message is written whatever the return code is.
    o.flush_dumps = [](DuckTexturePack *, char *msg, size_t size) {
        std::snprintf(msg, size, "%s", g.flush_message.c_str());
        return g.flush_rc;
    };
    o.copy_tracking = [](DuckTexturePack *, const DuckTexturePack *) { return g.copies_carried++, 1; };
    o.reset_tracking = [](DuckTexturePack *) { g.resets++; };
    o.track_upload = [](DuckTexturePack *, int, int, int, int, const uint16_t *, uint64_t) { g.tracked++; };
    o.invalidate = [](DuckTexturePack *, int, int, int, int) { g.invalidated++; };
    // The query is recorded before the failure is reported, so g.dumps counts attempts, not
    // successes.
    o.dump_draw = [](DuckTexturePack *, const HdTextureDrawQuery *q, int, char *msg, size_t size) {
        g.queries.push_back(*q);
        g.dumps++;
        if (g.dump_rc < 0) std::snprintf(msg, size, "disk full");
        return g.dump_rc;
    };
    // Copies at most cap parts and returns 1 only if there was at least one.
    o.match_parts = [](DuckTexturePack *, const HdTextureDrawQuery *q, int, DuckTextureMatch *out, size_t cap,
                       size_t *count) {
        g.queries.push_back(*q);
        *count = std::min(cap, g.parts.size());
        for (size_t i = 0; i < *count; i++) out[i] = g.parts[i];
        return *count ? 1 : 0;
    };
    o.preload = [](DuckTexturePack *, uint64_t, int, HdTexturePreloadStats *stats) {
        if (stats) *stats = HdTexturePreloadStats{};
        return 1;
    };
    o.request_decode = [](DuckTexturePack *, uint64_t) { return g.decoded ? 1 : 0; };
    // A pending key is refused even when images has an entry for it. A key without an entry gets
    // the shared 4 x 4 image with 16 bytes a row and no owner, so the pixels stay the property of
    // g.
    o.acquire_decoded = [](DuckTexturePack *, uint64_t key, HdTexturePixels *out) {
        if (!g.decoded || g.pending.count(key)) return 0;
        const auto it = g.images.find(key);
        *out = it != g.images.end() ? it->second : HdTexturePixels{g.pixels.data(), 4, 4, 16, nullptr};
        return 1;
    };
    o.linear_filter = [](const DuckTexturePack *) { return g.linear ? 1 : 0; };
    return o;
}
// The session is given this table's address, so it lives as long as the program.
const DuckTexturePackOps kDuck = fake_duck();

// The renderer's side of the record, reset in SetUp like g.
struct RendererLog {
    std::vector<int> modes;
    int clears = 0, syncs = 0;
    bool cached = false;
} r;
const GpuHdTexturesRenderer kRenderer = {
    [](int on) { r.modes.push_back(on); },
    [] { r.clears++; },
    [](const char *) { r.syncs++; },
    [](uint64_t, uint64_t, int *w, int *h) {
        // A hit reports a size but no pixels: 32 x 16 is what the acquire_gl_draw check expects to
        // read back in the image.
        if (!r.cached) return 0;
        *w = 32, *h = 16;
        return 1;
    },
};

// Texpage word of page (64, 0) in a colour mode.
uint16_t page(int mode) { return static_cast<uint16_t>(1 | mode << 7); }

// Runs each test against the two doubles, a synthetic VRAM and a temporary folder. Session, ops
// and renderer are process-wide, so SetUp installs them and TearDown takes them out again.
class HdSession : public testing::Test {
  protected:
    void SetUp() override {
        g = DuckLog{};
        r = RendererLog{};
        duck_texture_pack_set_ops(&kDuck);
        gpu_hd_textures_set_renderer(&kRenderer);
        gpu_hd_textures_set_vram(vram.words.data());
        std::vector<uint16_t> clut(16);
        // The sixteen palette entries differ, for example entry 3 is 0x800F, and hd_pack() hashes
        // them into the file name. They must therefore be in VRAM before a pack folder is made.
        for (int i = 0; i < 16; i++) clut[i] = static_cast<uint16_t>(0x8000 | i * 5);
        vram.fill(0, 480, 16, 1, clut);
    }
    void TearDown() override {
        // Shutdown comes first, while the doubles are still installed: the session's pack is a
        // FakeDuck and has to be destroyed by the double's own destroy.
        gpu_hd_textures_shutdown();
        EXPECT_EQ(g.live, 0) << "every config.yaml pack is destroyed";
        gpu_hd_textures_set_vram(nullptr);
        gpu_hd_textures_set_renderer(nullptr);
        duck_texture_pack_set_ops(nullptr);
    }
    int configure(const fs::path &root, int replacements, int dump) {
        // Starts as "x", so a test that expects an empty message proves that the call cleared it.
        char msg[256] = "x";
        const int rc = gpu_hd_textures_configure(root.c_str(), replacements, dump, msg, sizeof msg);
        message = msg;
        return rc;
    }
    // An HD pack folder with one 2x2 image for the 4-bit upload seeded 1
    // of 16 x 8 words, seen with the CLUT at (0, 480).
    fs::path hd_pack(const std::string &name) {
        const fs::path root = tmp.path() / name;
        // These are the words that upload() puts into VRAM. The file name is built from their CRC
        // and the CLUT's hash, so the two must stay in step or no draw finds the image.
        const auto words = upload_words(16, 8, 1);
        put(root / key_name(zlib_crc_words(words.data(), words.size()), vram.clut_hash(0, 480, 0)),
            png_rgba(2, 2, 9));
        return root;
    }
    void upload(int x, int y) {
        const auto words = upload_words(16, 8, 1);
        // VRAM is filled before the call because no data pointer is passed along.
        vram.fill(x, y, 16, 8, words);
        gpu_hd_textures_track_upload(x, y, 16, 8, nullptr);
    }
    // Acquires, giving the decode worker a moment when the image is not
    // preloaded.
    int acquire(GpuHdTexelRect rect, GpuHdTextureImage *img, uint16_t texpage = page(0), uint32_t window = 0) {
        // Up to 200 tries 5 ms apart, so about a second before it gives up. Tests that expect no
        // image call gpu_hd_textures_acquire_draw directly instead of waiting that long.
        for (int i = 0; i < 200; i++) {
            if (gpu_hd_textures_acquire_draw(texpage, 0, 480, &rect, window, 0, img)) return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }
    qvtest::TempDir tmp;
    Vram vram;
    std::string message;
};

TEST_F(HdSession, AnEmptyRootShutsDownOrAsksForAFolder) {
    // With both switches off an empty root is a plain shutdown and succeeds, even with no session
    // open.
    EXPECT_EQ(configure("", 0, 0), 1);
    EXPECT_EQ(message, "");
    ASSERT_EQ(configure(tmp.path() / "duck", 1, 0), 1) << message;
    EXPECT_EQ(gpu_hd_textures_active(), 1);
    // Exactly one switch is on in each round: dumps first, then replacements. Either needs a
    // folder, so the call fails and leaves the open session alone.
    for (int rep = 0; rep <= 1; rep++) {
        const int dump = 1 - rep;
        EXPECT_EQ(configure("", rep, dump), 0);
        EXPECT_EQ(message, "Select an external texture-pack directory.");
        EXPECT_EQ(gpu_hd_textures_active(), 1) << "the session stays";
    }
    // A null root counts as an empty one, and the message buffer may be left out.
    EXPECT_EQ(gpu_hd_textures_configure(nullptr, 0, 0, nullptr, 0), 1);
    EXPECT_EQ(gpu_hd_textures_active(), 0);
    EXPECT_EQ(g.live, 0);
}

TEST_F(HdSession, HdPackFoldersAreDetectedByHashListOrLowerCaseSuffix) {
    struct Row {
        const char *name;
        fs::path root;      // relative to the temporary folder
        const char *hashes; // where a Hashes.ini goes, or null
        int result;
    } rows[] = {
        {"Hashes.ini in the folder", "a", "a/Hashes.ini", 0},
        {"Hashes.ini in the parent", "b/pack", "b/Hashes.ini", 0},
        {"the lower-case suffix", "c/game-texture-replacements", nullptr, 0},
        {"the suffix in capitals is not the name test", "d/GAME-TEXTURE-REPLACEMENTS", nullptr, 1},
        {"a plain folder", "e/plain", nullptr, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        fs::create_directories(tmp.path() / row.root);
        if (row.hashes) put_text(tmp.path() / row.hashes, "");
        // Detected folders fail with the HD pack's own message, since none
        // holds a usable HD pack; the others fall back to config.yaml.
        EXPECT_EQ(configure(tmp.path() / row.root, 1, 0), row.result) << message;
        if (!row.result) {
            EXPECT_NE(message, "");
        }
    }
    EXPECT_TRUE(fs::is_directory(tmp.path() / "e/plain/replacements"));
    EXPECT_TRUE(fs::is_directory(tmp.path() / "e/plain/dumps"));
    fs::create_directories(tmp.path() / "f/replacements");
    // Given the replacements folder itself, the session takes its parent as the root, so dumps
    // appears beside it and no second replacements inside it.
    ASSERT_EQ(configure(tmp.path() / "f/replacements", 1, 0), 1);
    EXPECT_TRUE(fs::is_directory(tmp.path() / "f/dumps")) << "a replacements folder gets its siblings";
    EXPECT_FALSE(fs::exists(tmp.path() / "f/replacements/replacements"));
}

TEST_F(HdSession, UploadsAndDrawsFindTheHdImage) {
    ASSERT_EQ(configure(hd_pack("pack"), 1, 0), 1) << message;
    EXPECT_EQ(r.modes.back(), 1);
    // Word column 1 of page 64: the upload's first texel is page texel 4.
    upload(65, 0);
    ASSERT_EQ(g.tracked, 1);
    GpuHdTextureImage img{};
    ASSERT_EQ(acquire({5, 0, 20, 7}, &img), 1);
    EXPECT_EQ(img.origin_u, 4);
    EXPECT_EQ(img.origin_v, 0);
    // A 4-bit word holds four texels, so 16 words make 64 texels.
    EXPECT_EQ(img.source_width, 64u);
    EXPECT_EQ(img.source_height, 8u);
    EXPECT_EQ(img.mode, 1);
    EXPECT_EQ(img.width, 2u);
    // Two pixels of four bytes each.
    EXPECT_EQ(img.stride, 8u);
    ASSERT_NE(img.pixels, nullptr);
    const uint64_t key = img.key;
    gpu_hd_textures_release_image(&img);
    // Release clears the struct, so a later check for a null owner cannot see a stale one.
    EXPECT_EQ(img.owner, nullptr);
    EXPECT_EQ(img.pixels, nullptr);
    // A draw whose rows leave the upload has no replacement.
    const GpuHdTexelRect tall{5, 0, 20, 8};
    EXPECT_EQ(gpu_hd_textures_acquire_draw(page(0), 0, 480, &tall, 0, 0, &img), 0);
    // An overwrite inside the upload ends it until it is uploaded again;
    // a whole-VRAM upload resets everything.
    gpu_hd_textures_invalidate(66, 3, 1, 1);
    const GpuHdTexelRect rect0{5, 0, 20, 7};
    EXPECT_EQ(gpu_hd_textures_acquire_draw(page(0), 0, 480, &rect0, 0, 0, &img), 0);
    upload(65, 0);
    ASSERT_EQ(acquire({5, 0, 20, 7}, &img), 1);
    // The same words give the same key again, although the upload was tracked anew.
    EXPECT_EQ(img.key, key);
    gpu_hd_textures_release_image(&img);
    const int resets = g.resets;
    gpu_hd_textures_track_upload(0, 0, 1024, 512, nullptr);
    EXPECT_EQ(g.resets, resets + 1);
    EXPECT_EQ(g.tracked, 2) << "the whole-VRAM upload is not hashed";
    gpu_hd_textures_invalidate(0, 0, 1025, 1);
    EXPECT_EQ(g.resets, resets + 2) << "an oversize rectangle resets too";
    GpuHdTexelRect rect{5, 0, 20, 7};
    EXPECT_EQ(gpu_hd_textures_acquire_draw(page(0), 0, 480, &rect, 0, 0, &img), 0);
}

TEST_F(HdSession, ReloadKeepsTrackingAndANewRootStartsEmpty) {
    const fs::path pack = hd_pack("pack");
    ASSERT_EQ(configure(pack, 1, 0), 1) << message;
    upload(65, 0);
    char msg[128];
    // Reload builds a second config.yaml pack and carries the old one's tracking over once.
    ASSERT_EQ(gpu_hd_textures_reload(msg, sizeof msg), 1) << msg;
    EXPECT_EQ(g.copies_carried, 1);
    GpuHdTextureImage img{};
    EXPECT_EQ(acquire({5, 0, 20, 7}, &img), 1) << "tracking came along";
    gpu_hd_textures_release_image(&img);
    // The staged upload came along too: a state load restages it.
    gpu_hd_textures_restage();
    EXPECT_EQ(acquire({5, 0, 20, 7}, &img), 1);
    gpu_hd_textures_release_image(&img);

    // The copy has the same image under the same name, so only the new root can explain why the
    // draw below finds nothing.
    fs::copy(pack, tmp.path() / "other", fs::copy_options::recursive);
    ASSERT_EQ(configure(tmp.path() / "other", 1, 0), 1) << message;
    // Still 1: a new root does not take over the old pack's tracking.
    EXPECT_EQ(g.copies_carried, 1);
    GpuHdTexelRect rect{5, 0, 20, 7};
    EXPECT_EQ(gpu_hd_textures_acquire_draw(page(0), 0, 480, &rect, 0, 0, &img), 0);
}

TEST_F(HdSession, ABrokenReloadKeepsTheOldSession) {
    const fs::path pack = hd_pack("pack");
    ASSERT_EQ(configure(pack, 1, 0), 1) << message;
    upload(65, 0);
    // Emptying the folder and adding Hashes.ini keeps it recognised as an HD pack but leaves
    // nothing to load. Without the list, the reload could fall back to config.yaml and succeed.
    for (const auto &e : fs::directory_iterator(pack)) fs::remove(e.path());
    put_text(pack / "Hashes.ini", "");
    char msg[128];
    EXPECT_EQ(gpu_hd_textures_reload(msg, sizeof msg), 0);
    EXPECT_STRNE(msg, "");
    GpuHdTextureImage img{};
    // The image file is gone from disk by now, so the answer comes from what the old session
    // already holds.
    EXPECT_EQ(acquire({5, 0, 20, 7}, &img), 1) << "the old pack still answers";
    gpu_hd_textures_release_image(&img);
    gpu_hd_textures_shutdown();
    EXPECT_EQ(gpu_hd_textures_reload(msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "No texture-pack session is active.");
}

TEST_F(HdSession, DrawQueriesGoThroughTheTextureWindow) {
    ASSERT_EQ(configure(tmp.path() / "duck", 0, 1), 1) << message;
    // The window packs four 5-bit fields from bit 0 up: u mask, v mask, u offset, v offset, in
    // steps of 8 texels. In the second row, mask 31 and offset 2 fold every u into 2 * 8 = 16 to
    // 23; in the third, offset 5 folds v into 40 to 47. The last three rows must ask nothing:
    // colour mode 3, a reversed range, and u 256 beyond the page.
    struct Row {
        uint16_t texpage;
        GpuHdTexelRect rect;
        uint32_t window;
        bool queried;
        uint8_t u_min, u_max, v_min, v_max;
    } rows[] = {
        {page(0), {0, 0, 255, 9}, 0, true, 0, 255, 0, 9},
        {page(1), {0, 0, 255, 9}, 31 | 2 << 10, true, 16, 23, 0, 9},
        {page(2), {3, 40, 9, 60}, 31 << 5 | 5 << 15, true, 3, 9, 40, 47},
        {page(3), {0, 0, 15, 15}, 0, false, 0, 0, 0, 0},
        {page(0), {9, 0, 8, 15}, 0, false, 0, 0, 0, 0},
        {page(0), {0, 0, 256, 15}, 0, false, 0, 0, 0, 0},
    };
    for (const Row &row : rows) {
        g.queries.clear();
        gpu_hd_textures_observe_draw(row.texpage, 0, 480, &row.rect, row.window, 0);
        ASSERT_EQ(g.queries.size(), row.queried ? 1u : 0u) << row.texpage;
        if (!row.queried) continue;
        const HdTextureDrawQuery &q = g.queries[0];
        EXPECT_EQ(q.page_x, 64);
        // The colour mode sits in bits 7 and 8 of the texpage word.
        EXPECT_EQ(q.mode, (row.texpage >> 7) & 3);
        EXPECT_EQ(q.u_min, row.u_min);
        EXPECT_EQ(q.u_max, row.u_max);
        EXPECT_EQ(q.v_min, row.v_min);
        EXPECT_EQ(q.v_max, row.v_max);
        EXPECT_EQ(q.vram, vram.words.data());
    }
    gpu_hd_textures_suppress_dumps(1);
    g.queries.clear();
    const GpuHdTexelRect rect{0, 0, 15, 15};
    gpu_hd_textures_observe_draw(page(0), 0, 480, &rect, 0, 0);
    EXPECT_TRUE(g.queries.empty()) << "suppressed dumps";
    // Suppression is switched back so that it does not outlast the test, as it is set apart from
    // configure.
    gpu_hd_textures_suppress_dumps(0);
}

TEST_F(HdSession, AFailedFinalFlushKeepsDumpingOn) {
    ASSERT_EQ(configure(tmp.path() / "duck", 0, 1), 1) << message;
    g.flush_rc = -1;
    g.flush_message = "cannot write dumps/x.png";
    // The flush happens while dumping is being switched off. When it fails, the switch stays on,
    // though the draw below shows that no new dumps are taken.
    gpu_hd_textures_set_dump_enabled(0);
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 1);
    g.queries.clear();
    const GpuHdTexelRect rect{0, 0, 15, 15};
    gpu_hd_textures_observe_draw(page(0), 0, 480, &rect, 0, 0);
    EXPECT_TRUE(g.queries.empty()) << "a failed flush stops dumping";
    g.flush_rc = 0;
    // Now the flush succeeds. Replacements were off from the start, so nothing keeps the session
    // active and the renderer is told mode 0.
    gpu_hd_textures_set_dump_enabled(0);
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 0);
    EXPECT_EQ(gpu_hd_textures_active(), 0);
    EXPECT_EQ(r.modes.back(), 0);
    const int resets = g.resets;
    gpu_hd_textures_set_dump_enabled(1);
    // Uploads made while the session was inactive were missed, so old captures could describe
    // words that have since changed; switching on starts empty.
    EXPECT_EQ(g.resets, resets + 1) << "tracking was not fed while inactive";
    gpu_hd_textures_observe_draw(page(0), 0, 480, &rect, 0, 0);
    EXPECT_EQ(g.queries.size(), 1u);
    // A failing dump latches too.
    g.dump_rc = -1;
    gpu_hd_textures_observe_draw(page(0), 0, 480, &rect, 0, 0);
    gpu_hd_textures_observe_draw(page(0), 0, 480, &rect, 0, 0);
    // One attempt succeeded above and one failed; the third draw does not reach the pack.
    EXPECT_EQ(g.dumps, 2);
    // A configure over a session whose dumps cannot be flushed fails.
    g.flush_rc = -1;
    // The old session's dumps are flushed before the new root is taken, and its message is handed
    // back.
    EXPECT_EQ(configure(tmp.path() / "duck2", 1, 0), 0);
    EXPECT_EQ(message, "cannot write dumps/x.png");
}

TEST_F(HdSession, ConfigYamlPartsCoverTheDrawOrAreLeftOut) {
    ASSERT_EQ(configure(tmp.path() / "duck", 1, 0), 1) << message;
    // The part covers u 0 to 31 and v 0 to 15, twice the size of its 16 x 8 source in each
    // direction.
    DuckTextureMatch part{};
    part.key = 7;
    part.origin_u = 2, part.origin_v = 3;
    part.source_width = 16, part.source_height = 8;
    part.u_start = 0, part.v_start = 0;
    part.covered_width = 32, part.covered_height = 16;
    g.parts = {part};
    GpuHdTexelRect rect{4, 2, 31, 15};
    GpuHdTextureImage img{};
    ASSERT_EQ(gpu_hd_textures_acquire_draw(page(2), 0, 480, &rect, 0, 0, &img), 1);
    EXPECT_EQ(img.key, 7u);
    // Modes as these tests see them: 1 for an HD pack image, 2 for a config.yaml part that covers
    // the draw, 3 for such a part marked semi-transparent, 4 for a composition.
    EXPECT_EQ(img.mode, 2);
    EXPECT_EQ(img.origin_u, 2);
    EXPECT_EQ(img.source_width, 16u);
    EXPECT_EQ(img.pixels, g.pixels.data());
    gpu_hd_textures_release_image(&img);
    g.parts[0].replacement.semi_transparent = 1;
    // From here the renderer double claims to hold the image, so acquire_gl_draw takes the size
    // from it: 32 pixels of 4 bytes give the stride of 128.
    r.cached = true;
    ASSERT_EQ(gpu_hd_textures_acquire_gl_draw(page(2), 0, 480, &rect, 0, 0, &img), 1);
    EXPECT_EQ(img.mode, 3);
    EXPECT_EQ(img.pixels, nullptr) << "the renderer holds it";
    EXPECT_EQ(img.width, 32u);
    EXPECT_EQ(img.stride, 128u);
    gpu_hd_textures_release_image(&img);
    // One texel past the covered range of 0 to 31, so the part alone no longer fills the draw.
    rect.u_max = 32;
    ASSERT_EQ(gpu_hd_textures_acquire_draw(page(2), 0, 480, &rect, 0, 0, &img), 1);
    EXPECT_EQ(img.mode, 4) << "a part short of the draw is composed over VRAM";
    gpu_hd_textures_release_image(&img);
    g.decoded = false;
    // Back inside the covered range, so the missing decode is the only reason for the refusal.
    rect.u_max = 31;
    EXPECT_EQ(gpu_hd_textures_acquire_draw(page(2), 0, 480, &rect, 0, 0, &img), 0) << "not decoded yet";
    EXPECT_EQ(img.owner, nullptr);
}

TEST_F(HdSession, ResidencyRoundTripsAndRefusesForeignRecords) {
    ASSERT_EQ(configure(hd_pack("pack"), 1, 0), 1) << message;
    upload(65, 0);
    uint8_t *data = nullptr;
    size_t len = 0;
    ASSERT_EQ(gpu_hd_textures_residency_save(&data, &len), 1);
    std::vector<uint8_t> record(data, data + len);
    // The record comes from malloc and belongs to the caller.
    std::free(data);
    // Clears the match, so that a later hit can only come from the loaded record.
    gpu_hd_textures_reset_tracking();
    GpuHdTextureImage img{};
    GpuHdTexelRect rect{5, 0, 20, 7};
    ASSERT_EQ(gpu_hd_textures_acquire_draw(page(0), 0, 480, &rect, 0, 0, &img), 0);
    EXPECT_EQ(gpu_hd_textures_residency_load(record.data(), 15), 0);
    std::vector<uint8_t> magic = record;
    // One changed bit in the first byte is enough to have the record refused.
    magic[0] ^= 1;
    EXPECT_EQ(gpu_hd_textures_residency_load(magic.data(), magic.size()), 0);
    ASSERT_EQ(gpu_hd_textures_residency_load(record.data(), record.size()), 1);
    EXPECT_EQ(acquire(rect, &img), 1) << "the match is back";
    gpu_hd_textures_release_image(&img);
    // Word 1000 is in row 0, well away from the upload at columns 65 to 80: the record is tied to
    // all of VRAM, not just to the captured words.
    vram.words[1000] ^= 1;
    EXPECT_EQ(gpu_hd_textures_residency_load(record.data(), record.size()), 0) << "another VRAM";
    // Restores the word, so that the next refusal is due to the missing HD pack alone.
    vram.words[1000] ^= 1;
    ASSERT_EQ(configure(tmp.path() / "duck", 1, 0), 1);
    EXPECT_EQ(gpu_hd_textures_residency_load(record.data(), record.size()), 0) << "no HD pack";
    EXPECT_EQ(gpu_hd_textures_residency_save(&data, &len), 0);
    // data still held the freed address, so null here shows that a failed save clears its output.
    EXPECT_EQ(data, nullptr);
}

TEST_F(HdSession, DiagnosticsJoinThePacksFiguresWithTheSession) {
    HdTextureDiag d{};
    // Before any configure the texts are empty strings, not null, and a null target is accepted.
    gpu_hd_textures_get_diag(&d);
    EXPECT_STREQ(d.root, "");
    EXPECT_STREQ(d.diagnostic, "");
    EXPECT_EQ(d.active, 0u);
    gpu_hd_textures_get_diag(nullptr);

    const fs::path pack = hd_pack("pack");
    ASSERT_EQ(configure(pack, 1, 1), 1) << message;
    upload(65, 0);
    GpuHdTextureImage img{};
    ASSERT_EQ(acquire({5, 0, 20, 7}, &img), 1);
    gpu_hd_textures_release_image(&img);
    gpu_hd_textures_note_applied();
    // Argument 0 counts an upload and 1 an eviction, hence two and one below.
    gpu_hd_textures_note_gl_cache(0);
    gpu_hd_textures_note_gl_cache(1);
    gpu_hd_textures_note_gl_cache(0);
    g.info_text = "2 names ignored";
    gpu_hd_textures_get_diag(&d);
    EXPECT_EQ(d.root, pack.string());
    EXPECT_EQ(d.format, 1u);
    EXPECT_EQ(d.active, 1u);
    EXPECT_EQ(d.dump, 1u);
    // The double would report 0 here, as g.parts is empty.
    EXPECT_EQ(d.replacement_count, 1u) << "the HD pack's count";
    EXPECT_EQ(d.dumped_textures, 11u) << "the config.yaml pack serves the dumps";
    EXPECT_EQ(d.decoded_bytes, 4096u);
    // acquire() may have asked several times; only the call that returned an image counts.
    EXPECT_EQ(d.ready_draws, 1u);
    EXPECT_EQ(d.applied_draws, 1u);
    EXPECT_EQ(d.gl_uploads, 2u);
    EXPECT_EQ(d.gl_evictions, 1u);
    EXPECT_STREQ(d.diagnostic, "2 names ignored");
    // Keeps the pointer, not the text: the checks below compare addresses and then read it again
    // after the diagnostic has changed.
    const char *first = d.diagnostic;
    gpu_hd_textures_get_diag(&d);
    EXPECT_EQ(d.diagnostic, first) << "an unchanged text is stored once";
    g.dump_rc = -1;
    const GpuHdTexelRect rect{0, 0, 15, 15};
    gpu_hd_textures_observe_draw(page(0), 0, 480, &rect, 0, 0);
    gpu_hd_textures_get_diag(&d);
    // The pack's own text comes first and the session's error follows after a semicolon.
    EXPECT_STREQ(d.diagnostic, "2 names ignored; disk full");
    EXPECT_EQ(d.dump, 0u) << "a failed dump reads as off";
    EXPECT_STREQ(first, "2 names ignored") << "earlier texts stay valid";
    char text[256];
    EXPECT_GE(gpu_hd_textures_debug_uploads_at(66, 2, text, sizeof text), 1);
    EXPECT_STRNE(text, "");
}

// Two parts side by side over a 15-bit page: red on the left half, green
// on the right, each 16 x 16 texels replaced by 4 x 4 pixels.
TEST_F(HdSession, PartsAreComposedOverTheVramTexture) {
    ASSERT_EQ(configure(tmp.path() / "duck", 1, 0), 1) << message;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++) vram.words[y * 1024 + 64 + x] = 0x7C00; // blue
    std::vector<uint8_t> red(64), green(64);
    for (int i = 0; i < 16; i++) {
        red[i * 4] = 255, red[i * 4 + 3] = 255;
        green[i * 4 + 1] = 255, green[i * 4 + 3] = 255;
    }
    g.images[1] = {red.data(), 4, 4, 16, nullptr};
    g.images[2] = {green.data(), 4, 4, 16, nullptr};
    DuckTextureMatch left{}, right{};
    left.key = 1, right.key = 2;
    left.source_width = left.source_height = right.source_width = right.source_height = 16;
    left.covered_width = left.covered_height = right.covered_width = right.covered_height = 16;
    // The right part begins where the left one ends, at u = 16, so together they cover 0 to 31.
    right.origin_u = right.u_start = 16;
    g.parts = {left, right};
    const GpuHdTexelRect rect{0, 0, 31, 15};
    auto pixel = [](const GpuHdTextureImage &img, int x, int y) {
        const uint8_t *p = img.pixels + y * img.stride + x * 4;
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    const std::vector<int> kRed = {255, 0, 0, 255}, kGreen = {0, 255, 0, 255}, kBlue = {0, 0, 255, 255};

    // Only the left part is decoded; that is enough for a composition, with the gap filled from
    // VRAM.
    g.pending = {2};
    GpuHdTextureImage img{};
    ASSERT_EQ(gpu_hd_textures_acquire_draw(page(2), 0, 480, &rect, 0, 0, &img), 1);
    EXPECT_EQ(img.mode, 4);
    // The parts have fewer pixels than texels, 4 for 16, yet the composition keeps one pixel per
    // texel.
    EXPECT_EQ(img.width, 32u);
    EXPECT_EQ(img.height, 16u);
    EXPECT_EQ(img.source_width, 32u);
    // The top bit sets composed keys apart from the parts' keys 1 and 2.
    EXPECT_NE(img.key & 1ull << 63, 0u);
    EXPECT_EQ(pixel(img, 3, 3), kRed);
    EXPECT_EQ(pixel(img, 20, 5), kBlue) << "the VRAM texture shows where a part is not decoded";
    const uint64_t partial = img.key;
    gpu_hd_textures_release_image(&img);

    g.pending.clear();
    ASSERT_EQ(gpu_hd_textures_acquire_draw(page(2), 0, 480, &rect, 0, 0, &img), 1);
    EXPECT_NE(img.key, partial) << "a complete composition is painted once all parts are ready";
    EXPECT_EQ(pixel(img, 3, 3), kRed);
    EXPECT_EQ(pixel(img, 20, 5), kGreen);
    const uint64_t full = img.key;
    GpuHdTextureImage again{};
    ASSERT_EQ(gpu_hd_textures_acquire_draw(page(2), 0, 480, &rect, 0, 0, &again), 1);
    EXPECT_EQ(again.key, full);
    // The same pointer, not just equal pixels: the second acquire paints nothing.
    EXPECT_EQ(again.pixels, img.pixels) << "found in the cache";
    gpu_hd_textures_reset_tracking();
    EXPECT_EQ(pixel(img, 20, 5), kGreen) << "a handed-out image outlives a reset";
    gpu_hd_textures_release_image(&img);
    gpu_hd_textures_release_image(&again);
    HdTextureDiag d{};
    gpu_hd_textures_get_diag(&d);
    // The partial and the full image were painted, 32 x 16 pixels each, and the repeat was the one
    // hit.
    EXPECT_EQ(d.composition_builds, 2u);
    EXPECT_EQ(d.composition_hits, 1u);
    EXPECT_EQ(d.composition_pixels, 2u * 32 * 16);

    // A part whose scale would make the image wider than 8192 pixels.
    std::vector<uint8_t> wide(16);
    // 16 * 33 pixels for 16 texels is a scale of 33, and the 256-texel draw would need 256 * 33 =
    // 8448. The buffer is much smaller than the size given, so the refusal has to come before any
    // pixel is read.
    g.images[1] = {wide.data(), 16 * 33, 1, 16 * 33 * 4, nullptr};
    g.parts[0].key = 1;
    g.pending = {2};
    const GpuHdTexelRect page_wide{0, 0, 255, 15};
    // The right part now runs from 16 to 255, so the two parts span the whole draw and width is
    // the only obstacle.
    g.parts[1].covered_width = 240;
    EXPECT_EQ(gpu_hd_textures_acquire_draw(page(2), 0, 480, &page_wide, 0, 0, &img), 0);
    EXPECT_EQ(img.owner, nullptr);
}

} // namespace
