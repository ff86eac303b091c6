// Disc path resolution over folder layouts: which file is mounted, which
// holds the data track, the three flags and the one sentence for the user.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cdrom/disc_resolve.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using QuorvalenV4::resolve_disc_path;

// Checks which file resolve_disc_path chooses to mount when a cue sheet and its images lie in one
// folder in various states. A Layout lists the files to create, the name asked for and the
// expected record; build creates the files in the test's temporary folder, and the parameterized
// test resolves the name and compares the fields. Two plain tests cover input that needs no
// folder: an empty path, a relative path and a path that begins with two slashes.
enum class Make { Cue, Image, Dir, Fifo };

// One thing to create in the folder. The text is written for a Cue alone; the other kinds ignore
// it.
struct Entry {
    const char *name;
    Make make;
    const char *text = "";  // the sheet of a Cue
};

struct Layout {
    const char *name;
    std::vector<Entry> entries;
    const char *request;
    const char *mount;  // file name in the folder; "" = the request
    // Here too an empty string stands for the requested path. It differs from mount when a cue is
    // mounted: the sheet is mounted while the data comes from its bin.
    const char *data;
    // promoted means that an image was asked for and its cue is mounted instead, so a cue asked
    // for by name sets mounts_cue alone. fell_back is the opposite move, from a cue to an image.
    bool mounts_cue, promoted, fell_back;
    const char *message;
};

// GoogleTest finds this overload by argument lookup and prints the layout's name in place of a
// dump of its bytes.
void PrintTo(const Layout &l, std::ostream *os) { *os << l.name; }

// Returns void because ASSERT_EQ needs that. A failed mkfifo leaves this function, but the calling
// test carries on.
void build(const fs::path &dir, const std::vector<Entry> &entries) {
    for (const Entry &e : entries) {
        const fs::path p = dir / e.name;
        switch (e.make) {
        case Make::Cue: std::ofstream(p) << e.text; break;
        // 4704 bytes are two raw sectors of 2352. The content is one repeated byte, with no file
        // system or CHD header, so these layouts are decided by names, file types and sheets.
        case Make::Image: std::ofstream(p, std::ios::binary) << std::string(4704, '\x5a'); break;
        case Make::Dir: fs::create_directories(p); break;
        case Make::Fifo: ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p; break;
        }
    }
}

// Both files are BINARY, and the second track is audio that a lone game.bin would lack. That is
// why promotion to this sheet comes with a message, while the one-track sheet is promoted
// silently.
constexpr const char *kTwoTracks = "FILE \"game.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
                                   "FILE \"game_2.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n";
constexpr const char *kOneTrack = "FILE \"game.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n";
// Names a file that no layout creates. It serves as a broken sheet when requested, and as a sheet
// that does not own the image when it merely lies beside one.
constexpr const char *kMissing = "FILE \"Lost Disc.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n";
// here.bin stands between two absent files. If it exists, it becomes the fallback although the
// first FILE is missing; if not, the message must list all three names in sheet order.
constexpr const char *kTwoMissing = "FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
                                    "FILE \"here.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n"
                                    "FILE \"b.bin\" BINARY\n TRACK 03 AUDIO\n  INDEX 01 00:00:00\n";
// The WAVE file comes first, so the fallback has to look past the first FILE to reach game.bin.
constexpr const char *kWithWave = "FILE \"game_2.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                                  "FILE \"game.bin\" BINARY\n TRACK 02 MODE2/2352\n  INDEX 01 00:00:00\n";
constexpr const char *kWaveOnly = "FILE \"game.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n";
constexpr const char *kNoFile = "REM nothing here\n";

// The names become test name suffixes, so they must be unique and use letters, digits and
// underscores. In the stem case a.cue also owns game.bin and sorts first, yet game.cue must win.
// Directories and FIFOs with fitting names must be passed over, both as sheets and as images.
const Layout kLayouts[] = {
    {"image_promoted_to_its_multi_track_cue",
     {{"game.cue", Make::Cue, kTwoTracks}, {"game.bin", Make::Image}, {"game_2.bin", Make::Image}},
     "game.bin", "game.cue", "game.bin", true, true, false,
     "Mounting \"game.cue\" instead of \"game.bin\" so the disc's 2 tracks (including CD audio) are available."},
    {"one_track_owner_promotes_silently",
     {{"game.cue", Make::Cue, kOneTrack}, {"game.bin", Make::Image}},
     "game.bin", "game.cue", "game.bin", true, true, false, ""},
    {"owner_of_the_image_stem_wins_over_another_owner",
     {{"a.cue", Make::Cue, kOneTrack}, {"game.cue", Make::Cue, kOneTrack}, {"game.bin", Make::Image},
      {"z.cue", Make::Cue, kOneTrack}},
     "game.bin", "game.cue", "game.bin", true, true, false, ""},
    {"owner_of_another_stem_is_found_by_listing",
     {{"Disc One.cue", Make::Cue, kOneTrack}, {"game.bin", Make::Image}, {"other.cue", Make::Cue, kMissing}},
     "game.bin", "Disc One.cue", "game.bin", true, true, false, ""},
    {"extension_case_is_ignored",
     {{"GAME.CUE", Make::Cue, kOneTrack}, {"game.bin", Make::Image}},
     "GAME.CUE", "", "game.bin", true, false, false, ""},
    {"image_without_owner_is_mounted_unchanged",
     {{"game.iso", Make::Image}, {"other.cue", Make::Cue, kMissing}},
     "game.iso", "", "", false, false, false, ""},
    {"cue_named_directory_and_fifo_are_not_owners",
     {{"game.cue", Make::Dir}, {"pipe.cue", Make::Fifo}, {"game.Bin", Make::Image}},
     "game.Bin", "", "", false, false, false, ""},
    {"unusable_cue_falls_back_to_its_present_binary",
     {{"game.cue", Make::Cue, kWithWave}, {"game.bin", Make::Image}},
     "game.cue", "game.bin", "game.bin", false, false, true,
     "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"game.bin\". "
     "CD audio tracks described by the cue will not be available."},
    {"cue_with_missing_file_falls_back_to_a_sibling_image",
     {{"game.cue", Make::Cue, kMissing}, {"game.img", Make::Image}},
     "game.cue", "game.img", "game.img", false, false, true,
     "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"game.img\". "
     "CD audio tracks described by the cue will not be available."},
    {"unreadable_cue_falls_back_to_an_image_of_its_stem",
     {{"game.cue", Make::Fifo}, {"game.car", Make::Image}},
     "game.cue", "game.car", "game.car", false, false, true,
     "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"game.car\". "
     "CD audio tracks described by the cue will not be available."},
    {"directory_and_fifo_named_like_images_are_skipped",
     {{"game.cue", Make::Cue, kMissing}, {"game.bin", Make::Dir}, {"game.iso", Make::Fifo},
      {"game.IMG", Make::Dir}},
     "game.cue", "", "", false, false, false,
     "The cue sheet \"game.cue\" references files that are not next to it: \"Lost Disc.bin\"."},
    {"missing_files_listed_in_sheet_order",
     {{"set.cue", Make::Cue, kTwoMissing}, {"here.bin", Make::Image}},
     "set.cue", "here.bin", "here.bin", false, false, true,
     "The cue sheet \"set.cue\" does not resolve to a usable BINARY payload; falling back to \"here.bin\". "
     "CD audio tracks described by the cue will not be available."},
    {"all_files_missing_named_as_written",
     {{"set.cue", Make::Cue, kTwoMissing}},
     "set.cue", "", "", false, false, false,
     "The cue sheet \"set.cue\" references files that are not next to it: \"a.bin\", \"here.bin\", \"b.bin\"."},
    {"missing_cue_without_sibling",
     {},
     "gone.cue", "", "", false, false, false, "The cue sheet \"gone.cue\" could not be read."},
    {"non_binary_payload",
     {{"game.cue", Make::Cue, kWaveOnly}},
     "game.cue", "", "", false, false, false,
     "The cue sheet \"game.cue\" references a non-BINARY track payload (WAVE/MP3), which has no fixed sector "
     "geometry and cannot be mounted."},
    {"sheet_without_file",
     {{"game.cue", Make::Cue, kNoFile}},
     "game.cue", "", "", false, false, false, "The cue sheet \"game.cue\" names no FILE."},
    {"chd_mounted_unchanged_beside_a_cue",
     {{"game.chd", Make::Image}, {"game.cue", Make::Cue, kOneTrack}, {"game.bin", Make::Image}},
     "game.chd", "", "", false, false, false, ""},
    {"other_extension_unchanged",
     {{"game.cue", Make::Cue, kOneTrack}, {"game.bin", Make::Image}, {"game", Make::Image}},
     "game", "", "", false, false, false, ""},
};

class DiscResolveLayout : public qvtest::TempDirTest, public ::testing::WithParamInterface<Layout> {};

// The folder must be built before the call, since the answer depends on what is there. For
// game.bin with a two-track sheet, the record should have game.cue as mount path, game.bin as data
// path, and both cue flags set.
TEST_P(DiscResolveLayout, MountsWhatThePolicySays) {
    const Layout &l = GetParam();
    build(tmp.path(), l.entries);
    const fs::path requested = tmp.file(l.request);
    const auto r = resolve_disc_path(requested);
    EXPECT_EQ(r.requested, requested);
    // Dereferencing the string tests its first character, so an empty name selects the requested
    // path instead of the folder itself.
    EXPECT_EQ(r.mount_path, *l.mount ? tmp.file(l.mount) : requested);
    EXPECT_EQ(r.data_path, *l.data ? tmp.file(l.data) : requested);
    EXPECT_EQ(r.mounts_cue, l.mounts_cue);
    EXPECT_EQ(r.promoted_to_cue, l.promoted);
    EXPECT_EQ(r.fell_back_to_image, l.fell_back);
    EXPECT_EQ(r.message, l.message);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DiscResolveLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto &info) { return std::string(info.param.name); });

// An empty path must not be joined to the current directory, which would turn no disc at all into
// a folder. It gives no message either, so it does not count as an error.
TEST(DiscResolve, EmptyInputGivesAnEmptyRecord) {
    const auto r = resolve_disc_path({});
    EXPECT_TRUE(r.requested.empty());
    EXPECT_TRUE(r.mount_path.empty());
    EXPECT_TRUE(r.data_path.empty());
    EXPECT_FALSE(r.mounts_cue || r.promoted_to_cue || r.fell_back_to_image);
    EXPECT_TRUE(r.message.empty());
}

TEST(DiscResolve, RelativePathsBecomeAbsoluteAndShareStylePathsStay) {
    // Nothing has to exist at this path, because the check concerns only how the request is made
    // absolute.
    const auto rel = resolve_disc_path("some/disc.chd");
    EXPECT_EQ(rel.requested, fs::current_path() / "some/disc.chd");
    const auto share = resolve_disc_path("//server/share/disc.iso");
    EXPECT_EQ(share.requested, fs::path("//server/share/disc.iso"));
    EXPECT_EQ(share.mount_path, share.requested);
}

} // namespace
