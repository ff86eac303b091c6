// Texture-pack install validation on folder trees: finding the one pack
// for a game, refusing what cannot be installed with one line each, and
// closing the pack it opened on every path. A small stand-in plays the
// config.yaml texture pack: it names replacements "<tag>-<W>x<H>.<ext>"
// and decodes with stb.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>

#include <stb_image.h>

#include "hd_pack_fixture.h"
#include "hdtex/duck_texture_pack.h"
#include "hdtex/gpu_hd_textures.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using qvtest::TempDir;

namespace {

// The handle behind the opaque DuckTexturePack pointer: fake_create casts a FakePack to that type,
// and fake_destroy and fake_info cast it back. The pointer means nothing to code that expects a
// real pack.
struct FakePack {
    size_t replacements;
};
// Packs created and not yet destroyed. A refused fake_create leaves it alone, so a nonzero count
// at the end of a test means an unbalanced create and destroy.
int s_live = 0;
// Added to or reported in what fake_info returns, so a test can make the pack disagree with its
// files without changing the files.
size_t s_ambiguous = 0, s_extra = 0;
// fake_info hands out a pointer into this string, so change it between checks and not while a
// returned info is in use.
std::string s_warning;

// Matches the whole name, not a part of it: "a-32x32.png" gives 32 and 32, while "picture.webp"
// has no size part and fails. The outputs are written on a match alone.
bool fake_name(const char *name, uint32_t *w, uint32_t *h) {
    static const std::regex re("[A-Za-z0-9]+-([0-9]+)x([0-9]+)\\.[A-Za-z]+");
    std::cmatch m;
    if (!std::regex_match(name, m, re)) return false;
    *w = static_cast<uint32_t>(std::stoul(m[1])), *h = static_cast<uint32_t>(std::stoul(m[2]));
    return true;
}

// On failure the reason goes to msg, and *out and s_live stay as they were, so the caller has
// nothing to destroy.
int fake_create(const char *root, DuckTexturePack **out, char *msg, size_t size) {
    const fs::path dir = fs::path(root) / "replacements";
    if (!fs::is_directory(dir)) {
        std::snprintf(msg, size, "no replacements folder in %s", root);
        return 0;
    }
    // A set of bare filenames, so the same name in two subfolders counts once and the total can be
    // lower than the number of files.
    std::set<std::string> names;
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        uint32_t w, h;
        // is_regular_file follows symlinks, so a link to an image is counted here like the image
        // itself.
        if (e.is_regular_file() && fake_name(e.path().filename().c_str(), &w, &h))
            names.insert(e.path().filename().string());
    }
    *out = reinterpret_cast<DuckTexturePack *>(new FakePack{names.size()});
    s_live++;
    return 1;
}
// The cast back matters: delete must see the type that new made. The count drops even for a null
// pointer, which would leave s_live negative and fail TearDown.
void fake_destroy(DuckTexturePack *p) {
    delete reinterpret_cast<FakePack *>(p);
    s_live--;
}
void fake_info(const DuckTexturePack *p, DuckTexturePackInfo *info) {
    *info = DuckTexturePackInfo{};
    // With s_extra at 1, the two files of pack_at are reported as 3 replacements.
    info->replacements = reinterpret_cast<const FakePack *>(p)->replacements + s_extra;
    info->ambiguous = s_ambiguous;
    info->text = s_warning.c_str();
}
int fake_parse(const char *name, uint32_t *w, uint32_t *h) { return fake_name(name, w, h) ? 1 : 0; }
// Reads the size from the image header and decodes no pixels. Bytes that stb does not recognise
// give 0 with the reason in msg, which ends up in the refusal line after the filename.
int fake_decode(const uint8_t *bytes, size_t size, uint64_t, uint32_t *w, uint32_t *h, char *msg, size_t msg_size) {
    int iw = 0, ih = 0, ch = 0;
    if (!stbi_info_from_memory(bytes, static_cast<int>(size), &iw, &ih, &ch)) {
        std::snprintf(msg, msg_size, "not an image");
        return 0;
    }
    *w = static_cast<uint32_t>(iw), *h = static_cast<uint32_t>(ih);
    return 1;
}
// The session calls stay the built-in ones: validation needs none of them.
DuckTexturePackOps fake_ops() {
    // Starts from a copy of the built-in table so that the entries not replaced below stay filled.
    // Create and destroy are replaced together because a FakePack has to be freed as one.
    DuckTexturePackOps o = *duck_texture_pack_builtin_ops();
    o.create = fake_create, o.destroy = fake_destroy, o.get_info = fake_info;
    o.parse_name = fake_parse, o.image_decode = fake_decode;
    return o;
}
// Lives at namespace scope because SetUp passes its address, which has to stay valid while the
// tests run.
const DuckTexturePackOps kFake = fake_ops();

// The tests spell this target in several ways in folder names and game_ids (abcd_01234, ABCD01234,
// abcd01234), and those are expected to match it.
const std::string kTarget = "ABCD-01234";
// The 2 is the number of images pack_at writes; a tree with another count needs another line.
const std::string kInstalled2 = "Installed - 2 validated images; target ABCD-01234. Asset coverage depends on the pack.";
const std::string kNoTarget = "Not installed - Incompatible or unidentified pack: no target for ABCD-01234. Select a "
                              "matching game-ID folder or a pack declaring game_ids in texture-pack.toml.";

// w and h are the pixels of the PNG and are independent of the size in the name, which lets a test
// write an image at a wrong scale.
void image(const fs::path &pack, const std::string &name, int w, int h) {
    hdtest::put(pack / "replacements" / name, hdtest::png_rgba(w, h, 3));
}
// A pack of two 32x32 replacements at 4x.
void pack_at(const fs::path &pack) {
    // The scale is the image size over the size in the name: 128/32 is 4 here, and 64/16 and 32/8
    // are both 4 for the next one, whose upper-case extension must be accepted too.
    image(pack, "a-32x32.png", 128, 128);
    image(pack, "b-16x8.PNG", 64, 32);
}

class InstallCheck : public testing::Test {
  protected:
    void SetUp() override {
        duck_texture_pack_set_ops(&kFake);
        // These are file-wide variables that outlive a fixture, so values left by one test would
        // otherwise leak into the next.
        s_live = 0, s_ambiguous = 0, s_extra = 0;
        s_warning.clear();
    }
    void TearDown() override {
        EXPECT_EQ(s_live, 0) << "the opened pack is destroyed on every path";
        duck_texture_pack_set_ops(nullptr);
    }
    // Runs one validation and keeps its path and line in out_path and message. The buffer is
    // filled with 'x' so that an empty out_path shows the call wrote the terminator itself.
    int check(const fs::path &folder, const std::string &target = kTarget, size_t path_size = 4096) {
        std::vector<char> path(path_size + 1, 'x');
        char msg[1024];
        const int rc = gpu_hd_textures_validate_install(folder.c_str(), target.c_str(), path.data(), path_size, msg,
                                                        sizeof msg);
        // With a size of 0 the call has no room for even a terminator, so the buffer is not read
        // as a string.
        out_path = path_size ? path.data() : "";
        message = msg;
        return rc;
    }
    fs::path root() const { return tmp.path(); }
    TempDir tmp;
    std::string out_path, message;
};

TEST_F(InstallCheck, FindsTheOnePackForTheGame) {
    struct Row {
        const char *name;
        std::function<fs::path(const fs::path &)> tree; // returns the folder picked
        fs::path pack;                                  // relative to the root
    } rows[] = {
        {"the pack folder itself",
         [](const fs::path &r) { pack_at(r / "p"), hdtest::put_text(r / "p/texture-pack.toml", "game_ids = [\"abcd01234\"]"); return r / "p"; },
         "p"},
        {"its replacements folder",
         [](const fs::path &r) { pack_at(r / "ABCD-01234"); return r / "ABCD-01234/replacements/"; }, "ABCD-01234"},
        {"a folder named for the game below the pick",
         [](const fs::path &r) { pack_at(r / "games/abcd_01234"); return r; }, "games/abcd_01234"},
        {"one of two packs picked by itself",
         [](const fs::path &r) { pack_at(r / "x/abcd01234"), pack_at(r / "y/ABCD-01234"); return r / "y/ABCD-01234"; },
         "y/ABCD-01234"},
        {"four levels down",
         [](const fs::path &r) { pack_at(r / "a/b/c/ABCD01234"); return r; }, "a/b/c/ABCD01234"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh folder for each row: a pack left by an earlier row could turn a single match
        // into several.
        TempDir t;
        const fs::path picked = row.tree(t.path());
        EXPECT_EQ(check(picked), 1) << message;
        EXPECT_EQ(message, kInstalled2);
        // The result is the pack's own folder, absolute and normalised, even when the pick was its
        // replacements folder with a trailing slash.
        EXPECT_EQ(out_path, (fs::absolute(t.path()) / row.pack).lexically_normal().string());
    }
}

TEST_F(InstallCheck, EachRefusalHasItsLine) {
    struct Row {
        const char *name;
        std::function<fs::path(const fs::path &)> tree;
        std::string message;
        size_t path_size = 4096;
    } rows[] = {
        {"no folder given", [](const fs::path &) { return fs::path(); }, "No texture pack installed"},
        {"a missing folder", [](const fs::path &r) { return r / "gone"; },
         "No texture pack installed - selected folder is missing."},
        {"a path that is not UTF-8", [](const fs::path &r) { return r / "bad\xff"; },
         "Not installed - the folder's path is not UTF-8 (byte "},
        {"game_ids lacking the target",
         [](const fs::path &r) { pack_at(r / "ABCD-01234"), hdtest::put_text(r / "ABCD-01234/texture-pack.toml", "game_ids = [\"ZZZZ-1\"]"); return r; },
         kNoTarget},
        {"two packs", [](const fs::path &r) { pack_at(r / "x/abcd01234"), pack_at(r / "y/ABCD-01234"); return r; },
         "Not installed - Several compatible packs found; select the desired pack folder."},
        {"five levels deep", [](const fs::path &r) { pack_at(r / "a/b/c/d/ABCD01234"); return r; }, kNoTarget},
        {"under a dumps folder", [](const fs::path &r) { pack_at(r / "dumps/ABCD01234"); return r; }, kNoTarget},
        {"a 128x96 image for 32x32",
         [](const fs::path &r) { image(r / "ABCD-01234", "a-32x32.png", 128, 96); return r / "ABCD-01234"; },
         "Not installed - Replacement image has an incompatible scale: a-32x32.png"},
        {"a 100x100 image for 32x32",
         [](const fs::path &r) { image(r / "ABCD-01234", "a-32x32.png", 100, 100); return r / "ABCD-01234"; },
         "Not installed - Replacement image has an incompatible scale: a-32x32.png"},
        {"a name the pack cannot parse",
         [](const fs::path &r) { image(r / "ABCD-01234", "picture.webp", 8, 8); return r / "ABCD-01234"; },
         "Not installed - Invalid replacement filename: picture.webp"},
        {"an image that does not decode",
         [](const fs::path &r) { hdtest::put_text(r / "ABCD-01234/replacements/a-8x8.jpg", "not a jpeg"); return r / "ABCD-01234"; },
         "Not installed - Invalid image a-8x8.jpg: not an image"},
        {"an empty image file",
         [](const fs::path &r) { hdtest::put_text(r / "ABCD-01234/replacements/a-8x8.png", ""); return r / "ABCD-01234"; },
         "Not installed - Replacement image exceeds installer limits."},
        {"a symlink among the replacements",
         [](const fs::path &r) {
             // The link points to a valid image and its name and scale fit as well, so being a
             // link is the one thing left to refuse.
             pack_at(r / "ABCD-01234");
             fs::create_symlink(r / "ABCD-01234/replacements/a-32x32.png", r / "ABCD-01234/replacements/c-32x32.png");
             return r / "ABCD-01234";
         },
         "Not installed - Linked replacement files are not supported."},
        {"only text files",
         [](const fs::path &r) { hdtest::put_text(r / "ABCD-01234/replacements/readme.txt", "hi"); return r / "ABCD-01234"; },
         "No texture pack installed"},
        {"4097 entries without a pack",
         [](const fs::path &r) {
             // Spreads empty files over d0 to d4: i / 1000 is 0 for the first thousand and 4 for
             // 4000 to 4096.
             for (int i = 0; i < 4097; i++) hdtest::put_text(r / ("d" + std::to_string(i / 1000)) / std::to_string(i), "");
             return r;
         },
         "Not installed - Folder scan limit reached; select the pack folder itself."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TempDir t;
        const fs::path picked = row.tree(t.path());
        EXPECT_EQ(check(picked, kTarget, row.path_size), 0);
        EXPECT_EQ(message.substr(0, row.message.size()), row.message) << message;
        // A row whose text ends in a space gives just the start of the line, as with the byte
        // position after "(byte "; the other rows must match to the end.
        if (row.message.back() != ' ') {
            EXPECT_EQ(message, row.message);
        }
        EXPECT_EQ(out_path, "");
    }
}

TEST_F(InstallCheck, ThePathMustFitWithItsTerminator) {
    pack_at(root() / "ABCD-01234");
    // The length excludes the terminator, so a buffer of abs.size() is one byte short and
    // abs.size() + 1 is the smallest that fits.
    const std::string abs = (fs::absolute(root()) / "ABCD-01234").lexically_normal().string();
    EXPECT_EQ(check(root() / "ABCD-01234", kTarget, abs.size()), 0);
    EXPECT_EQ(message, "Not installed - Selected path is too long.");
    EXPECT_EQ(out_path, "");
    EXPECT_EQ(check(root() / "ABCD-01234", kTarget, abs.size() + 1), 1) << message;
    EXPECT_EQ(out_path, abs);
    // "Not installed -" is 15 characters, which with the terminator fills the 16 bytes. The call
    // also gets a null path of size 0 and must still report its line.
    char msg[16];
    EXPECT_EQ(gpu_hd_textures_validate_install((root() / "ABCD-01234").c_str(), kTarget.c_str(), nullptr, 0, msg,
                                               sizeof msg),
              0);
    EXPECT_STREQ(msg, "Not installed -") << "the line is cut to the buffer";
}

TEST_F(InstallCheck, ThePackMustAgreeWithItsFiles) {
    pack_at(root() / "ABCD-01234");
    const fs::path pack = root() / "ABCD-01234";
    // While s_warning is empty the refusal uses its general wording; once the pack supplies a
    // text, that text takes its place.
    s_ambiguous = 1;
    EXPECT_EQ(check(pack), 0);
    EXPECT_EQ(message, "Not installed - Ambiguous replacement names.");
    s_warning = "2 names map to one texture";
    EXPECT_EQ(check(pack), 0);
    EXPECT_EQ(message, "Not installed - 2 names map to one texture");
    // The ambiguity is cleared first so that the count mismatch, 3 reported against 2 images, is
    // what gets refused.
    s_ambiguous = 0, s_warning.clear(), s_extra = 1;
    EXPECT_EQ(check(pack), 0);
    EXPECT_EQ(message, "Not installed - Incomplete or aliased pack: replacement/image counts differ.");
    s_extra = 0;
    // The folder name still matches the target, so this shows that a texture-pack.toml without
    // game_ids is refused and not ignored.
    hdtest::put_text(pack / "texture-pack.toml", "title = \"no ids\"\n");
    EXPECT_EQ(check(pack), 0);
    // rfind with position 0 tests for a prefix: the line must open with the path of the toml file,
    // and the wording after it is left free.
    EXPECT_EQ(message.rfind("Not installed - " + (pack / "texture-pack.toml").string() + ": ", 0), 0u) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
    // The pack module's own calls hold its names to the replacement-name
    // grammar, which these test names do not follow.
    fs::remove(pack / "texture-pack.toml");
    duck_texture_pack_set_ops(nullptr);
    EXPECT_EQ(check(pack), 0);
    EXPECT_EQ(message.rfind("Not installed - Invalid replacement filename: ", 0), 0u) << message;
}

} // namespace
