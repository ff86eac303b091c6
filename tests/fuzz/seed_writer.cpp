// Writes the seed inputs that are not made by an outside tool: memory
// cards, a data shard, device sections as the devices write them, and a
// raw (2352-byte) copy of an ISO image for the cue and CHD seeds.
//   fuzz_seed_writer card OUT | card-trailer OUT | shard OUT |
//                    snapshots DIR | container DIR | raw ISO OUT | audio SECTORS OUT |
//                    exe OUT | deflate DIR | modzip DIR | png OUT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stb_image_write.h>
#include <zlib.h>

#include "cdrom/checksum.h"
#include "cdrom/cdrom.h"
#include "config/ps1_exe_parser.h"
#include "platform/png_write.h"
#include "core/dma.h"
#include "core/mod_memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_snapshot.h"
#include "mdec/mdec.h"
#include "mods/mod_resident.h"
#include "sio/memcard.h"
#include "sio/sio.h"
#include "savestate/savestate_container.h"
#include "savestate_machine.h"
#include "spu/spu.h"

namespace {

// The first argument of main picks a kind of seed; its branch builds the bytes in memory and
// passes them to write, which ends the process with status 1 if the stream reports a failure. The
// hand-built formats append little-endian fields to a byte vector through put16 and put32, while
// snapshots, containers and resident packs come from the emulator's own writers. Payloads made
// here are arithmetic patterns or short fixed texts, not random bytes.
void write(const std::string &path, const std::vector<uint8_t> &b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
    if (!out) {
        std::fprintf(stderr, "fuzz_seed_writer: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void put32(std::vector<uint8_t> &b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> card() {
    std::vector<uint8_t> img(MEMCARD_IMAGE_BYTES);
    memcard_format(img.data());
    // One directory entry in use, as a saved game leaves it.
    img[MEMCARD_FRAME_BYTES] = 0x51;
    return img;
}

// Header, 4 arguments and 19 saved registers, then one read range with its
// bytes and one write range with its bytes.
std::vector<uint8_t> shard() {
    const uint8_t rd[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> b;
    put32(b, 0x31534450u);
    put32(b, 0x80012345u);
    put32(b, 1000);
    put32(b, 0);
    put32(b, 1);
    put32(b, 1);
    // The sizes 8 and 4 appear here and again beside each range below, and the two places must
    // agree. The read side uses sizeof in both, but the 4 is written out twice.
    put32(b, sizeof rd);
    put32(b, 4);
    // These 23 words hold 0 to 22, so each slot has a value of its own.
    for (int i = 0; i < 4 + 19; i++) put32(b, uint32_t(i));
    put32(b, 0x00001000u);
    put32(b, sizeof rd);
    // The bytes follow their range directly, without padding. The whole shard is 32 + 92 + 16 + 12
    // = 152 bytes.
    b.insert(b.end(), rd, rd + sizeof rd);
    put32(b, 0x00002000u);
    put32(b, 4);
    put32(b, 0xCAFEF00Du);
    return b;
}

// The leading byte numbers the device, from 0 for mdec to 7 for cdrom as snapshots assigns them,
// and the device's own bytes follow unchanged.
std::vector<uint8_t> tagged(uint8_t device, const uint8_t *p, size_t n) {
    std::vector<uint8_t> b = {device};
    b.insert(b.end(), p, p + n);
    return b;
}

// The devices are initialised before the first section is taken. One buffer serves them all: each
// assign gives it the next device's size and clears it, so no bytes of the previous section carry
// over.
void snapshots(const std::string &dir) {
    dma_init();
    gpu_init();
    mdec_init();
    spu_init();
    sio_init();
    cdrom_init(nullptr);
    std::vector<uint8_t> s(mdec_snapshot_bytes());
    mdec_snapshot_write(s.data());
    write(dir + "/mdec", tagged(0, s.data(), s.size()));
    s.assign(size_t(gpu_snapshot_bytes()), 0);
    gpu_snapshot_write(s.data());
    write(dir + "/gpu", tagged(1, s.data(), s.size()));
    s.assign(dma_snapshot_bytes(), 0);
    dma_snapshot_write(s.data());
    write(dir + "/dma", tagged(2, s.data(), s.size()));
    s.assign(psx_mod_memory_snapshot_bytes(), 0);
    // This section can be empty, and data() of an empty vector may be null, so the writer is
    // skipped. The seed is then the tag byte alone.
    if (!s.empty()) psx_mod_memory_snapshot_write(s.data());
    write(dir + "/mod_memory", tagged(3, s.data(), s.size()));
    s.assign(spu_cd_snapshot_bytes(), 0);
    spu_cd_snapshot_write(s.data());
    write(dir + "/spu_cd", tagged(4, s.data(), s.size()));
    s.assign(spu_snapshot_bytes(), 0);
    spu_snapshot_write(s.data());
    write(dir + "/spu", tagged(5, s.data(), s.size()));
    s.assign(sio_snapshot_bytes(), 0);
    sio_snapshot_write(s.data());
    write(dir + "/sio", tagged(6, s.data(), s.size()));
    s.assign(size_t(cdrom_snapshot_bytes()), 0);
    cdrom_snapshot_write(s.data());
    write(dir + "/cdrom", tagged(7, s.data(), s.size()));
}

// Puts the tens in the high four bits and the units in the low four, so 74 becomes 0x74. This
// holds for 0 to 99.
uint8_t bcd(uint32_t v) { return uint8_t((v / 10) << 4 | (v % 10)); }

// Mode 2 Form 1 sectors: sync, header with the absolute time, subheader,
// the 2048 bytes, and EDC/ECC left zero (the reader does not check them).
std::vector<uint8_t> raw_from_iso(const std::vector<uint8_t> &iso) {
    std::vector<uint8_t> out;
    // A tail shorter than 2048 bytes is dropped: an image of 5000 bytes gives two sectors.
    for (size_t at = 0, lba = 0; at + 2048 <= iso.size(); at += 2048, lba++) {
        uint8_t s[2352] = {};
        // The sync pattern is ten 0xFF bytes between two zeros; bytes 0 and 11 keep their zero
        // from the initialiser.
        std::memset(s + 1, 0xFF, 10);
        // Disc time runs 150 sectors, or two seconds, ahead of the sector number. Sector 16 gives
        // 166, which is 00:02:16 at 75 sectors a second.
        const uint32_t abs = uint32_t(lba) + 150;
        s[12] = bcd(abs / 4500);
        s[13] = bcd(abs / 75 % 60);
        s[14] = bcd(abs % 75);
        s[15] = 2;
        // The subheader is stored twice, at 16 and at 20. Its third byte marks the sector as data,
        // and the clear Form 2 bit makes it Form 1.
        s[18] = s[22] = 0x08;
        // User data starts after 12 sync, 4 header and 8 subheader bytes and ends at 2072, leaving
        // 280 zero bytes.
        std::memcpy(s + 24, &iso[at], 2048);
        out.insert(out.end(), s, s + sizeof s);
    }
    return out;
}

// A file that can't be opened gives an empty vector and no error, so the raw mode then writes an
// empty output.
std::vector<uint8_t> read_all(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A PS-X EXE of 2048 bytes of text at 0x80010000.
std::vector<uint8_t> exe() {
    Quorvalen::PS1ExeHeader h{};
    std::memcpy(h.magic, "PS-X EXE", 8);
    h.entry_pc = 0x80010000u;
    h.load_address = 0x80010000u;
    h.text_size = 2048;
    h.stack_base = 0x801FFFF0u;
    std::vector<uint8_t> b(sizeof h + 2048, 0);
    std::memcpy(b.data(), &h, sizeof h);
    // The top byte of each little-endian word is set, giving 0x24000000, an addiu on register zero
    // that changes nothing.
    for (size_t i = 0; i < 2048; i += 4) b[sizeof h + i + 3] = 0x24; // addiu
    return b;
}

// zlib's raw DEFLATE of the bytes, behind their size as two bytes.
std::vector<uint8_t> deflated(const std::vector<uint8_t> &in, int level, int strategy) {
    z_stream z{};
    // Negative window bits make zlib leave out its header and checksum.
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
    // deflateBound covers the worst case, so the single deflate call below can finish without
    // growing the buffer; the extra 2 hold the size.
    std::vector<uint8_t> out(deflateBound(&z, in.size()) + 2);
    // The low byte comes first, so 3000 bytes are stored as B8 0B. Two bytes can't describe an
    // input above 65535.
    out[0] = static_cast<uint8_t>(in.size()), out[1] = static_cast<uint8_t>(in.size() >> 8);
    z.next_in = const_cast<Bytef *>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data() + 2;
    z.avail_out = static_cast<uInt>(out.size() - 2);
    deflate(&z, Z_FINISH);
    // avail_out is the unused room, so this trims the vector to the prefix and the stream.
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

void put16(std::vector<uint8_t> &b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }

// A ZIP of stored entries, as the installer reads them.
std::vector<uint8_t> zip(const std::vector<std::pair<std::string, std::string>> &files) {
    // Local headers and bodies go to out while the central directory grows in dir, to be appended
    // once all the offsets are known.
    std::vector<uint8_t> out, dir;
    for (const auto &[name, body] : files) {
        const uint32_t crc = crc32_compute(body.data(), body.size());
        // Taken before the local header is appended, because the central record must point at that
        // header's first byte.
        const uint32_t at = static_cast<uint32_t>(out.size());
        put32(out, 0x04034b50), put16(out, 20), put16(out, 0), put16(out, 0), put32(out, 0), put32(out, crc);
        // Stored entries have equal packed and unpacked sizes, so the body size is written twice.
        put32(out, uint32_t(body.size())), put32(out, uint32_t(body.size())), put16(out, uint32_t(name.size()));
        put16(out, 0);
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), body.begin(), body.end());
        put32(dir, 0x02014b50), put16(dir, 20), put16(dir, 20), put16(dir, 0), put16(dir, 0), put32(dir, 0);
        put32(dir, crc), put32(dir, uint32_t(body.size())), put32(dir, uint32_t(body.size()));
        put16(dir, uint32_t(name.size())), put16(dir, 0), put16(dir, 0), put16(dir, 0), put16(dir, 0), put32(dir, 0);
        put32(dir, at);
        dir.insert(dir.end(), name.begin(), name.end());
    }
    // The end record needs the directory's start, so this is read before dir is appended.
    const uint32_t dir_at = static_cast<uint32_t>(out.size());
    out.insert(out.end(), dir.begin(), dir.end());
    put32(out, 0x06054b50), put16(out, 0), put16(out, 0), put16(out, uint32_t(files.size()));
    put16(out, uint32_t(files.size())), put32(out, uint32_t(dir.size())), put32(out, dir_at), put16(out, 0);
    return out;
}

// Two packs as preparation writes them: files with shared sectors and
// derived blobs (one empty), and files only.
void resident_seeds(const std::string &dir) {
    using namespace QuorvalenV4::resident;
    for (int variant = 0; variant < 2; variant++) {
        PSXResidentPack pack;
        PSXResidentSink sink;
        sink.pack = &pack;
        // Matches the three files added below.
        sink.file_count = 3;
        std::vector<uint8_t> a(4096), b(2048);
        for (size_t i = 0; i < a.size(); i++) a[i] = uint8_t(i * 7);
        for (size_t i = 0; i < b.size(); i++) b[i] = uint8_t(i * 3 + 1);
        // The third number must equal the blob's size and be a multiple of 2048; the 4000 bytes of
        // this file are padded to 4096.
        pack.files.push_back({300, 4000, 4096, 1, add_blob(sink, a.data(), a.size())});
        pack.files.push_back({20, 2048, 2048, 0, add_blob(sink, b.data(), b.size())});
        // Passes the same bytes as the first file. The sectors 300, 20 and 700 are out of order on
        // purpose for the index, which lists the files as 1, 0, 2.
        pack.files.push_back({700, 1, 4096, 0, add_blob(sink, a.data(), a.size())});
        if (variant == 0) {
            const uint8_t descriptor[16] = {1, 2, 3};
            // One derived record has a descriptor and no data, the next has data and no
            // descriptor.
            psx_resident_emit(&sink, 0, 5, descriptor, nullptr, 0);
            psx_resident_emit(&sink, 2, -1, nullptr, b.data(), 100);
        }
        // Runs after the last file is added, since the index covers the pack's file list.
        index_lba(pack);
        const Digest key = digest_of("seed", 4);
        publish(dir + (variant ? "/files.pack" : "/derived.pack"), pack, key);
    }
}

} // namespace

int main(int argc, char **argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "card" && argc == 3) {
        write(argv[2], card());
    } else if (what == "card-trailer" && argc == 3) {
        std::vector<uint8_t> b = card();
        const char trailer[] = "QVCARDX1 extension trailer";
        // sizeof counts the closing NUL, so 27 bytes are appended.
        b.insert(b.end(), trailer, trailer + sizeof trailer);
        write(argv[2], b);
    } else if (what == "shard" && argc == 3) {
        write(argv[2], shard());
    } else if (what == "snapshots" && argc == 3) {
        snapshots(argv[2]);
    } else if (what == "container" && argc == 3) {
        // A compressed container of a freshly booted machine.
        CPUState cpu;
        qvfuzz::boot_machine(&cpu);
        uint8_t *d = nullptr;
        size_t n = 0;
        if (!boot_state_save_buffer(&cpu, qvfuzz::kStateBios, qvfuzz::kStateEntry, &d, &n)) return 1;
        write(std::string(argv[2]) + "/packed.pst", std::vector<uint8_t>(d, d + n));
        std::free(d);
    } else if (what == "raw" && argc == 4) {
        write(argv[3], raw_from_iso(read_all(argv[2])));
    } else if (what == "audio" && argc == 4) {
        std::vector<uint8_t> b(size_t(std::atoi(argv[2])) * 2352);
        // i * 31 alone repeats every 256 bytes; i / 977 shifts the pattern as it goes.
        for (size_t i = 0; i < b.size(); i++) b[i] = uint8_t(i * 31 + i / 977);
        write(argv[3], b);
    } else if (what == "exe" && argc == 3) {
        write(argv[2], exe());
    } else if (what == "deflate" && argc == 3) {
        std::vector<uint8_t> text;
        // The phrase is 20 characters long, and i / 700 raises its letters by 0 to 4 along the
        // text, so it stays compressible without being one plain repeat.
        for (int i = 0; i < 3000; i++) text.push_back(static_cast<uint8_t>("the quick brown fox "[i % 20] + i / 700));
        // The three calls aim at DEFLATE's three block types: level 0 stores the text, Z_FIXED
        // forbids dynamic codes, and the default strategy may choose them.
        write(std::string(argv[2]) + "/dynamic", deflated(text, 9, Z_DEFAULT_STRATEGY));
        write(std::string(argv[2]) + "/fixed", deflated(text, 6, Z_FIXED));
        write(std::string(argv[2]) + "/stored", deflated(text, 0, Z_DEFAULT_STRATEGY));
    } else if (what == "modzip" && argc == 3) {
        const std::string manifest = "format_version = 11\nid = \"demo\"\nversion = \"1.0.0\"\nname = \"Demo\"\n"
                                     "[[target]]\ngame_id = \"SLUS-00001\"\n";
        write(std::string(argv[2]) + "/plain.zip", zip({{"manifest.toml", manifest}, {"data/a.bin", "abc"}}));
        write(std::string(argv[2]) + "/folders.zip",
              zip({{"d/", ""}, {"manifest.toml", manifest}, {"d/../e/f.txt", "f"}}));
    } else if (what == "resident" && argc == 3) {
        resident_seeds(argv[2]);
    } else if (what == "png" && argc == 3) {
        uint8_t px[4 * 4 * 4];
        for (size_t i = 0; i < sizeof px; i++) px[i] = static_cast<uint8_t>(i * 13);
        std::vector<uint8_t> b(png_encoded_size(4, 4, 4));
        b.resize(png_encode_channels(px, 4, 4, 4, b.data(), b.size()));
        write(argv[2], b);
    } else if (what == "images" && argc == 3) {
        // A JPEG and an uncompressed TGA of the same small picture.
        uint8_t px[8 * 8 * 3];
        for (size_t i = 0; i < sizeof px; i++) px[i] = static_cast<uint8_t>(i * 29);
        std::vector<uint8_t> jpg;
        // The encoder may deliver the image in several pieces, so the callback appends each to the
        // vector passed as context.
        stbi_write_jpg_to_func([](void *c, void *d, int n) {
            auto *v = static_cast<std::vector<uint8_t> *>(c);
            v->insert(v->end(), static_cast<uint8_t *>(d), static_cast<uint8_t *>(d) + n);
        }, &jpg, 8, 8, 3, px, 90);
        write(std::string(argv[2]) + "/small.jpg", jpg);
        std::vector<uint8_t> tga(18, 0);
        // Type 2 is uncompressed true colour; the rest set 8 by 8 pixels of 24 bits, matching the
        // 192 bytes of px.
        tga[2] = 2, tga[12] = 8, tga[14] = 8, tga[16] = 24;
        tga.insert(tga.end(), px, px + sizeof px);
        write(std::string(argv[2]) + "/small.tga", tga);
    } else {
        std::fprintf(stderr, "usage: fuzz_seed_writer card|card-trailer|shard OUT, snapshots DIR, raw ISO OUT, audio N OUT\n");
        return 2;
    }
    return 0;
}
