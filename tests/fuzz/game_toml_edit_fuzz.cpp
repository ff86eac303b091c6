// The launcher's edit of game.toml's [controller]: a file that parsed
// before parses after and holds the value; a refused edit leaves the file
// byte for byte as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "config/game_toml_edit.h"
#include "fuzz_support.h"
#include "platform/toml_text.h"

namespace {

// A file that cannot be opened reads as empty text.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Doc = toml::basic_value<toml::discard_comments, std::map, std::vector>;

// On a parse error doc keeps its earlier value, so use it only after a true result.
bool parses(const std::string &text, Doc &doc) {
    try {
        doc = psx_toml_parse_text<toml::discard_comments, std::map, std::vector>(text, "game.toml");
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the key and the value.
    static const char *const kKeys[] = {"multitap_analog", "multitap", "a.b", "x"};
    // The low two bits pick the key and the next bit the value: 5 gives "multitap" and true. The
    // key "a.b" is looked up below as one name, so an edit that wrote it as nested tables would
    // fail the check.
    const char *key = kKeys[data[0] & 3];
    const bool value = data[0] & 4;
    const std::string before(reinterpret_cast<const char *>(data + 1), size - 1);
    const std::string path = qvfuzz::write_scratch("game.toml", before);
    Doc doc;
    const bool parsed = parses(before, doc);
    std::string why;
    const bool edited = QuorvalenV4::upsert_game_toml_controller_bool(path, key, value, &why);
    const std::string after = slurp(path);
    // This holds for any input, including text that never parsed.
    if (!edited) {
        if (after != before) {
            std::fprintf(stderr, "a refused edit changed the file (%s)\n", why.c_str());
            std::abort();
        }
        return 0;
    }
    // An accepted edit of text that did not parse beforehand promises nothing about the result, so
    // the checks stop here.
    if (!parsed) return 0;
    Doc now;
    if (!parses(after, now)) {
        std::fprintf(stderr, "the edit broke a file that parsed:\n%s\n---\n%s\n", before.c_str(), after.c_str());
        std::abort();
    }
    try {
        // find throws when the table or key is absent or the value is not a boolean, and the
        // handler below turns that into an abort.
        if (toml::find<bool>(now, "controller", key) != value) std::abort();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "the edited file does not hold the value: %s\n", e.what());
        std::abort();
    }
    return 0;
}
