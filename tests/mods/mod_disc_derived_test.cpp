// Derived discs and stock-disc measurement: a VCDIFF made by xdelta3 in the
// test turns an ISO volume into a patched one that the commit builds,
// checks, caches and mounts; decoders that fail, hang or record their
// arguments stand in through QUORVALEN_XDELTA3. Also the commit's check of
// disc-write guards against the stock disc, stock range digests and cue
// source lookup.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cdrom/checksum.h"
#include "cdrom/iso_disc.h"
#include "mod_runtime_fixture.h"
#include "mods/mod_disc.h"

namespace {

using namespace modrttest;
namespace cd = qvtest::cd;

// Reads the whole file into memory and hashes it in one call. The text buffer holds 64 hex digits
// and the terminating zero.
std::string file_sha256(const fs::path &p) {
    const std::vector<uint8_t> b = qvtest::read_file(p);
    uint8_t d[32];
    char hex[65];
    psx_sha256_compute(b.data(), b.size(), d);
    psx_sha256_hex(d, hex);
    return hex;
}

// Two lower-case digits per byte, high half first, so 0x1f gives "1f". That is the form the
// manifests use for expected and replacement bytes.
std::string hex_of(const std::vector<uint8_t> &b) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t v : b) out += {digits[v >> 4], digits[v & 15]};
    return out;
}

// Sets an environment variable for one scope.
struct EnvScope {
    // Keeps the name as a bare pointer, so it has to outlive the scope; the callers pass literals.
    // The value is copied by setenv, so a temporary string is fine there.
    EnvScope(const char *name, const std::string &value) : name_(name) { ::setenv(name, value.c_str(), 1); }
    // The variable is removed, not set back to an earlier value. Once the scope ends, a commit
    // looks for the decoder in its usual place again.
    ~EnvScope() { ::unsetenv(name_); }
    const char *name_;
};

// Each test starts with a stock volume, a patched copy and a package whose patch leads from one to
// the other, all built by make_discs. commit() then runs the real code, and the helpers look at
// what it left in the cache.
class ModDiscDerived : public ModRuntimeTest {
protected:
    // The stock volume (FILE.BIN among others) in folder, the patched one
    // beside it, and the package whose VCDIFF turns one into the other.
    void SetUp() override { make_discs(tmp.path()); }
    // Builds all the test data and fills the members below. Folder and file name are parameters so
    // that a derived fixture can place the same stock disc under a difficult path. The steps
    // depend on each other: the patch has to exist before it is hashed, and the manifest needs the
    // output's size and digest.
    void make_discs(const fs::path &folder, const std::string &stock_name = "stock.iso") {
        content.resize(6000);
        // A pattern in which neighbouring bytes differ, so data read from the wrong offset does
        // not match by accident.
        for (size_t i = 0; i < content.size(); i++) content[i] = uint8_t(i * 5 + 3);
        const fs::path files = tmp.file("files");
        fs::create_directories(files);
        tmp.write("files/FILE.BIN", content);
        tmp.write("files/OTHER.TXT", std::vector<uint8_t>(100, 'o'));
        fs::create_directories(folder);
        stock = folder / stock_name;
        stock_bytes = cd::make_iso(files, "QV STOCK", stock);
        // The file's position is looked up in the finished volume and not assumed, because the
        // tool that builds the ISO decides where the file lands.
        PS1::ISOReader reader;
        ASSERT_TRUE(reader.Open(stock.string()));
        PS1::ISOFileEntry entry;
        ASSERT_TRUE(reader.FindFile("FILE.BIN", entry));
        file_lba = entry.lba;
        std::vector<uint8_t> patched = stock_bytes;
        // Overwrites 16 bytes at offset 100 of the file, inside its first sector. The new bytes
        // all differ from the old ones: byte 100 was 0xF7 and becomes 0xF0. The ull suffix makes
        // the offset a 64-bit product.
        for (size_t i = 0; i < 16; i++) patched[file_lba * 2048ull + 100 + i] = uint8_t(0xF0 + i);
        patched_content = content;
        // The same edit on the plain file content, so a test can compare it with FILE.BIN as read
        // from the derived disc.
        for (size_t i = 0; i < 16; i++) patched_content[100 + i] = uint8_t(0xF0 + i);
        const fs::path patched_iso = tmp.write("patched.iso", patched);
        const fs::path dir = package_dir("derived");
        fs::create_directories(dir);
        // Encodes with the stock image as the source (-s), the patched image as the target and the
        // VCDIFF as the output; -f lets it replace an existing file.
        ASSERT_EQ(cd::run_program({"xdelta3", "-e", "-f", "-s", stock.string(), patched_iso.string(),
                                   (dir / "disc.vcdiff").string()}),
                  0);
        // The edit is made in place, so the derived disc is exactly as long as the stock one. Size
        // and digest have to be set before derived_package, which writes both into the manifest.
        output_size = patched.size();
        output_sha = file_sha256(patched_iso);
        derived_package("disc.vcdiff", file_sha256(dir / "disc.vcdiff"));
        // The package is enabled by writing the state file directly, since its manifest has no
        // feature that could be selected.
        write_text(root() / "state.toml", "format_version = 2\n\n[[package]]\nid = \"derived\"\nenabled = true\n");
        // Taken before any commit runs, so a test can show afterwards that the stock image was
        // left alone.
        stock_sha = file_sha256(stock);
    }
    // The package naming patch (in its folder) with the digest sha.
    void derived_package(const std::string &patch, const std::string &sha) {
        package("derived", "format_version = 11\nid = \"derived\"\nversion = \"1.0.0\"\nname = \"Derived\"\n\n"
                           "[[target]]\ngame_id = \"" + std::string(kGame) + "\"\n\n[[derived_disc]]\npatch = \"" +
                               patch + "\"\npatch_sha256 = \"" + sha + "\"\noutput_size = " +
                               std::to_string(output_size) + "\noutput_sha256 = \"" + output_sha + "\"\n");
    }
    // Runs init before the commit each time, so a manifest rewritten between two calls is picked
    // up. Both steps report through the same error string.
    bool commit(std::string &error) {
        if (!init(stock, kGame, &error)) return false;
        return mod_runtime_commit(stock, &error, true);
    }
    // The file name comes from the fingerprint of the last resolved plan, so this gives the right
    // path after a commit has resolved one, not before.
    fs::path cached() const { return root() / "cache" / (mods().last_resolved.fingerprint + ".bin"); }
    // Construction files left in the cache.
    size_t leftovers() const {
        // The error_code overload makes a cache folder that was never created count as zero
        // leftovers instead of throwing.
        size_t n = 0;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(root() / "cache", ec))
            if (e.path().filename().string().find(".tmp.") != std::string::npos) n++;
        return n;
    }
    // Writes an executable shell script outside the mods folder, where a decoder would be refused.
    // In the script "$5" is the stock image and "$7" the file to write, following the argument
    // order that the awkward-paths test pins down.
    fs::path fake_decoder(const std::string &name, const std::string &body) {
        const fs::path p = tmp.file(name);
        write_text(p, "#!/bin/sh\n" + body);
        ::chmod(p.c_str(), 0755);
        return p;
    }

    // Set by make_discs: content is FILE.BIN as on the stock disc and patched_content the same
    // file after the edit, while output_sha and output_size describe the whole patched image.
    fs::path stock;
    std::vector<uint8_t> stock_bytes, content, patched_content;
    uint32_t file_lba = 0;
    std::string stock_sha, output_sha;
    uint64_t output_size = 0;
};

// Goes through the life of one cache entry: built, used again without a decoder, cut short,
// refused twice for want of an acceptable decoder, and finally built anew with the installed one.
TEST_F(ModDiscDerived, TheCommitBuildsMountsAndCachesTheDerivedDisc) {
    std::string error;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(commit(error)) << error;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("quorvalen: building derived disc for derived...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("quorvalen: cached derived disc " + cached().string() + "\n"), std::string::npos) << out;
    EXPECT_EQ(mod_runtime_effective_disc_path(), cached());
    EXPECT_EQ(leftovers(), 0u);
    // Opened with a separate reader first, to show that the cached file is a readable volume by
    // itself and not just bytes with the right digest.
    PS1::ISOReader derived;
    ASSERT_TRUE(derived.Open(cached().string())) << derived.GetLastError();
    std::vector<uint8_t> got(content.size());
    uint32_t size = 0;
    // Reads through the call that mods use, which has to go to the effective disc and so return
    // the patched bytes.
    ASSERT_EQ(psx_mod_read_disc_file("FILE.BIN", got.data(), uint32_t(got.size()), &size), 1);
    EXPECT_EQ(got, patched_content) << "the effective disc is the derived one";
    EXPECT_EQ(file_sha256(stock), stock_sha) << "the stock image is unchanged";

    // The cache is used without a decoder; a cache entry of the wrong size
    // is rebuilt, and without a decoder the message names where it looked.
    {
        // With a decoder path that does not exist, a successful commit proves that the cached disc
        // was taken as it was.
        EnvScope none("QUORVALEN_XDELTA3", "/nonexistent/xdelta3");
        ASSERT_TRUE(commit(error)) << error;
        EXPECT_EQ(mod_runtime_effective_disc_path(), cached());
        // 4096 bytes is shorter than the volume, so the entry no longer counts. The
        // missing-decoder message then shows that the commit went on to rebuild it.
        fs::resize_file(cached(), 4096);
        EXPECT_FALSE(commit(error));
        EXPECT_EQ(error, "this mod needs the trusted xdelta3 decoder, but it is missing: /nonexistent/xdelta3");
    }
    {
        // A package cannot bring the decoder along.
        fs::copy_file("/usr/bin/xdelta3", package_dir("derived") / "xdelta3");
        // A working decoder, but inside the package's own folder. The commit has to refuse it for
        // its location, without running it.
        EnvScope packaged("QUORVALEN_XDELTA3", (package_dir("derived") / "xdelta3").string());
        EXPECT_FALSE(commit(error));
        EXPECT_EQ(error, "the trusted xdelta3 decoder may not lie in the mods folder: " +
                             (package_dir("derived") / "xdelta3").string());
    }
    // Both overrides are gone by now, so the installed decoder is found and the shortened entry
    // replaced; the full size below confirms it.
    ASSERT_TRUE(commit(error)) << error;
    EXPECT_EQ(fs::file_size(cached()), stock_bytes.size());
    EXPECT_EQ(file_sha256(stock), stock_sha);
}

TEST_F(ModDiscDerived, ADecoderThatFailsLeavesNothingBehind) {
    // Each row gets one check further. The first fails on the exit code, the second exits cleanly
    // but writes 10 bytes, and the third writes a file of the right size, a copy of the stock
    // disc, so that the digest alone gives it away.
    const struct {
        const char *what;
        const char *body;
        std::string error;
    } cases[] = {
        {"exit 1", "exit 1\n", "trusted xdelta3 decoder failed with exit code 1"},
        {"short output", "head -c 10 /dev/zero > \"$7\"\n", "derived: derived disc has the wrong output size"},
        {"the stock image unchanged", "cp \"$5\" \"$7\"\n", "derived: derived disc checksum failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EnvScope decoder("QUORVALEN_XDELTA3", fake_decoder("fake.sh", c.body).string());
        std::string error;
        EXPECT_FALSE(commit(error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(leftovers(), 0u);
        // Asked after the commit, since the fingerprint in the path comes from it. Neither a
        // finished cache entry nor an effective disc may remain after a failure.
        EXPECT_FALSE(fs::exists(cached()));
        EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
    }
}

TEST_F(ModDiscDerived, ACanceledPreparationEndsAHungDecoder) {
    const fs::path pid_file = tmp.file("decoder.pid");
    EnvScope decoder("QUORVALEN_XDELTA3",
                     fake_decoder("hang.sh", "echo $$ > '" + pid_file.string() + "'\nexec sleep 60\n").string());
    std::string error;
    // init is called directly because this test enters through the launcher's preparation and not
    // through commit().
    ASSERT_TRUE(init(stock, kGame, &error)) << error;
    int polls = 0;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = mod_runtime_prepare_for_launcher(stock, &error, [&](float, const std::string &text) {
        // Returning false cancels. Polls count once the pid file exists, so the decoder is known
        // to be running, and the fourth such poll cancels; the first three let it go on.
        return !(text == "Building derived disc" && fs::exists(pid_file) && ++polls > 3);
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Preparation canceled.");
    // Far below the script's 60 seconds, so the preparation must have ended the decoder and not
    // waited for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    const std::vector<uint8_t> pid_text = qvtest::read_file(pid_file);
    const pid_t pid = std::stoi(std::string(pid_text.begin(), pid_text.end()));
    // Signal 0 sends nothing and just asks whether the process exists. A killed child that nobody
    // has waited for still counts as existing, so ESRCH shows it was both ended and reaped.
    EXPECT_NE(::kill(pid, 0), 0) << "the decoder is gone";
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(leftovers(), 0u);
}

// The stock disc in an awkward folder, under an awkward name.
class ModDiscAwkwardPaths : public ModDiscDerived {
protected:
    // Spaces and both kinds of quotes in the folder, and a file name that begins with a dash. The
    // decoder's command line would fall apart here if it were put together as shell text.
    void SetUp() override { make_discs(tmp.path() / "a b \"q\" 'c'", "-stock disc.iso"); }
};

TEST_F(ModDiscAwkwardPaths, PathsWithSpacesQuotesAndDashesArriveWhole) {
    const fs::path record = tmp.file("argv.txt");
    // The script writes one argument per line and then exits with 3, so a path that had been split
    // would show up as extra lines. The unusual exit code proves that this script was the one that
    // ran.
    EnvScope decoder("QUORVALEN_XDELTA3",
                     fake_decoder("rec.sh", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.string() +
                                                  "'\nexit 3\n")
                         .string());
    std::string error;
    EXPECT_FALSE(commit(error));
    EXPECT_EQ(error, "trusted xdelta3 decoder failed with exit code 3");
    const std::vector<uint8_t> b = qvtest::read_file(record);
    std::vector<std::string> args;
    std::string line;
    // An argument is added when its newline arrives, and the script's printf ends each one with a
    // newline, so no remainder is left after the loop.
    for (uint8_t c : b) {
        if (c == '\n') {
            args.push_back(line);
            line.clear();
        } else {
            line.push_back(char(c));
        }
    }
    const std::string fp = modrt::state().last_resolved.fingerprint;
    // Pins the whole command line: the stock image fifth, the patch sixth and the output seventh.
    // The output is a temporary name made of the plan's fingerprint and this process's id, not the
    // final cache name, which is why leftovers() looks for ".tmp.".
    EXPECT_EQ(args, (std::vector<std::string>{"-f", "-n", "-d", "-s", stock.string(),
                                              (package_dir("derived") / "disc.vcdiff").string(),
                                              (root() / "cache" / (fp + ".tmp." + std::to_string(::getpid())))
                                                  .string()}));
}

// The script writes 4096 bytes too many and then sleeps, so the excess has to be noticed while the
// decoder is still running. A check made after its exit would come past the 20-second limit.
TEST_F(ModDiscDerived, ADecoderWritingPastTheOutputSizeIsStopped) {
    const fs::path pid_file = tmp.file("decoder.pid");
    EnvScope decoder("QUORVALEN_XDELTA3",
                     fake_decoder("big.sh", "echo $$ > '" + pid_file.string() + "'\nhead -c " +
                                                std::to_string(output_size + 4096) +
                                                " /dev/zero > \"$7\"\nexec sleep 60\n")
                         .string());
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(commit(error));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // Put together after the commit, because the fingerprint in the name is known from then on.
    const std::string building = (root() / "cache" / (mods().last_resolved.fingerprint + ".tmp." +
                                                      std::to_string(::getpid())))
                                     .string();
    EXPECT_EQ(error, "trusted xdelta3 decoder wrote more than the derived disc's " + std::to_string(output_size) +
                         " bytes: " + building);
    const std::vector<uint8_t> pid_text = qvtest::read_file(pid_file);
    const pid_t pid = std::stoi(std::string(pid_text.begin(), pid_text.end()));
    EXPECT_NE(::kill(pid, 0), 0) << "the decoder is gone";
    EXPECT_EQ(leftovers(), 0u);
    EXPECT_FALSE(fs::exists(cached()));
}

TEST_F(ModDiscDerived, APatchChangedSinceItsManifestFailsItsChecksum) {
    const fs::path dir = package_dir("derived");
    // One extra byte is enough to change the digest, while the manifest keeps the old one. The
    // stream is a temporary, so the byte is written and the file closed before the commit reads
    // it.
    std::ofstream(dir / "disc.vcdiff", std::ios::app) << "x";
    std::string error;
    EXPECT_FALSE(commit(error));
    EXPECT_EQ(error, "derived: derived-disc patch checksum failed");
}

TEST_F(ModDiscDerived, APatchLinkedToAFileOutsideItsPackageIsRefused) {
    const fs::path dir = package_dir("derived");
    const fs::path outside = tmp.file("outside.vcdiff");
    fs::copy_file(dir / "disc.vcdiff", outside);
    fs::remove(dir / "disc.vcdiff");
    fs::create_symlink(outside, dir / "disc.vcdiff");
    std::string error;
    // The catalogue ignores the package while the link is there; a link
    // put in after it read the package is refused by the commit.
    testing::internal::CaptureStderr();
    // init itself succeeds: a package with a bad path is left out and reported on standard error
    // instead of failing the whole catalogue.
    ASSERT_TRUE(init(stock, kGame, &error)) << error;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("derived_disc patch path is unsafe"), std::string::npos) << log;
    // The link is removed first, as copy_file would otherwise find the name taken. The second init
    // then sees an ordinary file and accepts the package.
    fs::remove(dir / "disc.vcdiff");
    fs::copy_file(outside, dir / "disc.vcdiff");
    ASSERT_TRUE(init(stock, kGame, &error)) << error;
    fs::remove(dir / "disc.vcdiff");
    fs::create_symlink(outside, dir / "disc.vcdiff");
    // Calls the runtime directly and not commit(), whose init would read the catalogue again and
    // drop the package before the commit's own check could run.
    EXPECT_FALSE(mod_runtime_commit(stock, &error, true));
    EXPECT_EQ(error, "derived: derived-disc patch lies outside its package");
    EXPECT_FALSE(fs::exists(cached()));
}

// The digest covers the bytes the decoder reads: a patch named *.cue is
// not followed to the file its sheet would name.
TEST_F(ModDiscDerived, ThePatchDigestCoversThePatchFileItself) {
    const fs::path dir = package_dir("derived");
    const std::string vcdiff_sha = file_sha256(dir / "disc.vcdiff");
    std::string error;
    // A sheet naming the real patch, with the real patch's digest: the
    // decoder would read the sheet, so the digest does not match.
    write_text(dir / "sheet.cue", "FILE \"disc.vcdiff\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
    derived_package("sheet.cue", vcdiff_sha);
    EXPECT_FALSE(commit(error));
    EXPECT_EQ(error, "derived: derived-disc patch checksum failed");
    // The patch itself under a .cue name is hashed as it stands.
    fs::copy_file(dir / "disc.vcdiff", dir / "named.cue");
    // Same bytes and same digest under another name, so the decoder gets a valid patch and the
    // commit goes through.
    derived_package("named.cue", vcdiff_sha);
    ASSERT_TRUE(commit(error)) << error;
    EXPECT_EQ(mod_runtime_effective_disc_path(), cached());
}

// A disc write whose guard the disc does not hold fails the commit; one
// that holds reaches the drive's reads.
TEST_F(ModDiscDerived, TheCommitChecksDiscWriteGuardsAgainstTheStockDisc) {
    // Removes the derived package and its state, so the plan holds the disc write alone and the
    // stock disc stays the effective one.
    fs::remove_all(root());
    // Disc writes of this kind are addressed in user data, 2048 bytes per sector, so this is byte
    // 10 of FILE.BIN's first sector.
    const uint64_t at = file_lba * 2048ull + 10;
    // The four bytes the disc really holds there: 10 * 5 + 3 = 53 is 0x35, and the rest follow in
    // steps of 5, giving "353a3f44".
    const std::string stock_hex = hex_of({content.begin() + 10, content.begin() + 14});
    struct Case {
        const char *what;
        std::string expected;
        bool ok;
    } cases[] = {
        {"matching", stock_hex, true},
        {"mismatching", "00000000", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        package("w", manifest("w", stock_sha, feature("main") + patch("main", "disc_user", at, c.expected, "deadbeef")));
        select({"w/main"});
        std::string error;
        ASSERT_TRUE(init(stock, kGame, &error)) << error;
        EXPECT_EQ(mod_runtime_commit(stock, &error, true), c.ok) << error;
        if (!c.ok) {
            // The message splits the address back into sector and offset: file_lba and +10.
            EXPECT_EQ(error, "w/main: disc write does not match the disc at LBA " + std::to_string(file_lba) +
                                 "+10 (expected-byte guard failed)");
            continue;
        }
        mod_runtime_enable_disc_patches();
        IsoDisc *d = iso_open(stock.c_str());
        ASSERT_NE(d, nullptr);
        uint8_t sector[2048];
        ASSERT_EQ(iso_read_sector(d, int(file_lba), sector, sizeof sector), 1);
        // Eight bytes around the write are compared, so that two untouched bytes on either side
        // show its exact extent: "2b30", then "deadbeef", then "494e".
        EXPECT_EQ(hex_of({sector + 8, sector + 16}), hex_of({content.begin() + 8, content.begin() + 10}) + "deadbeef" +
                                                         hex_of({content.begin() + 14, content.begin() + 16}));
        iso_close(d);
    }
}

TEST_F(ModDiscDerived, StockRangesAndCueSourcesAreReadFromTheUserFiles) {
    // A 2352-byte image: a user range crossing a sector end is read from
    // the end of one sector's user data and the start of the next.
    const std::vector<uint8_t> raw = cd::raw_data_track(0, 4, 9, false);
    // The folder and the track file both have a space in their names, and the sheet gives the
    // track without a folder, so it has to be found beside the sheet. An image that is not a sheet
    // comes back as its own path.
    fs::create_directories(tmp.file("cue dir"));
    const fs::path bin = tmp.write("cue dir/my track.bin", raw);
    write_text(tmp.file("cue dir/d.cue"), "  FILE \"my track.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    std::string error;
    EXPECT_EQ(modrt::raw_image_path(tmp.file("cue dir/d.cue"), &error), bin);
    EXPECT_EQ(modrt::raw_image_path(stock, &error), stock);
    write_text(tmp.file("none.cue"), "REM nothing\n");
    // A sheet without a FILE line gives an empty path, and the reason goes into the error string.
    EXPECT_TRUE(modrt::raw_image_path(tmp.file("none.cue"), &error).empty());
    EXPECT_EQ(error, "disc CUE has no source file: " + tmp.file("none.cue").string());

    // In these 2352-byte sectors the user data begins at byte 24. The first half of the expected
    // bytes is 2043 to 2047 of sector 1, the second half bytes 0 to 4 of sector 2.
    std::vector<uint8_t> want(raw.begin() + 2352 + 24 + 2043, raw.begin() + 2352 + 24 + 2048);
    want.insert(want.end(), raw.begin() + 2 * 2352 + 24, raw.begin() + 2 * 2352 + 29);
    uint8_t d[32];
    char hex[65];
    psx_sha256_compute(want.data(), want.size(), d);
    psx_sha256_hex(d, hex);
    std::string got;
    // Offset 2048 * 2 - 5 = 4091 is sector 1, byte 2043, so a length of 10 takes five bytes from
    // each sector and has to skip the non-user bytes between them.
    ASSERT_TRUE(modrt::sha256_disc_range(tmp.file("cue dir/d.cue"), ModPatchTarget::disc_user, 2048 * 2 - 5, 10, got,
                                         &error))
        << error;
    EXPECT_EQ(got, hex);
    // A raw range counts every byte of the image. This one begins 4 bytes before the end and asks
    // for 10, so it is refused and not shortened.
    EXPECT_FALSE(modrt::sha256_disc_range(tmp.file("cue dir/d.cue"), ModPatchTarget::disc_raw, raw.size() - 4, 10,
                                          got, &error));
    EXPECT_EQ(error, "overlay expected range exceeds stock image");
}

} // namespace
