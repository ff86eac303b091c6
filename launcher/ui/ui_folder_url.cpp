// File URLs of folders for the desktop's URL opener.
#include "launcher/ui/ui_folder_url.h"

#include <exception>
#include <stdexcept>
#include <system_error>

#include "platform/toml_text.h"

namespace fs = std::filesystem;

namespace {

// Checks the path's own bytes and converts nothing: text with a bad byte ends in a range_error,
// which launcher_directory_path_url lets through and launcher_directory_url catches.
std::string utf8_of(const fs::path &path) {
    std::string text = path.string();
    if (psx_utf8_first_bad_byte(text) != std::string::npos) throw std::range_error("the path is not valid UTF-8");
    return text;
}

bool separator(char c) { return c == '/' || c == '\\'; }

bool kept_as_is(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

} // namespace

std::string launcher_directory_path_url(const fs::path &path) {
    std::string text = utf8_of(path.lexically_normal());
    // The leading separators are judged on the path as it was given, because normalising can fold
    // "//srv/x" into "/srv/x" and the network form would be lost.
    const std::string received = utf8_of(path);
    const bool network = received.size() >= 2 && separator(received[0]) && separator(received[1]);
    for (char &c : text)
        if (c == '\\') c = '/';
    // A network path keeps its two leading separators.
    if (network && text.rfind("//", 0) != 0) text.insert(0, text.rfind('/', 0) == 0 ? "/" : "//");
    std::string url = text.rfind("//", 0) == 0 ? "file:" : text.rfind('/', 0) == 0 ? "file://" : "file:///";
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < text.size(); i++) {
        // Unsigned, so that a byte above 0x7F gives table indexes from 0 to 15: 0xC3 is written as
        // "%C3", where a negative char would index before the table.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A drive's colon ("C:/") stays readable.
        if (kept_as_is(c) || (c == ':' && i == 1 && text.size() > 2 && text[2] == '/')) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

bool launcher_directory_url(const char *text, std::string &url, std::string &error) {
    url.clear();
    error.clear();
    if (!text || !*text) {
        error = "No folder selected.";
        return false;
    }
    try {
        const fs::path given(text);
        // Called only for its exception: text that is not UTF-8 is refused here, before the file
        // system is asked about it.
        utf8_of(given);
        std::error_code ec;
        const fs::path absolute = fs::absolute(given, ec);
        if (ec) {
            error = ec.message();
            return false;
        }
        const fs::file_status st = fs::status(absolute, ec);
        if (ec) {
            error = ec.message();
            return false;
        }
        if (!fs::is_directory(st)) {
            error = "The selected folder does not exist.";
            return false;
        }
        url = launcher_directory_path_url(absolute);
        return true;
    } catch (const std::exception &e) {
        error = std::string("Invalid folder path: ") + e.what();
        return false;
    }
}
