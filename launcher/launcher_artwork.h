/* Box-art discovery: the cover images of one disc, found in the folder
 * named after its boot serial under an artwork root, filtered to regular
 * image files of a usable size and ordered front, back, disc, then the
 * rest. A pure file-system query: no state, no decoding, no messages;
 * every failure gives an empty list. Any thread. */
#ifndef PSX_LAUNCHER_ARTWORK_H
#define PSX_LAUNCHER_ARTWORK_H

#include <filesystem>
#include <string_view>
#include <vector>

namespace launcher_artwork {

/* The largest image file taken: 32 MiB. */
constexpr unsigned long long kMaxImageBytes = 33554432ull;

/* A serial usable as a folder name: 1..64 characters of ASCII letters,
 * digits, '_', '-' and '.', not starting with '.'. */
bool key_valid(std::string_view key) noexcept;
/* The order group of a file by its name, in lower case: 0 when it holds
 * "front", 1 "back", 2 "disc", 3 otherwise. */
int rank(const std::filesystem::path &path) noexcept;
/* The .png, .jpg, .jpeg and .tga files (any case) of root/key that are
 * regular files (links are left out) of at most 32 MiB, absolute and
 * normalised, by rank and then by their UTF-8 bytes. */
std::vector<std::filesystem::path> scan(const std::filesystem::path &root, std::string_view key) noexcept;

} // namespace launcher_artwork

#endif
