// The DEFLATE decoder against zlib at every level and strategy and against
// hand-built streams at its edges, and archive installation from archives
// made by `zip` and by a small ZIP writer of the test's own, hostile ones
// included: after every refusal nothing new is left anywhere.
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "modpkg/manifest_fixture.h"

using namespace QuorvalenV4;
namespace fs = std::filesystem;

namespace {

using namespace modtest;
using Bytes = std::vector<uint8_t>;

// Compresses in a single call and returns the bare DEFLATE stream. The negative window size (-15)
// asks zlib for a 32 KiB window without its header and checksum, which is what ZIP entries hold
// and what `inflate_deflate` is given.
Bytes zlib_raw(const Bytes &in, int level, int strategy) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    // The bound depends on the level and strategy just set, so it must follow the init call. With
    // that much room, one `Z_FINISH` call reaches `Z_STREAM_END`, and the buffer is then cut to
    // the bytes written.
    Bytes out(deflateBound(&z, in.size()) + 16);
    z.next_in = const_cast<Bytef *>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// `expected` is the exact output size the decoder is told to produce, not an upper limit. The
// output is handed over on failure too, so callers should look at it only after a true result.
bool inflates_to(const Bytes &stream, size_t expected, Bytes *out = nullptr) {
    Bytes got;
    bool ok = inflate_deflate(stream.data(), stream.size(), expected, &got);
    if (out) *out = got;
    return ok;
}

// Runs five inputs through ten levels and five strategies, 250 streams in all. Each must decode at
// its true size and fail when the size is off by one either way.
TEST(ModDeflate, DecodesWhatZlibEncodes) {
    // A fixed seed makes the inputs the same on each run, so a failing size, level and strategy
    // can be reproduced.
    std::mt19937 rng(7);
    std::vector<Bytes> inputs = {{}, {42}};
    // 70000 random bytes exceed both the 32 KiB window and the 65535 bytes one stored block can
    // hold, so level 0 has to split them over several blocks.
    Bytes random(70000), text, runs;
    for (auto &b : random) b = static_cast<uint8_t>(rng());
    for (int i = 0; i < 5000; i++) {
        const std::string line = "line " + std::to_string(i % 97) + " of the manifest text\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    // Runs reach 599 bytes, beyond the 258 bytes a single match can cover, so long ones need
    // several matches in a row.
    for (int i = 0; i < 300; i++) runs.insert(runs.end(), static_cast<size_t>(rng() % 600), static_cast<uint8_t>(rng() % 3));
    inputs.push_back(random);
    inputs.push_back(text);
    inputs.push_back(runs);
    for (const Bytes &in : inputs)
        for (int level = 0; level <= 9; level++)
            for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
                const Bytes stream = zlib_raw(in, level, strategy);
                Bytes out;
                ASSERT_TRUE(inflates_to(stream, in.size(), &out)) << in.size() << " " << level << " " << strategy;
                ASSERT_EQ(out, in);
                // For empty input, `size() - 1` would wrap round to a huge number instead of
                // meaning one byte less.
                if (!in.empty()) {
                    EXPECT_FALSE(inflates_to(stream, in.size() - 1)) << "one byte less";
                }
                EXPECT_FALSE(inflates_to(stream, in.size() + 1)) << "one byte more";
            }
}

// Writes bits least significant first, Huffman codes most significant first.
struct BitWriter {
    Bytes out;
    // Bits already taken in the last byte of `out`; 0 means the next bit opens a new byte.
    int used = 0;
    // Fills each byte from bit 0 upwards, carrying on where the last call stopped. From an empty
    // writer, `bits(1, 1)` then `bits(1, 2)` give binary 011, a first byte of 0x03: final block,
    // fixed codes.
    void bits(uint32_t value, int n) {
        for (int i = 0; i < n; i++) {
            if (used == 0) out.push_back(0);
            out.back() |= static_cast<uint8_t>(((value >> i) & 1) << used);
            used = (used + 1) % 8;
        }
    }
    // Sends the code's top bit first by writing single bits: `code(1, 5)` puts 0,0,0,0,1 in the
    // stream, where `bits(1, 5)` would put 1,0,0,0,0.
    void code(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; i--) bits((code >> i) & 1, 1);
    }
    // The unused bits of the last byte are already zero, so forgetting the position is enough to
    // pad it. Stored blocks need this before their length field; on a byte boundary it changes
    // nothing.
    void align() { used = 0; }
    // Fixed-code literal/length symbols and distance codes.
    void fixed(uint32_t sym) {
        // The four ranges follow DEFLATE's fixed code. 'a' (97) becomes 0x91 in 8 bits, end of
        // block (256) becomes 0 in 7 bits, and length symbol 285 becomes 0xC5 in 8 bits.
        if (sym < 144) code(0x30 + sym, 8);
        else if (sym < 256) code(0x190 + sym - 144, 9);
        else if (sym < 280) code(sym - 256, 7);
        else code(0xC0 + sym - 280, 8);
    }
};

TEST(ModDeflate, HandBuiltEdges) {
    struct Case {
        const char *what;
        Bytes stream;
        size_t expected;
        bool ok;
        Bytes output;
    };
    std::vector<Case> cases;
    {
        BitWriter w; // final stored block of length 0, then junk
        // Comes out as 01 00 00 FF FF: the header byte, LEN 0 and its complement NLEN. The writer
        // is on a byte boundary afterwards, so the junk byte can be pushed straight into `out`.
        w.bits(1, 1), w.bits(0, 2), w.align(), w.bits(0, 16), w.bits(0xFFFF, 16);
        w.out.push_back(0xAB);
        cases.push_back({"empty final stored block, trailing bytes ignored", w.out, 0, true, {}});
    }
    {
        BitWriter w;
        // The complement of length 2 is 0xFFFD. Both data bytes are present and the expected size
        // is right, which leaves the wrong NLEN as the only reason to refuse.
        w.bits(1, 1), w.bits(0, 2), w.align(), w.bits(2, 16), w.bits(0xFFFE, 16);
        w.bits('h', 8), w.bits('i', 8);
        cases.push_back({"NLEN mismatch", w.out, 2, false, {}});
    }
    {
        BitWriter w;
        // Type 3 is reserved in DEFLATE. The expected size is 0, so a decoder that merely stopped
        // here without an error would be caught.
        w.bits(1, 1), w.bits(3, 2);
        cases.push_back({"block type 3", w.out, 0, false, {}});
    }
    {
        BitWriter w; // not final: the stream ends without a final block
        // The block itself is valid and yields the one expected byte; what is missing is another
        // block after it, since the final bit is 0.
        w.bits(0, 1), w.bits(0, 2), w.align(), w.bits(1, 16), w.bits(0xFFFE, 16), w.bits('x', 8);
        cases.push_back({"no final block", w.out, 1, false, {}});
    }
    {
        BitWriter w; // literal 'a', then length 258 at distance 1
        // Symbol 285 is length 258 without extra bits, and distance code 0 is distance 1. The copy
        // reads bytes it has just written, so a block copy of the source range would be wrong.
        // Output is 1 + 258 = 259 bytes.
        w.bits(1, 1), w.bits(1, 2), w.fixed('a'), w.fixed(285), w.code(0, 5), w.fixed(256);
        cases.push_back({"258 at distance 1", w.out, 259, true, Bytes(259, 'a')});
    }
    {
        BitWriter w; // length 3 at distance 2 after one byte
        // Symbol 257 is length 3 and distance code 1 is distance 2, but only one byte exists by
        // then. The expected size is 1 + 3 = 4, so the size does not give the case away.
        w.bits(1, 1), w.bits(1, 2), w.fixed('a'), w.fixed(257), w.code(1, 5), w.fixed(256);
        cases.push_back({"distance beyond the output", w.out, 4, false, {}});
    }
    // Dynamic blocks: HLIT 288 lengths (all 8 bits for 0..255 plus 256..287
    // at 8 too is over-subscribed, so give 256 literals 9 bits... kept
    // simple: every literal/length symbol length 9 over 288 entries is
    // incomplete, which is allowed), one distance length given by a
    // code-length code in which every length is 4 bits wide.
    auto dynamic = [](int hlit_extra, const std::vector<uint8_t> &lengths, bool repeat_first,
                      const std::vector<uint32_t> &symbols) {
        BitWriter w;
        w.bits(1, 1), w.bits(2, 2);
        // The vector holds literal/length code lengths followed by distance code lengths. With 289
        // entries and `hlit_extra` 31, 257 + 31 = 288 belong to the first part and 1 is left for
        // distances.
        const int hdist = static_cast<int>(lengths.size()) - 257 - hlit_extra;
        // The header stores the counts reduced by their minimum: 31 for 288, 0 for one distance
        // length, and 15 for 19 code-length codes (15 + 4).
        w.bits(static_cast<uint32_t>(hlit_extra), 5), w.bits(static_cast<uint32_t>(hdist - 1), 5), w.bits(15, 4);
        // Code-length code: all 19 symbols at length 5 (incomplete).
        for (int i = 0; i < 19; i++) w.bits(5, 3);
        // Canonical codes of the code-length code: symbol s -> code s.
        if (repeat_first) w.code(16, 5), w.bits(0, 2);
        // Each length is sent as its own symbol, so 9 is simply the 5-bit code 9. With
        // `repeat_first`, a "repeat the previous length" symbol came before these, when there was
        // no previous length.
        for (uint8_t l : lengths) w.code(l, 5);
        // Literal/length code over the given lengths: all 9 bits, symbol s
        // has code s (canonical, one length).
        for (uint32_t s : symbols) w.code(s, 9);
        return w.out;
    };
    std::vector<uint8_t> lengths(288 + 1, 9); // 288 literal/length codes, 1 distance
    lengths.back() = 0;                       // all-zero distances
    cases.push_back({"288 literal codes, no distances, literals only",
                     dynamic(31, lengths, false, {'o', 'k', 256}), 2, true, {'o', 'k'}});
    // Symbol 257 starts a match of length 3, but the distance table is empty, so no distance can
    // follow. The size of 4 would otherwise fit.
    cases.push_back({"no distances and a match", dynamic(31, lengths, false, {'o', 257, 256}), 4, false, {}});
    // Symbol 286 gets a code from the table, but DEFLATE gives it no length, so it has to be
    // refused when used, not when the table is built: the first dynamic case has the same table
    // and passes.
    cases.push_back({"symbol 286 refused", dynamic(31, lengths, false, {286}), 1, false, {}});
    cases.push_back({"repeat 16 first", dynamic(31, lengths, true, {256}), 0, false, {}});

    for (const Case &c : cases) {
        Bytes out;
        EXPECT_EQ(inflates_to(c.stream, c.expected, &out), c.ok) << c.what;
        // After a refusal the content of `out` is left unspecified by this test.
        if (c.ok) {
            EXPECT_EQ(out, c.output) << c.what;
        }
    }
}

// ---- Archives ----

struct ZipEntry {
    std::string name;
    Bytes data;
    // Compression method: 8 is DEFLATE and 0 is stored. Another number goes into the headers as it
    // is, with the data left uncompressed.
    uint16_t method = 8;
    // Written to both headers unchanged. Bit 0 marks an entry as encrypted, but the data is not
    // actually encrypted.
    uint16_t flags = 0;
    bool bad_crc = false;
};

// Keeps the low 16 bits, lowest byte first: 0x1234 becomes 34 12.
Bytes u16le(uint32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes u32le(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
void put(Bytes &out, const Bytes &b) { out.insert(out.end(), b.begin(), b.end()); }

// Grows two buffers side by side, local entries in `out` and directory records in `central`, then
// appends the directory and the end record. Nothing is validated, so bad names, duplicates and odd
// methods reach the installer as given. A negative `count_override` means the true count.
Bytes make_zip(const std::vector<ZipEntry> &entries, const std::string &comment = "", int count_override = -1,
               uint32_t offset_override = 0) {
    Bytes out, central;
    for (const ZipEntry &e : entries) {
        const Bytes payload = e.method == 8 ? zlib_raw(e.data, 6, Z_DEFAULT_STRATEGY) : e.data;
        // ZIP checksums cover the uncompressed data. `bad_crc` flips one bit before the value is
        // used, so both headers carry the same wrong checksum and only the data contradicts it.
        uint32_t crc = static_cast<uint32_t>(crc32(0, e.data.data(), static_cast<uInt>(e.data.size())));
        if (e.bad_crc) crc ^= 1;
        // Must be taken before the header is appended: the directory record points at the start of
        // the local header.
        const uint32_t offset = static_cast<uint32_t>(out.size());
        // The local header is 30 fixed bytes followed by the name. The single 32-bit zero after
        // the method stands for the time and date fields.
        put(out, u32le(0x04034b50)), put(out, u16le(20)), put(out, u16le(e.flags)), put(out, u16le(e.method));
        put(out, u32le(0)), put(out, u32le(crc)), put(out, u32le(static_cast<uint32_t>(payload.size())));
        put(out, u32le(static_cast<uint32_t>(e.data.size()))), put(out, u16le(static_cast<uint32_t>(e.name.size())));
        put(out, u16le(0));
        out.insert(out.end(), e.name.begin(), e.name.end());
        put(out, payload);
        // The directory record is 46 fixed bytes plus the name, with the local header's offset in
        // its last four, at byte 42. A test below patches a record by these numbers, so the layout
        // and the empty extra and comment fields have to stay.
        put(central, u32le(0x02014b50)), put(central, u16le(20)), put(central, u16le(20));
        put(central, u16le(e.flags)), put(central, u16le(e.method)), put(central, u32le(0)), put(central, u32le(crc));
        put(central, u32le(static_cast<uint32_t>(payload.size()))), put(central, u32le(static_cast<uint32_t>(e.data.size())));
        put(central, u16le(static_cast<uint32_t>(e.name.size()))), put(central, u16le(0)), put(central, u16le(0));
        put(central, u16le(0)), put(central, u16le(0)), put(central, u32le(0)), put(central, u32le(offset));
        central.insert(central.end(), e.name.begin(), e.name.end());
    }
    const uint32_t dir_offset = offset_override ? offset_override : static_cast<uint32_t>(out.size());
    put(out, central);
    // 0xFFFF is the value that sends a reader to the ZIP64 records, which this writer does not
    // produce.
    const uint32_t count = count_override >= 0 ? static_cast<uint32_t>(count_override) : static_cast<uint32_t>(entries.size());
    // The end record is 22 bytes plus the comment. The count is written twice, once for this disk
    // and once for the whole archive.
    put(out, u32le(0x06054b50)), put(out, u16le(0)), put(out, u16le(0)), put(out, u16le(count)), put(out, u16le(count));
    put(out, u32le(static_cast<uint32_t>(central.size()))), put(out, u32le(dir_offset));
    put(out, u16le(static_cast<uint32_t>(comment.size())));
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
}

Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// The id doubles as the display name. `features` goes in as raw TOML ahead of the target table, so
// it may hold whole sections.
std::string manifest_for(const std::string &id, const std::string &version, const std::string &features = "") {
    return "format_version = 11\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id + "\"\n" +
           features + "\n[[target]]\ngame_id = \"SLUS-00001\"\n";
}

// Every path below a folder, for before/after comparisons.
std::set<std::string> tree(const fs::path &folder) {
    // Lists paths only, so a file overwritten in place would not show. A missing folder sets the
    // error code and gives an empty set. Links to folders are listed but not entered.
    std::set<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        out.insert(it->path().string());
    return out;
}

// Keeps archives in "in", beside the mods root, so that writing one never shows up when the root
// is compared before and after an install.
class ModInstall : public ModRootTest {
protected:
    fs::path archive(const std::string &name, const Bytes &bytes) {
        fs::path p = tmp.path() / "in" / name;
        fs::create_directories(p.parent_path());
        // The stream is a temporary, closed at the end of this statement, so the archive is
        // complete before its path is returned. An existing file of that name is replaced, which
        // lets the case loops reuse "x.zip".
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    // Expects the install to fail, checks that the mods root and "outside" list the same paths as
    // before, and returns the error for the caller to compare.
    std::string refused(ModPackageManager &m, const fs::path &zip) {
        const auto before = tree(root());
        const auto outside = tree(tmp.path() / "outside");
        std::string error;
        EXPECT_FALSE(m.install_archive(zip, nullptr, nullptr, &error));
        auto after = tree(root());
        // .staging and its lock may appear; nothing else.
        for (const char *allowed : {"/.staging", "/.staging/.lock"}) after.erase(root().string() + allowed);
        // The lock may already be there from an earlier install, so it is removed from both sides.
        // A leftover install folder inside .staging is not excused and fails the comparison.
        auto before_trimmed = before;
        for (const char *allowed : {"/.staging", "/.staging/.lock"}) before_trimmed.erase(root().string() + allowed);
        EXPECT_EQ(after, before_trimmed) << error;
        EXPECT_EQ(tree(tmp.path() / "outside"), outside);
        return error;
    }
};

// One manager takes all the refusals in turn and must still install a good archive at the end, so
// a refusal may not leave state that blocks the next install.
TEST_F(ModInstall, HostileArchivesLeaveNothingBehind) {
    fs::create_directories(root() / "installed");
    fs::create_directories(tmp.path() / "outside");
    ModPackageManager m = scanned();
    const ZipEntry manifest{"manifest.toml", text(manifest_for("demo", "1.0.0"))};
    // Stored entries with distinct names and a valid manifest in front, so that the count of 4097
    // is the only thing to object to.
    std::vector<ZipEntry> many(4097, ZipEntry{"f", text("x"), 0});
    for (size_t i = 0; i < many.size(); i++) many[i].name = "f" + std::to_string(i);
    many[0] = manifest;
    // 4096 entries are read (the refusal comes later, for the manifest).
    std::vector<ZipEntry> just_enough(many.begin() + 1, many.begin() + 4097);
    struct Case {
        const char *what;
        Bytes zip;
        std::string error; // empty: installs
    };
    // 21 bytes is one short of an end record. A 65535-byte comment is the longest possible and
    // puts that record 65557 bytes before the end of the file. The NUL name is built with an
    // explicit length of 10, as a plain literal would stop after "a".
    const std::vector<Case> cases = {
        {"21 bytes", Bytes(21, 0), "not a ZIP archive"},
        {"an empty end record", make_zip({}), "archive root does not contain manifest.toml"},
        {"a 65535-byte comment", make_zip({{"x.txt", text("x")}}, std::string(65535, 'c')),
         "archive root does not contain manifest.toml"},
        {"4097 entries", make_zip(many), "ZIP central directory is invalid"},
        {"ZIP64 markers", make_zip({manifest}, "", 0xFFFF), "ZIP central directory is invalid"},
        {"encrypted", make_zip({manifest, {"a", text("a"), 8, 1}}), "encrypted ZIP entries are not supported"},
        {"method 12", make_zip({manifest, {"a", text("a"), 12}}), "ZIP compression method is not supported"},
        {"CRC mismatch in the last entry", make_zip({manifest, {"a", text("abc"), 8, 0, true}}),
         "ZIP entry checksum failed: a"},
        {"../x", make_zip({manifest, {"../x", text("x")}}), "unsafe ZIP path: ../x"},
        {"/abs", make_zip({manifest, {"/abs", text("x")}}), "unsafe ZIP path: /abs"},
        {"C:x", make_zip({manifest, {"C:x", text("x")}}), "unsafe ZIP path: C:x"},
        {"NUL inside", make_zip({manifest, {std::string("a\0/../../x", 10), text("x")}}),
         "unsafe ZIP path: a\\x00/../../x"},
        {"CON", make_zip({manifest, {"CON", text("x")}}), "unsafe ZIP path: CON"},
        {"513 bytes", make_zip({manifest, {std::string(513, 'n'), text("x")}}), "unsafe ZIP path: " + std::string(513, 'n')},
        {"a file, then a folder of that name", make_zip({manifest, {"a", text("x")}, {"a/", {}, 0}}),
         "ZIP archive holds two entries for one name: a and a/"},
        {"a subfolder manifest only", make_zip({{"sub/manifest.toml", manifest.data}}),
         "archive root does not contain manifest.toml"},
    };
    for (const Case &c : cases) EXPECT_EQ(refused(m, archive("x.zip", c.zip)), c.error) << c.what;
    EXPECT_EQ(refused(m, archive("x.zip", make_zip(just_enough))), "archive root does not contain manifest.toml");
    // Into a folder, out with "..", into a sibling: accepted, and it lands
    // in the sibling.
    std::string error;
    ASSERT_TRUE(m.install_archive(archive("ok.zip", make_zip({manifest, {"a/../b/c.txt", text("c")}})), nullptr, nullptr,
                                  &error))
        << error;
    EXPECT_TRUE(fs::exists(root() / "installed" / "demo" / "1.0.0" / "b" / "c.txt"));
    EXPECT_EQ(tree(m.staging_root()).size(), 1u); // only the lock
}

// Feeds the installer archives from the system's `zip`, whose headers differ from those `make_zip`
// writes, both as a regular file and through a pipe.
TEST_F(ModInstall, RealArchivesFromZip) {
    const fs::path src = tmp.path() / "src";
    fs::create_directories(src / "data" / "deep");
    std::ofstream(src / "manifest.toml") << manifest_for("real", "1.2.0");
    std::ofstream(src / "data" / "deep" / "a.txt") << std::string(10000, 'q');
    std::ofstream(src / "empty.bin");
    std::ofstream(tmp.path() / "secret.txt") << "outside";
    // The target lies outside the packed folder, so following the link would bring in the word
    // "outside", while storing the link keeps only the target's path.
    fs::create_symlink(tmp.path() / "secret.txt", src / "link");
    // `-y` stores links as links. Running inside `src` with "." keeps the manifest at the archive
    // root, and the output goes to the parent folder so that the archive does not pack itself.
    ASSERT_EQ(qvtest::run_process({"/usr/bin/zip", "-q", "-r", "-y", (tmp.path() / "y.zip").string(), "."}, {}, src).exit_code, 0);
    // Written into a pipe, zip uses data descriptors.
    ASSERT_EQ(qvtest::run_process({"/bin/sh", "-c", "zip -q -r - . | cat > ../pipe.zip"}, {}, src).exit_code, 0);

    ModPackageManager m = scanned();
    std::string id, version, error;
    ASSERT_TRUE(m.install_archive(tmp.path() / "y.zip", &id, &version, &error)) << error;
    EXPECT_EQ(id, "real");
    EXPECT_EQ(version, "1.2.0");
    const fs::path dir = root() / "installed" / "real" / "1.2.0";
    EXPECT_EQ(qvtest::read_file(dir / "data" / "deep" / "a.txt").size(), 10000u);
    EXPECT_EQ(fs::file_size(dir / "empty.bin"), 0u);
    // The stored link arrives as a plain file holding its target's name.
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    const Bytes link = qvtest::read_file(dir / "link");
    EXPECT_EQ(std::string(link.begin(), link.end()), (tmp.path() / "secret.txt").string());
    // The link arrives with exactly 0644, not with permissions of its own.
    EXPECT_EQ((fs::status(dir / "link").permissions() & fs::perms::all), fs::perms(0644));
    EXPECT_EQ(m.catalog["real"]["1.2.0"]->path, dir); // read again where it lives

    // Twice: refused after extracting, and its staging folder is gone.
    EXPECT_FALSE(m.install_archive(tmp.path() / "pipe.zip", nullptr, nullptr, &error));
    EXPECT_EQ(error, "package version is already installed");
    EXPECT_EQ(tree(m.staging_root()).size(), 1u);

    // A second version beside the first.
    std::ofstream(src / "manifest.toml") << manifest_for("real", "1.3.0");
    ASSERT_EQ(qvtest::run_process({"/bin/sh", "-c", "zip -q -r - . | cat > ../pipe2.zip"}, {}, src).exit_code, 0);
    ASSERT_TRUE(m.install_archive(tmp.path() / "pipe2.zip", nullptr, nullptr, &error)) << error;
    // Both versions are in the catalog without another `scan()`.
    EXPECT_EQ(m.catalog["real"].size(), 2u);
}

TEST_F(ModInstall, DeveloperOnlyPackagesAndLeftoverStaging) {
    ModPackageManager m = scanned();
    const Bytes dev = make_zip({{"manifest.toml", text(manifest_for("dev", "1.0.0",
                                                                     "[[feature]]\nid = \"d\"\nname = \"D\"\nchannel = \"developer\"\n"))}});
    std::string error;
    // The same bytes are installed again below once the flag is set. That works only if this
    // refusal cleans up its staging folder, whose name depends on the archive's bytes.
    EXPECT_FALSE(m.install_archive(archive("dev.zip", dev), nullptr, nullptr, &error));
    EXPECT_EQ(error, "this package contains only developer-channel features, which are not available in this build");
    m.developer_features_available = true;
    EXPECT_TRUE(m.install_archive(archive("dev.zip", dev), nullptr, nullptr, &error)) << error;

    // A staging folder left by an interrupted install blocks the same bytes
    // and stays; the next scan removes it.
    const Bytes other = make_zip({{"manifest.toml", text(manifest_for("other", "1.0.0"))}});
    // The folder name is "install-" plus the decimal CRC-32 of the whole archive file, so this
    // must be computed from the exact bytes installed below.
    const fs::path left = m.staging_root() / ("install-" + std::to_string(crc32(0, other.data(), static_cast<uInt>(other.size()))));
    fs::create_directories(left);
    EXPECT_FALSE(m.install_archive(archive("other.zip", other), nullptr, nullptr, &error));
    EXPECT_EQ(error, "install staging path already exists; remove " + left.string());
    EXPECT_TRUE(fs::exists(left));
    // The same manager then accepts the archive it refused a moment ago, so the folder was the
    // only obstacle.
    ASSERT_TRUE(m.scan());
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(m.install_archive(archive("other.zip", other), nullptr, nullptr, &error)) << error;
}

TEST_F(ModInstall, PublishingStaysInsideTheInstalledRoot) {
    fs::create_directories(tmp.path() / "outside");
    fs::create_directories(root() / "installed");
    // The package id is "linked", so publishing would go through this link and write 1.0.0 into
    // "outside". The scan before it must not report the link as a problem, as `scanned()` fails on
    // those.
    fs::create_directory_symlink(tmp.path() / "outside", root() / "installed" / "linked");
    ModPackageManager m = scanned();
    std::string error;
    EXPECT_FALSE(m.install_archive(archive("l.zip", make_zip({{"manifest.toml", text(manifest_for("linked", "1.0.0"))}})),
                                   nullptr, nullptr, &error));
    EXPECT_EQ(error, "cannot create package directory: " + (root() / "installed" / "linked").string() + " is not a folder");
    EXPECT_TRUE(fs::is_empty(tmp.path() / "outside"));
    EXPECT_EQ(tree(m.staging_root()).size(), 1u);

    // The C++ literal puts one backslash before the x in the manifest. The error has to quote the
    // version text, and no folder for the package may appear.
    EXPECT_FALSE(m.install_archive(archive("v.zip", make_zip({{"manifest.toml", text(manifest_for("v", "1.0.0-rc\\x"))}})),
                                   nullptr, nullptr, &error));
    EXPECT_NE(error.find("1.0.0-rc\\x"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(root() / "installed" / "v"));
}

TEST_F(ModInstall, EntriesNamingOneFileTwiceOrSharingBytesAreRefused) {
    fs::create_directories(tmp.path() / "outside");
    ModPackageManager m = scanned();
    const ZipEntry manifest{"manifest.toml", text(manifest_for("demo", "1.0.0"))};
    const ZipEntry other{"manifest.toml", text(manifest_for("evil", "6.6.6"))};
    // Two central records for the manifest's one local entry.
    Bytes shared = make_zip({manifest, {"copy.toml", manifest.data}});
    // With no comment the end record is the last 22 bytes, and the directory offset sits at byte
    // 16 of it, 6 bytes before the end.
    const size_t dir = mod_le32(shared.data() + shared.size() - 6);
    // Skips the first directory record, 46 fixed bytes plus the 13 of "manifest.toml", to reach
    // the second.
    const size_t second = dir + 46 + manifest.name.size();
    // Bytes 42 to 45 hold the local header offset. Zero points the second record at the manifest's
    // entry, and as both were made from the same data, sizes and checksum still fit.
    for (int k = 0; k < 4; k++) shared[second + 42 + k] = 0;
    struct Case {
        const char *what;
        Bytes zip;
        std::string error;
    };
    // Names are compared after resolving dots and ignoring case and Unicode form: a precomposed
    // accented e equals e plus a combining accent, and "a/./c/../b.txt" equals "a/b.txt". The
    // message shows both names as the archive spells them, earlier one first.
    const std::vector<Case> cases = {
        {"a second manifest", make_zip({manifest, other}),
         "ZIP archive holds two entries for one name: manifest.toml and manifest.toml"},
        {"a case twin", make_zip({manifest, {"data/a.txt", text("a")}, {"Data/A.TXT", text("b")}}),
         "ZIP archive holds two entries for one name: data/a.txt and Data/A.TXT"},
        {"a normalisation twin", make_zip({manifest, {"\xc3\xa9.txt", text("a")}, {"e\xcc\x81.txt", text("b")}}),
         "ZIP archive holds two entries for one name: \xc3\xa9.txt and e\xcc\x81.txt"},
        {"one name by two spellings", make_zip({manifest, {"a/b.txt", text("a")}, {"a/./c/../b.txt", text("b")}}),
         "ZIP archive holds two entries for one name: a/b.txt and a/./c/../b.txt"},
        {"two records of one local entry", shared, "ZIP entries overlap"},
    };
    for (const Case &c : cases) EXPECT_EQ(refused(m, archive("x.zip", c.zip)), c.error) << c.what;
    // A folder named twice, and names that differ in more than case, install.
    std::string error;
    // Repeating a folder is harmless, unlike repeating a file. "a.txt" and its accented twin stay
    // distinct, so the comparison must not strip accents.
    EXPECT_TRUE(m.install_archive(archive("ok.zip", make_zip({manifest, {"d/", {}, 0}, {"d/", {}, 0}, {"a.txt", text("a")},
                                                              {"\xc3\xa1.txt", text("b")}})),
                                  nullptr, nullptr, &error))
        << error;
}

TEST_F(ModInstall, TheModsFoldersOwnFoldersAreNeverLinks) {
    const fs::path outside = tmp.path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(root());
    const Bytes zip = make_zip({{"manifest.toml", text(manifest_for("demo", "1.0.0"))}});
    std::string error;
    // Each round links just one of the two folders, so the message tells which step noticed it:
    // creating the staging area or creating the package folder.
    for (const char *own : {".staging", "installed"}) {
        SCOPED_TRACE(own);
        fs::create_directory_symlink(outside, root() / own);
        ModPackageManager m(root());
        // The scan itself has to succeed with the link in place; it is the install that refuses.
        ASSERT_TRUE(m.scan(&error)) << error;
        EXPECT_FALSE(m.install_archive(archive("x.zip", zip), nullptr, nullptr, &error));
        EXPECT_EQ(error, std::string(own[0] == '.' ? "cannot create install staging root: "
                                                   : "cannot create package directory: ") +
                             (root() / own).string() + " is not a folder");
        EXPECT_TRUE(fs::is_empty(outside));
        // Removes the link and not its target. Otherwise the second round would stop at .staging
        // and never reach the installed folder.
        fs::remove(root() / own);
    }
    // A publish that cannot rename (another file system) leaves no empty
    // package folder behind.
    mod_file_ops().rename_noreplace = [](const fs::path &, const fs::path &) { return EXDEV; };
    ModPackageManager m = scanned();
    EXPECT_FALSE(m.install_archive(archive("x.zip", zip), nullptr, nullptr, &error));
    // The replaced operation is shared beyond this test, so it is put back straight after the
    // install. The check before it is an EXPECT, which does not return early, so this line is
    // reached even when that check fails.
    mod_file_ops().rename_noreplace = mod_rename_noreplace;
    EXPECT_EQ(error, std::string("cannot publish installed package: ") + std::strerror(EXDEV));
    // The folder did not exist before the install, so cleaning up has to remove "installed" itself
    // and not only the package folder in it.
    EXPECT_FALSE(fs::exists(root() / "installed"));
    EXPECT_EQ(tree(m.staging_root()).size(), 1u);
}

// A timing run that GoogleTest skips unless disabled tests are asked for. It checks that the
// install and the decoding succeed, and prints the speed without setting a limit.
TEST_F(ModInstall, DISABLED_Install64MiBArchive) {
    std::mt19937 rng(3);
    Bytes data(64u << 20);
    // Compressible but not trivial: short random words from a small alphabet.
    for (auto &b : data) b = static_cast<uint8_t>('a' + rng() % 16);
    const fs::path zip = archive("big.zip", make_zip({{"manifest.toml", text(manifest_for("big", "1.0.0"))}, {"big.bin", data}}));
    ModPackageManager m = scanned();
    std::string error;
    // Started after the archive is built and the root is scanned, so only the install is measured.
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(m.install_archive(zip, nullptr, nullptr, &error)) << error;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Bytes out;
    // Compressed before the clock is restarted, so the second figure covers decoding alone,
    // without file access or checksums.
    const Bytes stream = zlib_raw(data, 6, Z_DEFAULT_STRATEGY);
    t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(inflate_deflate(stream.data(), stream.size(), data.size(), &out));
    const double d = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // 64 MiB is 67.108864 million bytes, so a decoding time of 0.5 s prints as 134.2 MB/s.
    std::printf("install of a 64 MiB archive: %.2f s; decoder %.1f MB/s of output\n", s, 67.108864 / d);
}

} // namespace
