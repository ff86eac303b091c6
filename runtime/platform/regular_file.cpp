/*
 * Opens files for reading after checking on the open descriptor that they are regular, and reads
 * them whole as bytes or as line-checked text. Both path-based readers go through
 * psx_fopen_regular, which hands over a stream that the reader then closes itself. The byte reader
 * reports failure as an empty vector, while the text reader separates a missing file from a failed
 * one and words the reason. errno carries the cause from the open to the message, so it is saved
 * before calls that could change it.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {

PsxRegularOpen psx_fopen_regular(const char *path, FILE **out) {
    *out = nullptr;
    // A null path is reported like a file that does not exist, so the text reader's ENOENT test
    // covers it too.
    if (!path) {
        errno = ENOENT;
        return PSX_REGULAR_OPEN_FAILED;
    }
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return PSX_REGULAR_OPEN_FAILED;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // close may overwrite errno, so fstat's cause is kept across it.
        const int e = errno;
        ::close(fd);
        errno = e;
        return PSX_REGULAR_OPEN_FAILED;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? PSX_REGULAR_DIRECTORY : PSX_REGULAR_NOT_REGULAR;
    }
    // Non-blocking mode was wanted for the open alone; the stream should read in the ordinary way.
    // If the flags cannot be read, they stay as they are.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE *f = ::fdopen(fd, "rb");
    // Until fdopen succeeds the descriptor still belongs to this function; afterwards fclose on
    // the stream closes it.
    if (!f) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return PSX_REGULAR_OPEN_FAILED;
    }
    *out = f;
    return PSX_REGULAR_OK;
}

const char *psx_regular_open_text(PsxRegularOpen result) {
    switch (result) {
    case PSX_REGULAR_DIRECTORY: return "is a directory, not a file";
    case PSX_REGULAR_NOT_REGULAR: return "is not a regular file (a device, FIFO or socket)";
    default: return "";
    }
}

} // extern "C"

bool psx_read_all_and_close(FILE *f, std::string &text) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return !failed;
}

std::vector<uint8_t> psx_read_regular_file(const std::string &path, uint64_t max_bytes) {
    std::vector<uint8_t> bytes;
    FILE *f = nullptr;
    if (psx_fopen_regular(path.c_str(), &f) != PSX_REGULAR_OK) return bytes;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size > 0 && (uint64_t)size <= max_bytes && std::fseek(f, 0, SEEK_SET) == 0) {
            bytes.resize((size_t)size);
            // A file that shrank after it was measured gives a short read, and the partial bytes
            // are dropped rather than returned.
            if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
        }
    }
    std::fclose(f);
    return bytes;
}

PsxTextFileRead psx_read_text_file(const std::string &path, size_t max_bytes, const PsxTextLineCheck &line_ok) {
    PsxTextFileRead r{PsxTextFile::failed, {}, {}};
    FILE *f = nullptr;
    const PsxRegularOpen opened = psx_fopen_regular(path.c_str(), &f);
    // errno means something only for PSX_REGULAR_OPEN_FAILED, so the result is tested first.
    if (opened == PSX_REGULAR_OPEN_FAILED && errno == ENOENT) {
        r.result = PsxTextFile::missing;
        return r;
    }
    if (opened == PSX_REGULAR_OPEN_FAILED) {
        r.error = path + ": " + std::strerror(errno);
        return r;
    }
    if (opened != PSX_REGULAR_OK) {
        r.error = path + " " + psx_regular_open_text(opened);
        return r;
    }
    std::string text;
    char buf[4096];
    size_t n;
    bool too_big = false;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // Tested before appending, so text never grows past the cap; a file of exactly max_bytes
        // passes.
        if (text.size() + n > max_bytes) {
            too_big = true;
            break;
        }
        text.append(buf, n);
    }
    const bool read_failed = !too_big && std::ferror(f) != 0;
    const int read_errno = errno;
    std::fclose(f);
    if (too_big) {
        r.error = path + " is larger than " +
                  (max_bytes % (1u << 20) == 0 ? std::to_string(max_bytes >> 20) + " MiB"
                                               : std::to_string(max_bytes) + " bytes");
        return r;
    }
    if (read_failed) {
        r.error = path + ": " + std::strerror(read_errno);
        return r;
    }
    size_t at = 0;
    for (int line_no = 1; at <= text.size(); line_no++) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        const std::string_view line(text.data() + at, nl - at);
        std::string why;
        if (line.find('\0') != std::string_view::npos) why = "holds a NUL byte";
        else if (line_ok && !line_ok(line, why) && why.empty()) why = "is not a comment, a section or a key = value";
        if (!why.empty()) {
            r.error = path + " line " + std::to_string(line_no) + ": " + why;
            return r;
        }
        at = nl + 1;
    }
    r.result = PsxTextFile::ok;
    r.text = std::move(text);
    return r;
}

// Cuts before lowering: "ABCDEF" with max 4 gives "abcd".
std::string psx_text_lower(std::string_view s, size_t max) {
    std::string out(s.substr(0, max));
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
