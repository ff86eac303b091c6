/*
 * Reads version 5 CHD images of CDs, from a file or from a memory block, one hunk at a time.
 * Opening checks the header, builds a map entry for each hunk, collects the metadata chain and
 * sizes the scratch buffers; a read then looks up the entry, fetches its bytes, runs the decoder
 * it names and checks the CRC where there is one. The inner code throws Failure, which opening and
 * reading turn into an error code and a sentence. Decoder contexts, scratch buffers and the file
 * position belong to the open image and are reused, so calls on one image must not overlap.
 */
#include "cdrom/chd_file.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr uint32_t kHeaderBytes = 124;
// Bounds the scratch buffers sized at open, and with them the size arithmetic of the decoders: at
// most 214 frames of 2448 bytes fit in a hunk.
constexpr uint32_t kMaxHunkBytes = 512u * 1024u;
constexpr uint32_t kFrame = CHD_CD_FRAME_BYTES;
constexpr uint32_t kSector = CHD_CD_SECTOR_BYTES;
constexpr uint32_t kSubcode = CHD_CD_SUBCODE_BYTES;

// Taking an array of five characters admits only four-letter literals with their terminator. The
// first letter ends up in the top byte, as in the file: "cdlz" becomes 0x63646C7A.
constexpr uint32_t fourcc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
           uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
}

constexpr uint32_t kCodecCdlz = fourcc("cdlz");
constexpr uint32_t kCodecCdzl = fourcc("cdzl");
constexpr uint32_t kCodecCdfl = fourcc("cdfl");
constexpr uint32_t kCodecCdzs = fourcc("cdzs");
constexpr uint32_t kCodecZlib = fourcc("zlib");
constexpr uint32_t kCodecLzma = fourcc("lzma");
constexpr uint32_t kCodecHuff = fourcc("huff");
constexpr uint32_t kCodecFlac = fourcc("flac");
constexpr uint32_t kCodecZstd = fourcc("zstd");

// Lets opening refuse a compressor that a hunk uses but no decoder handles. The list must stay in
// step with the switch in decode_hunk.
bool codec_known(uint32_t c) {
    switch (c) {
    case kCodecCdlz: case kCodecCdzl: case kCodecCdfl: case kCodecCdzs: case kCodecZlib:
    case kCodecLzma: case kCodecHuff: case kCodecFlac: case kCodecZstd:
        return true;
    default:
        return false;
    }
}

// For error messages: a byte that is not printable ASCII shows as a question mark, so a damaged
// tag cannot garble the text.
std::string fourcc_text(uint32_t c) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char ch = char((c >> shift) & 0xFF);
        s += (ch >= 0x20 && ch < 0x7F) ? ch : '?';
    }
    return s;
}

// Big-endian number of n bytes. n may be at most 8; with more, the leading bytes would be shifted
// out.
uint64_t be(const uint8_t *p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | p[i];
    return v;
}

// CRC-16, polynomial 0x1021, MSB first, start 0xFFFF, no final XOR: the
// check of the expanded map and of every decoded hunk.
struct Crc16Table {
    uint16_t t[256];
    constexpr Crc16Table() : t() {
        for (int i = 0; i < 256; i++) {
            uint16_t c = uint16_t(i << 8);
            for (int k = 0; k < 8; k++) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
            t[i] = c;
        }
    }
};
constexpr Crc16Table s_crc16;

// The caller passes the start value and may feed the result back in, which is how the map check
// runs over one row at a time.
uint16_t crc16_update(uint16_t crc, const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; i++) crc = uint16_t((crc << 8) ^ s_crc16.t[(crc >> 8) ^ p[i]]);
    return crc;
}

// ---- CD sector parity (Reed-Solomon P and Q over GF(2^8), x^8+x^4+x^3+x^2+1)

struct GfTables {
    // Doubling and division by 3 in the field. A value that overflows eight bits is reduced with
    // 0x11D, so 0x80 doubles to 0x1D.
    uint8_t mul2[256];
    uint8_t div3[256];
    constexpr GfTables() : mul2(), div3() {
        for (int i = 0; i < 256; i++) {
            uint8_t m = uint8_t((i << 1) ^ ((i & 0x80) ? 0x11D : 0));
            mul2[i] = m;
            // Three times i is its double XOR i itself, so that value is the index at which i is
            // stored. Tripling maps the 256 values one to one, which fills every slot.
            div3[uint8_t(m ^ i)] = uint8_t(i);
        }
    }
};
constexpr GfTables s_gf;

void parity_pair(const uint8_t *sector, bool zero_header, const uint16_t *offsets, int count,
                 uint8_t *a_out, uint8_t *b_out) {
    // b gathers the plain XOR of the code word's bytes, while a gathers the same bytes weighted by
    // rising powers of 2, the last one weighted 2.
    uint8_t a = 0, b = 0;
    for (int j = 0; j < count; j++) {
        uint16_t o = offsets[j];
        // Mode 2 parity is computed as if the address header were zero, so a
        // sector keeps valid parity wherever it is placed on the disc.
        uint8_t v = (zero_header && o < 4) ? 0 : sector[12 + o];
        a ^= v;
        b ^= v;
        a = s_gf.mul2[a];
    }
    // Solves for the two parity bytes A and B, which must satisfy A ^ B = b and 2A ^ B = 2a.
    // Adding the two gives 3A = 2a ^ b, hence the division by 3, and then B = b ^ A.
    a = s_gf.div3[uint8_t(s_gf.mul2[a] ^ b)];
    b ^= a;
    *a_out = a;
    *b_out = b;
}

// The P parity follows the 12 sync bytes and the 2064 bytes it covers, at 2076. Its 172 bytes end
// where the Q parity starts, at 2248, and the 104 Q bytes fill the sector to 2352.
constexpr uint32_t kPBase = 0x81C;
constexpr uint32_t kQBase = 0x8C8;

const uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

bool huffman_build(const uint8_t *lengths, int symbols, int max_bits, std::vector<uint16_t> &table);

// ---- bit stream, MSB first; reads past the end give zeros

struct BitReader {
    // pos counts bits, not bytes. Since reads past the end return zeros instead of failing, a
    // decoder must ask overrun() before it believes its result.
    const uint8_t *data;
    size_t bytes;
    uint64_t pos = 0;
    BitReader(const uint8_t *d, size_t n) : data(d), bytes(n) {}
    // Looks ahead without moving; n may be at most 32, the width of the result.
    uint32_t peek(int n) const {
        uint32_t v = 0;
        for (int i = 0; i < n; i++) {
            uint64_t bit = pos + uint64_t(i);
            uint32_t b = 0;
            if (bit / 8 < bytes) b = (data[bit / 8] >> (7 - bit % 8)) & 1u;
            v = v << 1 | b;
        }
        return v;
    }
    uint32_t read(int n) {
        uint32_t v = peek(n);
        pos += uint64_t(n);
        return v;
    }
    // Standing exactly at the end is not an overrun; only bits used beyond it are.
    bool overrun() const { return pos > uint64_t(bytes) * 8; }
};

// Canonical code in which the longest codes take the smallest values. The
// table maps the next max_bits bits to (symbol << 5 | length); length 0
// marks a bit pattern that no code starts.
bool huffman_build(const uint8_t *lengths, int symbols, int max_bits, std::vector<uint16_t> &table) {
    // Indexed by code length. Length 0 means the symbol is not used, and the loops below leave
    // that entry out.
    uint32_t count[33] = {};
    for (int s = 0; s < symbols; s++) {
        if (lengths[s] > max_bits) return false;
        count[lengths[s]]++;
    }
    uint32_t first[33] = {};
    uint32_t c = 0;
    // Codes are dealt out from the longest length down; halving the running count gives the first
    // free code one bit shorter. Lengths 1, 2, 2 give the codes 1, 00 and 01.
    for (int len = 32; len >= 1; len--) {
        // An odd count would leave a code without its sibling, and a count above the 2^len codes
        // of that length would oversubscribe it. Both mean the lengths are damaged.
        if (len >= 2 && ((c + count[len]) & 1u)) return false;
        if (len <= max_bits && c + count[len] > (1u << len)) return false;
        first[len] = c;
        c = (c + count[len]) / 2;
    }
    table.assign(size_t(1) << max_bits, 0);
    for (int s = 0; s < symbols; s++) {
        int len = lengths[s];
        if (len == 0) continue;
        uint32_t code = first[len]++;
        uint32_t lo = code << (max_bits - len), hi = (code + 1) << (max_bits - len);
        // A short code owns every pattern that begins with it: with max_bits 8, a code of 3 bits
        // fills 32 entries. The packed entry leaves 11 bits for the symbol, enough for the 256
        // used here.
        for (uint32_t k = lo; k < hi; k++) table[k] = uint16_t(s << 5 | len);
    }
    return true;
}

// Returns the symbol, or -1 where no code matches.
int huffman_decode(BitReader &br, const std::vector<uint16_t> &table, int max_bits) {
    // max_bits must be the value the table was built with, because it sets the table's size. Only
    // the matched code's own length is consumed, not all the bits looked at.
    uint16_t e = table[br.peek(max_bits)];
    if ((e & 31) == 0) return -1;
    br.pos += e & 31;
    return e >> 5;
}

// ---- file access over a FILE or a memory block

struct Source {
    // With mem set, reads come from the block and fp is not touched. The block is not owned here.
    FILE *fp = nullptr;
    const uint8_t *mem = nullptr;
    uint64_t size = 0;

    bool read_at(uint64_t offset, void *out, size_t n) {
        // Compares against what is left instead of adding offset and n, which could wrap for an
        // offset taken from a damaged file.
        if (offset > size || n > size - offset) return false;
        if (n == 0) return true;
        if (mem) {
            std::memcpy(out, mem + offset, n);
            return true;
        }
        if (fseeko(fp, off_t(offset), SEEK_SET) != 0) return false;
        return std::fread(out, 1, n, fp) == n;
    }
};

// Kinds 0 to 6 go into the expanded map row whose CRC is checked at open, so their numbers are
// part of the format. decode_hunk also relies on the order: kinds up to kStored carry a CRC.
enum EntryKind : uint8_t {
    // 0-3: compressed with compressors[kind]
    kStored = 4,     // verbatim, with a CRC
    kSelf = 5,       // same data as another hunk of this file
    kParent = 6,     // data of the parent image
    kPlain = 7,      // uncompressed map: verbatim, no CRC
    kZeros = 8,      // uncompressed map: never written
};

// Where one hunk's data comes from. Once the image is open, a self entry's offset names a hunk
// with data of its own, and no parent entry remains because opening refuses them.
struct MapEntry {
    uint8_t kind;
    uint32_t length;
    uint64_t offset; // file offset, hunk number (self) or unit (parent)
    uint16_t crc;
};

// Only the place of an entry is kept; its bytes are read from the source when they are asked for.
struct MetaEntry {
    uint32_t tag;
    uint8_t flags;
    uint32_t length;
    uint64_t data_offset;
};

// What the FLAC callbacks share for one decode. The decoder sees one continuous stream, a made-up
// header followed by the caller's frames, and pos runs over both.
struct FlacInput {
    uint8_t header[42];
    const uint8_t *data;
    size_t data_bytes;
    size_t pos; // in header + data
    uint8_t *out;
    uint32_t samples_needed;
    uint32_t samples_done;
    bool big_endian;
    bool failed;
};

} // namespace

struct chd_file {
    Source src;
    std::string name;
    ChdHeader header{};
    uint32_t frames_per_hunk = 0;
    std::vector<MapEntry> map;
    std::vector<MetaEntry> meta;
    std::string last_error;

    // Scratch for one hunk, sized once at open: the packed bytes, then the sectors and the subcode
    // before they are interleaved.
    std::vector<uint8_t> compressed;
    std::vector<uint8_t> sectors;
    std::vector<uint8_t> subcode;
    // The three decoder contexts are made when a hunk first needs them and then kept, so later
    // hunks skip the set-up.
    z_stream zs{};
    bool zs_ready = false;
    ZSTD_DCtx *zstd = nullptr;
    FLAC__StreamDecoder *flac = nullptr;

    // Also runs when opening fails halfway, so each resource is tested before it is released. A
    // memory block stays with the caller.
    ~chd_file() {
        if (zs_ready) inflateEnd(&zs);
        if (zstd) ZSTD_freeDCtx(zstd);
        if (flac) FLAC__stream_decoder_delete(flac);
        if (src.fp) std::fclose(src.fp);
    }
};

namespace {

// Failure inside open or read: a code and its sentence.
struct Failure {
    int code;
    std::string text;
};

[[noreturn]] void fail(int code, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Never returns, so callers carry on below it without a return of their own. Text beyond 319
// characters is cut.
void fail(int code, const char *fmt, ...) {
    char buf[320];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    throw Failure{code, buf};
}

// ---- decoders; each must produce exactly n bytes

bool inflate_exact(chd_file &f, const uint8_t *in, size_t in_bytes, uint8_t *out, size_t n) {
    if (!f.zs_ready) {
        std::memset(&f.zs, 0, sizeof f.zs);
        // The negative window size selects bare deflate data without the zlib header and checksum.
        // Later calls only reset the stream.
        if (inflateInit2(&f.zs, -15) != Z_OK) return false;
        f.zs_ready = true;
    } else if (inflateReset(&f.zs) != Z_OK) {
        return false;
    }
    f.zs.next_in = const_cast<Bytef *>(in);
    f.zs.avail_in = uInt(in_bytes);
    f.zs.next_out = out;
    f.zs.avail_out = uInt(n);
    int r = inflate(&f.zs, Z_FINISH);
    // The stream must end and have given exactly n bytes. One that would give more runs out of
    // room before its end and fails the first test.
    return r == Z_STREAM_END && f.zs.total_out == n;
}

bool lzma_exact(const uint8_t *in, size_t in_bytes, uint8_t *out, size_t n) {
    // Raw LZMA1 with no end marker: the decoder is stopped after n bytes,
    // since the range coder's flush bytes would decode into more.
    lzma_options_lzma opt;
    if (lzma_lzma_preset(&opt, 9)) return false;
    // Matches cannot reach back further than the start of the output, so a dictionary as large as
    // the output is enough.
    opt.dict_size = uint32_t(std::max<size_t>(n, LZMA_DICT_SIZE_MIN));
    // A raw stream carries no parameters of its own, so these must equal the ones it was written
    // with; others would decode to garbage.
    opt.lc = 3;
    opt.lp = 0;
    opt.pb = 2;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&s, filters) != LZMA_OK) return false;
    s.next_in = in;
    s.avail_in = in_bytes;
    s.next_out = out;
    s.avail_out = n;
    bool ok = false;
    for (;;) {
        lzma_ret r = lzma_code(&s, LZMA_RUN);
        // Tested before the return code, because a full output is success whatever the decoder
        // says about the bytes after it. Input that runs dry ends in an error code, which leaves
        // the loop.
        if (s.avail_out == 0) {
            ok = true;
            break;
        }
        if (r != LZMA_OK) break;
    }
    lzma_end(&s);
    return ok;
}

bool zstd_exact(chd_file &f, const uint8_t *in, size_t in_bytes, uint8_t *out, size_t n) {
    if (!f.zstd && !(f.zstd = ZSTD_createDCtx())) return false;
    size_t r = ZSTD_decompressDCtx(f.zstd, out, n, in, in_bytes);
    // A frame that decodes cleanly but to fewer than n bytes is refused as well.
    return !ZSTD_isError(r) && r == n;
}

FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder *, FLAC__byte buffer[],
                                        size_t *bytes, void *user) {
    auto &in = *static_cast<FlacInput *>(user);
    size_t total = sizeof in.header + in.data_bytes;
    if (in.pos >= total) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    // One request may straddle the end of the made-up header, so each byte picks its own side.
    size_t n = std::min(*bytes, total - in.pos);
    for (size_t i = 0; i < n; i++) {
        size_t p = in.pos + i;
        buffer[i] = p < sizeof in.header ? in.header[p] : in.data[p - sizeof in.header];
    }
    in.pos += n;
    *bytes = n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus flac_seek(const FLAC__StreamDecoder *, FLAC__uint64 to, void *user) {
    auto &in = *static_cast<FlacInput *>(user);
    if (to > sizeof in.header + in.data_bytes) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    in.pos = size_t(to);
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus flac_tell(const FLAC__StreamDecoder *, FLAC__uint64 *at, void *user) {
    *at = static_cast<FlacInput *>(user)->pos;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus flac_length(const FLAC__StreamDecoder *, FLAC__uint64 *len,
                                            void *user) {
    auto &in = *static_cast<FlacInput *>(user);
    *len = sizeof in.header + in.data_bytes;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool flac_eof(const FLAC__StreamDecoder *, void *user) {
    auto &in = *static_cast<FlacInput *>(user);
    return in.pos >= sizeof in.header + in.data_bytes;
}

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                          const FLAC__int32 *const buffer[], void *user) {
    auto &in = *static_cast<FlacInput *>(user);
    uint32_t n = frame->header.blocksize;
    // Anything but 16-bit stereo is refused, and so is a block longer than the room left, which
    // would write past the caller's buffer.
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 ||
        n > in.samples_needed - in.samples_done) {
        in.failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // A sample pair takes 4 bytes, so the samples done so far give the place to continue.
    uint8_t *o = in.out + size_t(in.samples_done) * 4;
    for (uint32_t i = 0; i < n; i++) {
        for (int ch = 0; ch < 2; ch++) {
            uint16_t v = uint16_t(buffer[ch][i]);
            if (in.big_endian) {
                o[0] = uint8_t(v >> 8);
                o[1] = uint8_t(v);
            } else {
                o[0] = uint8_t(v);
                o[1] = uint8_t(v >> 8);
            }
            o += 2;
        }
    }
    in.samples_done += n;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flac_metadata(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *, void *) {}

void flac_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *user) {
    static_cast<FlacInput *>(user)->failed = true;
}

// Decodes bare FLAC frames (2 channels, 16 bits) of the given block size
// into samples * 4 bytes; *used gets the bytes the frames occupied.
bool flac_exact(chd_file &f, const uint8_t *in, size_t in_bytes, uint8_t *out, uint32_t samples,
                uint32_t block, bool big_endian, size_t *used) {
    if (!f.flac && !(f.flac = FLAC__stream_decoder_new())) return false;
    FlacInput st{};
    // STREAMINFO for the bare frames; its block sizes must be the real ones,
    // since the decoder turns frame numbers into sample numbers with them.
    static const uint8_t head[8] = {'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22};
    std::memcpy(st.header, head, 8);
    // The same size is stored as the smallest and the largest block: 2352 becomes 0x09, 0x30
    // twice.
    st.header[8] = st.header[10] = uint8_t(block >> 8);
    st.header[9] = st.header[11] = uint8_t(block);
    static const uint8_t format[8] = {0x0A, 0xC4, 0x42, 0xF0, 0, 0, 0, 0};
    std::memcpy(st.header + 18, format, 8);
    st.data = in;
    st.data_bytes = in_bytes;
    st.out = out;
    st.samples_needed = samples;
    st.big_endian = big_endian;
    if (FLAC__stream_decoder_init_stream(f.flac, flac_read, flac_seek, flac_tell, flac_length,
                                         flac_eof, flac_write, flac_metadata, flac_error,
                                         &st) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;
    bool ok = FLAC__stream_decoder_process_until_end_of_metadata(f.flac) && !st.failed;
    // Each call decodes one frame; stop at the last sample, because what
    // follows the frames is another stream.
    for (uint32_t guard = 0; ok && st.samples_done < samples; guard++) {
        uint32_t before = st.samples_done;
        if (!FLAC__stream_decoder_process_single(f.flac) || st.failed ||
            FLAC__stream_decoder_get_state(f.flac) == FLAC__STREAM_DECODER_END_OF_STREAM ||
            (st.samples_done == before && guard > 4))
            ok = false;
    }
    FLAC__uint64 position = 0;
    // The position counts the made-up header too, so it must lie past that and within the input
    // before it can become a length.
    if (ok && (!FLAC__stream_decoder_get_decode_position(f.flac, &position) ||
               position < sizeof st.header || position - sizeof st.header > in_bytes))
        ok = false;
    // Needed on failure as well: it ends the use of st, which lives only in this call, and makes
    // the decoder ready for the next set-up.
    FLAC__stream_decoder_finish(f.flac);
    if (ok && used) *used = size_t(position - sizeof st.header);
    return ok;
}

// Static Huffman byte coder of whole hunks.
bool huff_exact(const uint8_t *in, size_t in_bytes, uint8_t *out, size_t n) {
    BitReader br(in, in_bytes);
    uint8_t small[24] = {};
    small[0] = uint8_t(br.read(3));
    // The code lengths come packed by a smaller code of 24 symbols. After symbol 0 comes a count
    // of symbols to leave unused: with 2, symbols 1 and 2 stay at length 0 and reading resumes at
    // 3. A 7 ends the list early.
    uint32_t skip = br.read(3);
    for (uint32_t s = skip + 1; s < 24; s++) {
        uint32_t v = br.read(3);
        if (v == 7) break;
        small[s] = uint8_t(v);
    }
    std::vector<uint16_t> small_table;
    if (!huffman_build(small, 24, 6, small_table)) return false;
    uint8_t lengths[256] = {};
    uint32_t last = 0;
    for (int s = 0; s < 256;) {
        int v = huffman_decode(br, small_table, 6);
        if (v < 0 || br.overrun()) return false;
        // A symbol above 0 is a code length plus 1; symbol 0 repeats the last length.
        if (v > 0) {
            last = uint32_t(v - 1);
            if (last > 16) return false;
            lengths[s++] = uint8_t(last);
        } else {
            // The three bits mean 2 to 9 repeats, and 9 is extended by eight more bits. A value of
            // 3 gives 5 repeats; 7 followed by 10 gives 19. A run past the 256th symbol is cut
            // off.
            uint32_t run = br.read(3) + 2;
            if (run == 9) run += br.read(8);
            for (uint32_t k = 0; k < run && s < 256; k++) lengths[s++] = uint8_t(last);
        }
    }
    std::vector<uint16_t> table;
    if (!huffman_build(lengths, 256, 16, table)) return false;
    for (size_t i = 0; i < n; i++) {
        int v = huffman_decode(br, table, 16);
        if (v < 0) return false;
        out[i] = uint8_t(v);
    }
    // Input that ended early was read on as zeros and may have decoded without complaint, so the
    // overrun is checked once at the end.
    return !br.overrun();
}

// The block size the frames were written with, in stereo samples, found by halving until it fits
// the limit. 8 sectors hold 18816 bytes or 4704 samples, which a limit of 2352 halves once to
// 2352.
uint32_t flac_block(uint32_t bytes, uint32_t limit) {
    uint32_t b = bytes / 4;
    while (b > limit) b /= 2;
    return b;
}

// The codecs pack all sectors of a hunk together and all subcode after them. The caller's hunk has
// each sector followed by its own subcode.
void interleave(const chd_file &f, uint8_t *out) {
    for (uint32_t i = 0; i < f.frames_per_hunk; i++) {
        std::memcpy(out + size_t(i) * kFrame, f.sectors.data() + size_t(i) * kSector, kSector);
        std::memcpy(out + size_t(i) * kFrame + kSector, f.subcode.data() + size_t(i) * kSubcode,
                    kSubcode);
    }
}

void decode_cd_hunk(chd_file &f, uint32_t codec, const uint8_t *in, uint32_t len, uint8_t *out,
                    uint32_t hunk) {
    const uint32_t frames = f.frames_per_hunk;
    const size_t sector_bytes = size_t(frames) * kSector, sub_bytes = size_t(frames) * kSubcode;
    if (codec == kCodecCdfl) {
        size_t used = 0;
        // A sector is 588 stereo samples of 4 bytes. The FLAC layout stores no stream length, so
        // the place where decoding stopped tells where the subcode starts.
        if (!flac_exact(f, in, len, f.sectors.data(), frames * 588, flac_block(frames * kSector, 2352),
                        true, &used))
            fail(CHD_ERR_DECOMPRESSION, "hunk %u: its FLAC sector data does not decode", hunk);
        if (!inflate_exact(f, in + used, len - used, f.subcode.data(), sub_bytes))
            fail(CHD_ERR_DECOMPRESSION, "hunk %u: its subcode does not decode", hunk);
        interleave(f, out);
        return;
    }
    // The other codecs begin with one bit per frame and the length of the sector stream. A hunk of
    // 8 frames (19584 bytes) has 1 + 2 such bytes, so its sector stream starts at byte 3.
    const uint32_t bitmap_bytes = (frames + 7) / 8;
    const uint32_t length_bytes = f.header.hunk_bytes < 65536 ? 2 : 3;
    if (len < bitmap_bytes + length_bytes)
        fail(CHD_ERR_DECOMPRESSION, "hunk %u: %u bytes are too few for a CD hunk", hunk, len);
    uint64_t base = be(in + bitmap_bytes, int(length_bytes));
    uint64_t base_at = bitmap_bytes + length_bytes;
    // The length comes from the file, so it is checked before it is used to find the subcode;
    // otherwise the remaining size would wrap.
    if (base > len - base_at)
        fail(CHD_ERR_DECOMPRESSION, "hunk %u: sector stream of %llu bytes passes the hunk's end",
             hunk, (unsigned long long)base);
    const uint8_t *sub = in + base_at + base;
    size_t sub_in = size_t(len - base_at - base);
    bool ok;
    if (codec == kCodecCdlz)
        ok = lzma_exact(in + base_at, size_t(base), f.sectors.data(), sector_bytes);
    else if (codec == kCodecCdzl)
        ok = inflate_exact(f, in + base_at, size_t(base), f.sectors.data(), sector_bytes);
    else
        ok = zstd_exact(f, in + base_at, size_t(base), f.sectors.data(), sector_bytes);
    if (!ok) fail(CHD_ERR_DECOMPRESSION, "hunk %u: its sector data does not decode", hunk);
    // Only the zstd codec packs the subcode its own way; the LZMA and deflate codecs both use
    // deflate for it.
    ok = codec == kCodecCdzs ? zstd_exact(f, sub, sub_in, f.subcode.data(), sub_bytes)
                             : inflate_exact(f, sub, sub_in, f.subcode.data(), sub_bytes);
    if (!ok) fail(CHD_ERR_DECOMPRESSION, "hunk %u: its subcode does not decode", hunk);
    interleave(f, out);
    // Frames whose sync and parity the writer dropped because it could
    // rebuild them from the rest of the sector.
    for (uint32_t i = 0; i < frames; i++) {
        // Bits count from the lowest: frame 10 is bit 2 of the second byte.
        if (!(in[i / 8] & (1u << (i % 8)))) continue;
        uint8_t *sector = out + size_t(i) * kFrame;
        std::memcpy(sector, kSync, sizeof kSync);
        // Needs the rest of the sector in place, as the parity is computed from it and the mode
        // byte decides how. It also has to happen before the caller's CRC check, which covers the
        // rebuilt bytes.
        chd_cd_generate_ecc(sector);
    }
}

void decode_hunk(chd_file &f, uint32_t hunk, uint8_t *out) {
    const uint32_t hunk_bytes = f.header.hunk_bytes;
    const MapEntry *e = &f.map[hunk];
    uint32_t source = hunk;
    // From here on the copied hunk's entry is used, including its CRC, and most messages name that
    // hunk instead of the one asked for.
    if (e->kind == kSelf) {
        // Chains were resolved at open: offset names a hunk with data.
        source = uint32_t(e->offset);
        e = &f.map[source];
    }
    switch (e->kind) {
    case kZeros:
        std::memset(out, 0, hunk_bytes);
        return;
    case kPlain:
    case kStored:
        if (!f.src.read_at(e->offset, out, hunk_bytes))
            fail(CHD_ERR_READ, "hunk %u: cannot read %u bytes at offset %llu", source, hunk_bytes,
                 (unsigned long long)e->offset);
        break;
    case 0: case 1: case 2: case 3: {
        uint32_t codec = f.header.compressors[e->kind];
        // Fits the scratch buffer, because opening refused any entry whose packed length exceeds a
        // hunk.
        if (!f.src.read_at(e->offset, f.compressed.data(), e->length))
            fail(CHD_ERR_READ, "hunk %u: cannot read %u bytes at offset %llu", source, e->length,
                 (unsigned long long)e->offset);
        const uint8_t *in = f.compressed.data();
        bool ok = true;
        switch (codec) {
        case kCodecCdlz: case kCodecCdzl: case kCodecCdfl: case kCodecCdzs:
            decode_cd_hunk(f, codec, in, e->length, out, source);
            break;
        case kCodecZlib: ok = inflate_exact(f, in, e->length, out, hunk_bytes); break;
        case kCodecLzma: ok = lzma_exact(in, e->length, out, hunk_bytes); break;
        case kCodecZstd: ok = zstd_exact(f, in, e->length, out, hunk_bytes); break;
        case kCodecHuff: ok = huff_exact(in, e->length, out, hunk_bytes); break;
        case kCodecFlac:
            // The first byte names the byte order the samples are written in.
            ok = e->length >= 1 && (in[0] == 'L' || in[0] == 'B') &&
                 flac_exact(f, in + 1, e->length - 1, out, hunk_bytes / 4,
                            flac_block(hunk_bytes, 2048), in[0] == 'B', nullptr);
            break;
        default:
            fail(CHD_ERR_UNSUPPORTED_CODEC, "hunk %u: unknown compressor", source);
        }
        if (!ok)
            fail(CHD_ERR_DECOMPRESSION, "hunk %u: its %s data does not decode", source,
                 fourcc_text(codec).c_str());
        break;
    }
    default:
        fail(CHD_ERR_INVALID_MAP, "hunk %u has no data in this file", hunk);
    }
    // Zero hunks have already returned and plain ones have no CRC in their map, so neither is
    // checked.
    if (e->kind <= kStored) {
        uint16_t crc = crc16_update(0xFFFF, out, hunk_bytes);
        if (crc != e->crc)
            fail(CHD_ERR_HUNK_CRC, "hunk %u fails its CRC check (%04x, expected %04x)", source, crc,
                 e->crc);
    }
}

// ---- opening

void read_or_fail(chd_file &f, int code, uint64_t offset, void *out, size_t n, const char *what) {
    if (!f.src.read_at(offset, out, n))
        fail(code, "%s at offset %llu (%zu bytes) lies past the end of the file", what,
             (unsigned long long)offset, n);
}

void parse_header(chd_file &f) {
    uint8_t h[kHeaderBytes];
    if (f.src.size < 8 || !f.src.read_at(0, h, 8) || std::memcmp(h, "MComprHD", 8) != 0)
        fail(CHD_ERR_NOT_CHD, "not a CHD image (no MComprHD signature)");
    // Length and version are read before the rest, so that an image of another version is reported
    // as such even when it is too short for this header.
    if (f.src.size < 16) fail(CHD_ERR_INVALID_HEADER, "the header is truncated");
    read_or_fail(f, CHD_ERR_INVALID_HEADER, 0, h, 16, "the header");
    uint32_t length = uint32_t(be(h + 8, 4)), version = uint32_t(be(h + 12, 4));
    if (version >= 1 && version <= 4)
        fail(CHD_ERR_UNSUPPORTED_VERSION, "old CHD version %u; only version 5 is read", version);
    if (version != 5)
        fail(CHD_ERR_UNSUPPORTED_VERSION, "unknown CHD version %u; only version 5 is read", version);
    if (length != kHeaderBytes)
        fail(CHD_ERR_INVALID_HEADER, "header length %u, expected 124 for version 5", length);
    if (f.src.size < kHeaderBytes) fail(CHD_ERR_INVALID_HEADER, "the header is truncated");
    read_or_fail(f, CHD_ERR_INVALID_HEADER, 0, h, kHeaderBytes, "the header");
    ChdHeader &hd = f.header;
    hd.version = version;
    for (int i = 0; i < 4; i++) hd.compressors[i] = uint32_t(be(h + 16 + 4 * i, 4));
    hd.logical_bytes = be(h + 32, 8);
    hd.map_offset = be(h + 40, 8);
    hd.meta_offset = be(h + 48, 8);
    hd.hunk_bytes = uint32_t(be(h + 56, 4));
    hd.unit_bytes = uint32_t(be(h + 60, 4));
    std::memcpy(hd.raw_sha1, h + 64, 20);
    std::memcpy(hd.sha1, h + 84, 20);
    std::memcpy(hd.parent_sha1, h + 104, 20);

    if (hd.hunk_bytes == 0 || hd.hunk_bytes % kFrame != 0)
        fail(CHD_ERR_NOT_CD, "hunk size %u is not a non-zero multiple of 2448 (not a CD image)",
             hd.hunk_bytes);
    if (hd.hunk_bytes > kMaxHunkBytes)
        fail(CHD_ERR_INVALID_HEADER, "hunk size %u is above the format's 512 KiB", hd.hunk_bytes);
    if (hd.unit_bytes != kFrame)
        fail(CHD_ERR_NOT_CD, "unit size %u, expected 2448 for a CD image", hd.unit_bytes);
    // A parent hash with any byte set marks an image that stores only differences from another
    // one.
    for (uint8_t b : hd.parent_sha1)
        if (b) fail(CHD_ERR_REQUIRES_PARENT, "needs a parent image, which is not supported");
    // Rounds up for a last partial hunk without an addition that could overflow: 20000 bytes in
    // hunks of 19584 make 2.
    uint64_t hunks = hd.logical_bytes / hd.hunk_bytes + (hd.logical_bytes % hd.hunk_bytes != 0);
    // Every hunk costs at least one bit of map, so more hunks than that
    // can only come from a damaged size field.
    if (hunks > 0xFFFFFFFFull || hunks > f.src.size * 8)
        fail(CHD_ERR_INVALID_HEADER, "logical size %llu is impossible for a file of %llu bytes",
             (unsigned long long)hd.logical_bytes, (unsigned long long)f.src.size);
    // The cast loses nothing, since the check above limits the count to 32 bits.
    hd.hunk_count = uint32_t(hunks);
    f.frames_per_hunk = hd.hunk_bytes / kFrame;
}

void read_uncompressed_map(chd_file &f) {
    const ChdHeader &hd = f.header;
    uint64_t bytes = uint64_t(hd.hunk_count) * 4;
    // Checked before the buffer is allocated, so a damaged count ends in an error message and not
    // in a huge allocation.
    if (hd.map_offset > f.src.size || f.src.size - hd.map_offset < bytes)
        fail(CHD_ERR_INVALID_MAP, "the hunk map (%u hunks) lies past the end of the file",
             hd.hunk_count);
    std::vector<uint8_t> raw(static_cast<size_t>(bytes));
    read_or_fail(f, CHD_ERR_INVALID_MAP, hd.map_offset, raw.data(), raw.size(), "the hunk map");
    f.map.resize(hd.hunk_count);
    for (uint32_t h = 0; h < hd.hunk_count; h++) {
        uint64_t v = be(&raw[size_t(h) * 4], 4);
        MapEntry &e = f.map[h];
        if (v == 0) {
            e = {kZeros, 0, 0, 0};
            continue;
        }
        // Entries count in whole hunks: 3 with hunks of 19584 bytes means offset 58752. The
        // product is 64 bits wide, so it does not overflow.
        uint64_t at = v * hd.hunk_bytes;
        if (at > f.src.size || f.src.size - at < hd.hunk_bytes)
            fail(CHD_ERR_INVALID_MAP, "hunk %u at offset %llu lies past the end of the file", h,
                 (unsigned long long)at);
        e = {kPlain, hd.hunk_bytes, at, 0};
    }
}

// Writes the low n bytes of v, highest first; anything above them is dropped.
void put_be(uint8_t *p, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; i--, v >>= 8) p[i] = uint8_t(v);
}

// The map is one bit stream: the type code, then the types of all hunks, then the fields of each
// hunk in order. The entries are expanded and checked against the CRC first, and only then judged
// one by one and freed of copy chains.
void read_compressed_map(chd_file &f) {
    const ChdHeader &hd = f.header;
    const uint32_t hunks = hd.hunk_count;
    uint8_t mh[16];
    read_or_fail(f, CHD_ERR_INVALID_MAP, hd.map_offset, mh, 16, "the hunk map header");
    // cursor starts at the first hunk's file offset. Packed and stored hunks lie one after
    // another, so their offsets are summed up and not stored in the map.
    uint64_t map_bytes = be(mh, 4), cursor = be(mh + 4, 6);
    uint16_t map_crc = uint16_t(be(mh + 10, 2));
    int length_bits = mh[12], self_bits = mh[13], parent_bits = mh[14];
    // A wider field would not fit the 32-bit result of BitReader::read.
    if (length_bits > 32 || self_bits > 32 || parent_bits > 32)
        fail(CHD_ERR_INVALID_MAP, "hunk map field widths %d/%d/%d are above 32 bits", length_bits,
             self_bits, parent_bits);
    // The 16-byte read above succeeded, so this subtraction cannot wrap.
    if (f.src.size - hd.map_offset - 16 < map_bytes)
        fail(CHD_ERR_INVALID_MAP, "the hunk map (%llu bytes) lies past the end of the file",
             (unsigned long long)map_bytes);
    std::vector<uint8_t> bits(static_cast<size_t>(map_bytes));
    read_or_fail(f, CHD_ERR_INVALID_MAP, hd.map_offset + 16, bits.data(), bits.size(), "the hunk map");
    BitReader br(bits.data(), bits.size());

    // The code of the hunk types: 16 lengths of 4 bits with a run escape.
    uint8_t lengths[16] = {};
    for (int i = 0; i < 16;) {
        uint32_t v = br.read(4);
        // 1 is the escape. 1, 1 stands for a single length of 1, while 1, 4, 2 stands for five
        // lengths of 4.
        if (v != 1) {
            lengths[i++] = uint8_t(v);
            continue;
        }
        uint32_t w = br.read(4);
        if (w == 1) {
            lengths[i++] = 1;
            continue;
        }
        uint32_t run = br.read(4) + 3;
        if (i + run > 16) fail(CHD_ERR_INVALID_MAP, "hunk map code lengths run past 16 symbols");
        for (uint32_t k = 0; k < run; k++) lengths[i++] = uint8_t(w);
    }
    std::vector<uint16_t> table;
    if (!huffman_build(lengths, 16, 8, table))
        fail(CHD_ERR_INVALID_MAP, "the hunk map's type code is not a valid prefix code");

    auto symbol = [&]() {
        int s = huffman_decode(br, table, 8);
        if (s < 0 || br.overrun()) fail(CHD_ERR_INVALID_MAP, "the hunk map's type codes are damaged");
        return uint32_t(s);
    };
    std::vector<uint8_t> types(hunks);
    // last is the type that the repeat codes refer to, and run counts the hunks still to receive
    // it. A repeat before the first plain type yields type 0.
    uint32_t last = 0, run = 0;
    for (uint32_t h = 0; h < hunks; h++) {
        if (run > 0) {
            types[h] = uint8_t(last);
            run--;
            continue;
        }
        uint32_t s = symbol();
        if (s == 7) {
            types[h] = uint8_t(last);
            // This hunk takes the type too, so the short form covers at least 3 hunks.
            run = 2 + symbol();
        } else if (s == 8) {
            types[h] = uint8_t(last);
            // Read in a statement of its own, because the order of two calls within one expression
            // is not fixed. A high part of 1 and a low part of 2 give 36 further hunks.
            uint32_t hi = symbol();
            run = 18 + 16 * hi + symbol();
        } else if (s >= 14) {
            fail(CHD_ERR_INVALID_MAP, "hunk %u has the invalid type %u", h, s);
        } else {
            types[h] = uint8_t(s);
            last = s;
        }
    }

    f.map.resize(hunks);
    // The short forms 9 to 13 refer to the last copy or parent reference, so these carry over from
    // hunk to hunk.
    uint64_t last_self = 0, last_parent = 0;
    uint16_t crc = 0xFFFF;
    for (uint32_t h = 0; h < hunks; h++) {
        MapEntry e{};
        switch (types[h]) {
        case 0: case 1: case 2: case 3:
            e.kind = types[h];
            e.length = br.read(length_bits);
            e.offset = cursor;
            e.crc = uint16_t(br.read(16));
            cursor += e.length;
            break;
        case 4:
            e.kind = kStored;
            e.length = hd.hunk_bytes;
            e.offset = cursor;
            e.crc = uint16_t(br.read(16));
            cursor += hd.hunk_bytes;
            break;
        case 5: e.kind = kSelf; e.offset = last_self = br.read(self_bits); break;
        case 6: e.kind = kParent; e.offset = last_parent = br.read(parent_bits); break;
        case 9: e.kind = kSelf; e.offset = last_self; break;
        // A run of copies of consecutive hunks needs one explicit number: 40 followed by two of
        // these gives 40, 41, 42.
        case 10: e.kind = kSelf; e.offset = ++last_self; break;
        case 11:
            e.kind = kParent;
            // The same place in the parent, counted in units: hunk 5 with 8 frames to a hunk gives
            // unit 40.
            e.offset = last_parent = uint64_t(h) * hd.hunk_bytes / hd.unit_bytes;
            break;
        case 12: e.kind = kParent; e.offset = last_parent; break;
        case 13:
            e.kind = kParent;
            e.offset = last_parent += hd.hunk_bytes / hd.unit_bytes;
            break;
        default:
            fail(CHD_ERR_INVALID_MAP, "hunk %u has the invalid type %u", h, types[h]);
        }
        // The CRC covers this expanded form, 12 bytes a hunk with the short types already replaced
        // by 5 or 6. The order and widths of the fields must therefore stay as they are.
        uint8_t row[12];
        row[0] = e.kind;
        put_be(row + 1, e.length, 3);
        put_be(row + 4, e.offset, 6);
        put_be(row + 10, e.crc, 2);
        crc = crc16_update(crc, row, sizeof row);
        f.map[h] = e;
    }
    // Bits missing at the end were read as zeros, so a cut map is noticed only here. Testing it
    // before the CRC gives the more exact message.
    if (br.overrun()) fail(CHD_ERR_INVALID_MAP, "the hunk map is truncated");
    if (crc != map_crc)
        fail(CHD_ERR_INVALID_MAP, "the hunk map fails its CRC check (%04x, expected %04x)", crc,
             map_crc);

    for (uint32_t h = 0; h < hunks; h++) {
        MapEntry &e = f.map[h];
        // The header's hash may be empty and a hunk still refer to a parent, so each entry is
        // checked as well.
        if (e.kind == kParent)
            fail(CHD_ERR_REQUIRES_PARENT, "hunk %u refers to a parent image, which is not supported",
                 h);
        if (e.kind == kSelf) {
            if (e.offset >= hunks)
                fail(CHD_ERR_INVALID_MAP, "hunk %u copies hunk %llu of %u", h,
                     (unsigned long long)e.offset, hunks);
            continue;
        }
        if (e.kind < kStored) {
            // Only slots that some hunk uses are judged; an unknown codec in an unused slot does
            // not stop the image from opening.
            uint32_t codec = hd.compressors[e.kind];
            if (codec == 0 || !codec_known(codec))
                fail(CHD_ERR_UNSUPPORTED_CODEC, "hunk %u uses compressor slot %u, which holds %s", h,
                     e.kind, codec == 0 ? "no codec" : ("the unknown codec " + fourcc_text(codec)).c_str());
            // The scratch buffer for packed data is one hunk long, and decode_hunk relies on this
            // limit.
            if (e.length > hd.hunk_bytes)
                fail(CHD_ERR_INVALID_MAP, "hunk %u is %u bytes compressed, more than a hunk", h,
                     e.length);
        }
        if (e.offset > f.src.size || f.src.size - e.offset < e.length)
            fail(CHD_ERR_INVALID_MAP, "hunk %u at offset %llu lies past the end of the file", h,
                 (unsigned long long)e.offset);
    }
    // Resolve copy chains to the hunk that holds the data, refusing loops.
    constexpr uint32_t kOpen = 0xFFFFFFFFu;
    std::vector<uint32_t> resolved(hunks, kOpen), chain;
    for (uint32_t h = 0; h < hunks; h++) {
        if (f.map[h].kind != kSelf || resolved[h] != kOpen) continue;
        chain.clear();
        uint32_t at = h;
        std::unordered_set<uint32_t> on_chain;
        // Follows the copies until a hunk with data or one already resolved. Meeting a hunk twice
        // on the way means a loop without data.
        while (f.map[at].kind == kSelf && resolved[at] == kOpen) {
            if (!on_chain.insert(at).second)
                fail(CHD_ERR_INVALID_MAP, "hunk %u is part of a loop of copies", h);
            chain.push_back(at);
            at = uint32_t(f.map[at].offset);
        }
        uint32_t target = f.map[at].kind == kSelf ? resolved[at] : at;
        // The whole chain gets the final target, so no hunk is walked twice. If 7 copies 5 and 5
        // copies 2, both end up at 2.
        for (uint32_t c : chain) resolved[c] = target;
    }
    // Done last, because the walks above still need the original links.
    for (uint32_t h = 0; h < hunks; h++)
        if (f.map[h].kind == kSelf) f.map[h].offset = resolved[h];
}

void read_metadata(chd_file &f) {
    std::unordered_set<uint64_t> seen;
    for (uint64_t at = f.header.meta_offset; at != 0;) {
        // The links come from the file, so an entry that points back would otherwise be followed
        // for ever.
        if (!seen.insert(at).second) fail(CHD_ERR_INVALID_METADATA, "the metadata chain loops");
        uint8_t h[16];
        read_or_fail(f, CHD_ERR_INVALID_METADATA, at, h, 16, "a metadata entry");
        // An entry has a 4-byte tag, a flag byte, a 3-byte length and the 8-byte offset of the
        // next entry, where 0 ends the chain. Its data follows directly.
        MetaEntry m{uint32_t(be(h, 4)), h[4], uint32_t(be(h + 5, 3)), at + 16};
        if (m.data_offset > f.src.size || f.src.size - m.data_offset < m.length)
            fail(CHD_ERR_INVALID_METADATA,
                 "metadata entry at offset %llu (%u bytes) lies past the end of the file",
                 (unsigned long long)at, m.length);
        f.meta.push_back(m);
        at = be(h + 8, 8);
    }
}

// Owns the image while it is being opened, so any failure closes the file and frees everything.
// The caller's pointer is set only when all steps have succeeded.
int finish_open(std::unique_ptr<chd_file> f, chd_file **out, char *reason, size_t reason_cap) {
    try {
        parse_header(*f);
        // No codec in the first slot marks an image without compression, whose map has the simpler
        // form.
        if (f->header.compressors[0] == 0)
            read_uncompressed_map(*f);
        else
            read_compressed_map(*f);
        read_metadata(*f);
        const uint32_t frames = f->frames_per_hunk;
        f->compressed.resize(f->header.hunk_bytes);
        f->sectors.resize(size_t(frames) * kSector);
        f->subcode.resize(size_t(frames) * kSubcode);
    } catch (const Failure &e) {
        if (reason && reason_cap) std::snprintf(reason, reason_cap, "%s: %s", f->name.c_str(), e.text.c_str());
        return e.code;
    } catch (const std::bad_alloc &) {
        if (reason && reason_cap)
            std::snprintf(reason, reason_cap, "%s: out of memory while opening", f->name.c_str());
        return CHD_ERR_OUT_OF_MEMORY;
    }
    *out = f.release();
    return CHD_OK;
}

} // namespace

extern "C" {

int chd_open(const char *path, chd_file **out, char *reason, size_t reason_cap) {
    if (reason && reason_cap) reason[0] = 0;
    if (!out) return CHD_ERR_INVALID_ARGUMENT;
    *out = nullptr;
    if (!path) return CHD_ERR_INVALID_ARGUMENT;
    auto f = std::make_unique<chd_file>();
    f->name = path;
    f->src.fp = std::fopen(path, "rb");
    off_t size = -1;
    // The size bounds every later read. It stays -1 when the file cannot be opened or measured,
    // and both cases share the message below.
    if (f->src.fp && fseeko(f->src.fp, 0, SEEK_END) == 0) size = ftello(f->src.fp);
    if (size < 0) {
        if (reason && reason_cap)
            std::snprintf(reason, reason_cap, "%s: cannot open: %s", path, std::strerror(errno));
        return CHD_ERR_CANNOT_OPEN;
    }
    f->src.size = uint64_t(size);
    return finish_open(std::move(f), out, reason, reason_cap);
}

int chd_open_memory(const void *data, size_t size, chd_file **out, char *reason,
                    size_t reason_cap) {
    if (reason && reason_cap) reason[0] = 0;
    if (!out) return CHD_ERR_INVALID_ARGUMENT;
    *out = nullptr;
    // Null is accepted for an empty block, which then fails as not being a CHD image.
    if (!data && size) return CHD_ERR_INVALID_ARGUMENT;
    auto f = std::make_unique<chd_file>();
    f->name = "(memory)";
    static const uint8_t kEmpty = 0;
    // The block is used in place, not copied, so it must outlive the image. mem must not be null,
    // because read_at takes that to mean a file.
    f->src.mem = data ? static_cast<const uint8_t *>(data) : &kEmpty;
    f->src.size = size;
    return finish_open(std::move(f), out, reason, reason_cap);
}

void chd_close(chd_file *chd) { delete chd; }

const ChdHeader *chd_get_header(const chd_file *chd) { return chd ? &chd->header : nullptr; }

int chd_get_metadata(chd_file *chd, uint32_t tag, uint32_t index, void *out, uint32_t out_cap,
                     uint32_t *out_length, uint32_t *out_tag, uint8_t *out_flags) {
    if (!chd || (!out && out_cap)) return CHD_ERR_INVALID_ARGUMENT;
    for (const MetaEntry &m : chd->meta) {
        // index counts only entries with the wanted tag, as the decrement is skipped when the tag
        // differs. Index 1 gives the second such entry in chain order.
        if (m.tag != tag || index-- != 0) continue;
        uint32_t n = std::min(m.length, out_cap);
        if (n && !chd->src.read_at(m.data_offset, out, n)) {
            chd->last_error = chd->name + ": cannot read a metadata entry";
            return CHD_ERR_READ;
        }
        // The full length is reported even when the buffer took less, so a caller can notice the
        // cut and ask again with more room.
        if (out_length) *out_length = m.length;
        if (out_tag) *out_tag = m.tag;
        if (out_flags) *out_flags = m.flags;
        return CHD_OK;
    }
    return CHD_ERR_METADATA_NOT_FOUND;
}

int chd_read(chd_file *chd, uint32_t hunk, void *out) {
    if (!chd || !out) return CHD_ERR_INVALID_ARGUMENT;
    uint8_t *o = static_cast<uint8_t *>(out);
    // Returns before out is touched, unlike a failed decode, which clears it.
    if (hunk >= chd->header.hunk_count) {
        chd->last_error = chd->name + ": hunk " + std::to_string(hunk) + " is past the last hunk";
        return CHD_ERR_HUNK_OUT_OF_RANGE;
    }
    try {
        decode_hunk(*chd, hunk, o);
    } catch (const Failure &e) {
        // A failed decode may have written part of the hunk, so the buffer is zeroed and no
        // half-decoded data is left. out must have room for a full hunk.
        std::memset(o, 0, chd->header.hunk_bytes);
        chd->last_error = chd->name + ": " + e.text;
        return e.code;
    }
    chd->last_error.clear();
    return CHD_OK;
}

// The text belongs to the image: it changes with the next read and is gone after closing.
const char *chd_last_error(const chd_file *chd) { return chd ? chd->last_error.c_str() : ""; }

const char *chd_error_string(int err) {
    switch (err) {
    case CHD_OK: return "no error";
    case CHD_ERR_INVALID_ARGUMENT: return "invalid argument";
    case CHD_ERR_CANNOT_OPEN: return "cannot open the file";
    case CHD_ERR_OUT_OF_MEMORY: return "out of memory";
    case CHD_ERR_READ: return "read error";
    case CHD_ERR_NOT_CHD: return "not a CHD image";
    case CHD_ERR_UNSUPPORTED_VERSION: return "unsupported CHD version";
    case CHD_ERR_INVALID_HEADER: return "invalid header";
    case CHD_ERR_NOT_CD: return "not a CD image";
    case CHD_ERR_REQUIRES_PARENT: return "needs a parent image";
    case CHD_ERR_INVALID_MAP: return "invalid hunk map";
    case CHD_ERR_UNSUPPORTED_CODEC: return "unsupported compressor";
    case CHD_ERR_INVALID_METADATA: return "invalid metadata";
    case CHD_ERR_HUNK_OUT_OF_RANGE: return "hunk number out of range";
    case CHD_ERR_DECOMPRESSION: return "decompression error";
    case CHD_ERR_HUNK_CRC: return "hunk CRC mismatch";
    case CHD_ERR_METADATA_NOT_FOUND: return "metadata not found";
    default: return "unknown error";
    }
}

void chd_cd_generate_ecc(uint8_t sector[2352]) {
    // The byte positions of each code word are the same for every sector, so they are worked out
    // once, on the first call.
    static const auto offsets = [] {
        struct Lists {
            uint16_t p[86][24];
            uint16_t q[52][43];
        } l{};
        // P words run down the columns of a table 86 bytes wide and 24 rows high, which covers
        // 2064 bytes from the address header on.
        for (int i = 0; i < 86; i++)
            for (int j = 0; j < 24; j++) l.p[i][j] = uint16_t(86 * j + i);
        // Q words run diagonally, 88 bytes a step, and wrap at 2236 = 26 rows of 86. For word 0,
        // step 26 lands at 2288 - 2236 = 52.
        for (int i = 0; i < 52; i++)
            for (int k = 0; k < 43; k++)
                l.q[i][k] = uint16_t((86 * (i >> 1) + (i & 1) + 88 * k) % 2236);
        return l;
    }();
    const bool mode2 = sector[15] == 2;
    // P has to come first: the last two of the 26 rows that Q covers are the P parity itself.
    for (int i = 0; i < 86; i++)
        parity_pair(sector, mode2, offsets.p[i], 24, &sector[kPBase + i], &sector[kPBase + 86 + i]);
    for (int i = 0; i < 52; i++)
        parity_pair(sector, mode2, offsets.q[i], 43, &sector[kQBase + i], &sector[kQBase + 52 + i]);
}

} // extern "C"
