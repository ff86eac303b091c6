/* Opening a file the user named, for reading, only when it is a regular
 * file. A directory cannot be read as a BIOS or a card, and opening a FIFO
 * or a device can block start-up forever or never end. The open itself
 * never blocks, and the type is checked on the descriptor that was opened,
 * so the file checked is the file read. Used for the BIOS image and the
 * memory-card files. */
#ifndef PSX_REGULAR_FILE_H
#define PSX_REGULAR_FILE_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum PsxRegularOpen {
    PSX_REGULAR_OK = 0,
    PSX_REGULAR_OPEN_FAILED = 1, /* errno says why (ENOENT: there is none) */
    PSX_REGULAR_DIRECTORY = 2,
    PSX_REGULAR_NOT_REGULAR = 3  /* a device, FIFO or socket */
} PsxRegularOpen;

/* On PSX_REGULAR_OK *out is a stream open for binary reading; otherwise it
 * is null, and errno is set for PSX_REGULAR_OPEN_FAILED. */
PsxRegularOpen psx_fopen_regular(const char *path, FILE **out);

/* What the file is, as the end of a sentence that starts with its name:
 * "is a directory, not a file", "is not a regular file (a device, FIFO or
 * socket)". Empty for the other results. */
const char *psx_regular_open_text(PsxRegularOpen result);

#ifdef __cplusplus
}

#include <stdint.h>

#include <string>
#include <vector>

/* Reads what is left of f into text and closes f; false on a read error
 * (text then holds what was read before it). */
bool psx_read_all_and_close(FILE *f, std::string &text);
/* The whole regular file when it holds 1 to max_bytes bytes, else empty
 * (image and pack files read whole). */
std::vector<uint8_t> psx_read_regular_file(const std::string &path, uint64_t max_bytes);

#include <functional>
#include <string_view>

/* A settings text read whole and checked whole before any of it is used
 * (the binding files): at most max_bytes, no NUL byte, and every line
 * accepted by line_ok, which may say why it is not. */
enum class PsxTextFile { ok, missing, failed };
struct PsxTextFileRead {
    PsxTextFile result;
    std::string text;  /* the file on ok */
    std::string error; /* on failed: "<path>: <what>", or "<path> line N: <what>" */
};
using PsxTextLineCheck = std::function<bool(std::string_view line, std::string &why)>;
PsxTextFileRead psx_read_text_file(const std::string &path, size_t max_bytes, const PsxTextLineCheck &line_ok);
/* The cap of the binding files. */
constexpr size_t kPsxSettingsTextMax = 1u << 20;
/* s in ASCII lower case, cut to max bytes (the binding files' names). */
std::string psx_text_lower(std::string_view s, size_t max = std::string::npos);
#endif

#endif
