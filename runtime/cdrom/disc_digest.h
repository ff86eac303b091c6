// The content digest of a disc image: the SHA-256 that names one exact
// dump of a disc, compared with the digests a game accepts as its original
// release. A CHD is hashed over its decoded 2352-byte sectors, so two
// compressions of one disc agree; any other image over the bytes of the
// file holding its data track as stored. Used by the host's launch check
// and by the mod runtime; reads files only.
#pragma once

#include <filesystem>
#include <string>

namespace QuorvalenV4 {

// 64 lower-case hexadecimal digits in digest. An empty path succeeds with
// an empty digest. On failure digest stays empty and error (may be null)
// holds a sentence ending in the path that failed.
bool disc_content_sha256(const std::filesystem::path &disc_path, std::string &digest, std::string *error = nullptr);

} // namespace QuorvalenV4
