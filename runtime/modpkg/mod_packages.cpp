// Value rules, semantic versions, lookups, constraints and file helpers of
// the mod package records.
#include "modpkg/mod_packages.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "cdrom/checksum.h"

namespace QuorvalenV4 {

// ---- Encodings and predicate names ----

namespace {

// Ties the spelling of an encoding to its enum value for parse_value_encoding. A new encoding also
// needs a case in mod_encoding_width and mod_encoding_max, which give 0 for a value they don't
// handle.
struct EncodingName {
    const char *name;
    ModValueEncoding value;
};
constexpr EncodingName kEncodings[] = {
    {"u8", ModValueEncoding::u8},
    {"u16le", ModValueEncoding::u16le},
    {"u32le", ModValueEncoding::u32le},
    {"mips_lui_ori_u32", ModValueEncoding::mips_lui_ori_u32},
};

struct PredicateName {
    const char *name;
    ModIntegerPredicateOp value;
};
constexpr PredicateName kPredicates[] = {
    {"eq", ModIntegerPredicateOp::eq}, {"ne", ModIntegerPredicateOp::ne},
    {"lt", ModIntegerPredicateOp::lt}, {"le", ModIntegerPredicateOp::le},
    {"gt", ModIntegerPredicateOp::gt}, {"ge", ModIntegerPredicateOp::ge},
};

} // namespace

// Width in bytes of the patched place. The MIPS pair takes 8 because the value is spread over two
// instructions of 4 bytes each, as is_linked_lui_ori expects.
int64_t mod_encoding_width(ModValueEncoding encoding) {
    switch (encoding) {
    case ModValueEncoding::u8: return 1;
    case ModValueEncoding::u16le: return 2;
    case ModValueEncoding::u32le: return 4;
    case ModValueEncoding::mips_lui_ori_u32: return 8;
    }
    return 0;
}

// Largest value the encoding can hold, taken as unsigned. The instruction pair has the same limit
// as u32le: lui and ori carry 16 bits each, so together they form one 32-bit number despite
// filling 8 bytes.
uint64_t mod_encoding_max(ModValueEncoding encoding) {
    switch (encoding) {
    case ModValueEncoding::u8: return 255;
    case ModValueEncoding::u16le: return 65535;
    case ModValueEncoding::u32le:
    case ModValueEncoding::mips_lui_ori_u32: return 4294967295u;
    }
    return 0;
}

// The match is exact, including case. An unknown name returns false and leaves *out untouched, so
// a caller must not use it without testing the result.
bool parse_value_encoding(const std::string &name, ModValueEncoding *out) {
    for (const auto &e : kEncodings)
        if (name == e.name) {
            *out = e.value;
            return true;
        }
    return false;
}

bool parse_integer_predicate_op(const std::string &name, ModIntegerPredicateOp *out) {
    for (const auto &p : kPredicates)
        if (name == p.name) {
            *out = p.value;
            return true;
        }
    return false;
}

// ---- Ids, hashes, channels, integers, option values ----

bool valid_id(const std::string &text) {
    // The empty test must stay first, because front() and back() below need at least one
    // character. The limit of 96 counts bytes, which equals characters here as only ASCII can
    // pass.
    if (text.empty() || text.size() > 96) return false;
    if (text.front() == '.' || text.back() == '.') return false;
    for (unsigned char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                  c == '_';
        if (!ok) return false;
    }
    return true;
}

// Reverse of mod_channel_from_name for the three channels. A value outside the enum also reads as
// "stable" through the default case.
const char *mod_channel_name(ModChannel channel) {
    switch (channel) {
    case ModChannel::experimental: return "experimental";
    case ModChannel::developer: return "developer";
    default: return "stable";
    }
}

bool mod_channel_from_name(const std::string &text, ModChannel *out) {
    if (text == "stable") *out = ModChannel::stable;
    else if (text == "experimental") *out = ModChannel::experimental;
    else if (text == "developer") *out = ModChannel::developer;
    else return false;
    return true;
}

// Accepts only the one spelling std::to_string would produce, so equal numbers always have equal
// text. "007", "-0", "+5" and "5 " are refused, as are values outside the int64_t range.
bool parse_canonical_int64(const std::string &text, int64_t *out) {
    int64_t value = 0;
    const char *begin = text.data();
    const char *end = begin + text.size();
    auto [ptr, ec] = std::from_chars(begin, end, value, 10);
    // Overflow and text without leading digits leave here with *out unchanged. Past this point
    // *out is written even if the final test fails: "007" stores 7 and still returns false.
    if (ec != std::errc()) return false;
    *out = value;
    return ptr == end && std::to_string(value) == text;
}

// Tells whether value is min plus a whole number of steps. With min -10 and step 5, the value 5
// differs by 15 and fits, while 6 does not.
bool on_step_grid(int64_t value, int64_t min, int64_t step) {
    if (step < 1) return false;
    // Subtracting as unsigned avoids signed overflow, for instance from INT64_MIN to INT64_MAX.
    // The difference is only meaningful when value is not below min, which valid_option_value
    // tests first.
    uint64_t diff = static_cast<uint64_t>(value) - static_cast<uint64_t>(min);
    return diff % static_cast<uint64_t>(step) == 0;
}

bool valid_option_value(const ModOption &option, const std::string &text) {
    switch (option.type) {
    case ModOptionType::boolean: return text == "true" || text == "false";
    case ModOptionType::choice:
        for (const auto &c : option.choices)
            if (c.value == text) return true;
        return false;
    case ModOptionType::integer: {
        int64_t v = 0;
        if (!parse_canonical_int64(text, &v)) return false;
        // The range test guards the grid test through the short circuit, so on_step_grid sees no
        // value below option.min. A step below 1 makes every integer invalid.
        return option.min <= v && v <= option.max && on_step_grid(v, option.min, option.step);
    }
    }
    return false;
}

// ---- Semantic versions ----

SemanticVersion parse_semver(const std::string &text) {
    // Reads "major.minor.patch" with an optional "-prerelease". Failures return a fresh
    // SemanticVersion rather than v, so a half-read prerelease can't leak out; callers test the
    // valid flag.
    SemanticVersion v;
    // The cut is at the first dash, so "1.0.0-rc-1" has the core "1.0.0" and the prerelease
    // "rc-1".
    size_t dash = text.find('-');
    std::string core = dash == std::string::npos ? text : text.substr(0, dash);
    if (dash != std::string::npos) v.prerelease = text.substr(dash + 1);
    int64_t parts[3] = {0, 0, 0};
    size_t pos = 0;
    for (int i = 0; i < 3; i++) {
        size_t stop = i < 2 ? core.find('.', pos) : core.size();
        if (stop == std::string::npos) return SemanticVersion{};
        std::string part = core.substr(pos, stop - pos);
        if (part.empty()) return SemanticVersion{};
        for (unsigned char c : part)
            if (c < '0' || c > '9') return SemanticVersion{};
        auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), parts[i], 10);
        if (ec != std::errc() || ptr != part.data() + part.size()) return SemanticVersion{};
        pos = stop + 1;
    }
    v.major = parts[0];
    v.minor = parts[1];
    v.patch = parts[2];
    v.valid = true;
    return v;
}

namespace {

int byte_order(const std::string &a, const std::string &b) {
    int c = a.compare(b); // char_traits<char> compares as unsigned bytes
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

int compare_semver(const std::string &a, const std::string &b) {
    SemanticVersion va = parse_semver(a);
    SemanticVersion vb = parse_semver(b);
    // If either side can't be parsed, both are compared as raw text, so the function still gives
    // an answer for odd version strings.
    if (!va.valid || !vb.valid) return byte_order(a, b);
    if (va.major != vb.major) return va.major < vb.major ? -1 : 1;
    if (va.minor != vb.minor) return va.minor < vb.minor ? -1 : 1;
    if (va.patch != vb.patch) return va.patch < vb.patch ? -1 : 1;
    bool pa = !va.prerelease.empty();
    bool pb = !vb.prerelease.empty();
    // A prerelease ranks below the release with the same numbers: 1.0.0-beta comes before 1.0.0.
    // Only when both or neither have one does the text comparison below decide.
    if (pa != pb) return pa ? -1 : 1;
    return byte_order(va.prerelease, vb.prerelease);
}

bool version_satisfies(const std::string &version, const std::string &requirement) {
    if (requirement.empty() || requirement == "*") return true;
    auto starts = [&](const char *p) { return requirement.rfind(p, 0) == 0; };
    // The two-character operators must be tested before ">" and "<". Otherwise ">=1.2.0" would
    // match ">" and compare against "=1.2.0", which doesn't parse.
    if (starts(">=")) return compare_semver(version, requirement.substr(2)) >= 0;
    if (starts("<=")) return compare_semver(version, requirement.substr(2)) <= 0;
    if (starts(">")) return compare_semver(version, requirement.substr(1)) > 0;
    if (starts("<")) return compare_semver(version, requirement.substr(1)) < 0;
    if (starts("^")) {
        std::string rest = requirement.substr(1);
        SemanticVersion v = parse_semver(version);
        SemanticVersion r = parse_semver(rest);
        // "^1.2.0" accepts 1.9.3 but neither 1.1.9 nor 2.0.0. Both sides must parse, so the text
        // fallback of compare_semver is not reached here.
        return v.valid && r.valid && v.major == r.major && compare_semver(version, rest) >= 0;
    }
    return version == requirement;
}

// ---- Lookups and selection reads ----

const ModFeature *find_feature(const ModPackage &package, const std::string &feature_id) {
    for (const auto &f : package.features)
        if (f.id == feature_id) return &f;
    return nullptr;
}

const ModOption *find_option(const ModPackage &package, const std::string &feature_id,
                             const std::string &option_id) {
    // Option ids are matched together with their feature, so two features may use the same id. The
    // pointer refers into package.options and lasts only until that list changes.
    for (const auto &o : package.options)
        if (o.feature == feature_id && o.id == option_id) return &o;
    return nullptr;
}

const ModResource *find_resource(const ModPackage &package, const std::string &feature_id,
                                 const std::string &resource_id) {
    for (const auto &r : package.resources)
        if (r.feature == feature_id && r.id == resource_id) return &r;
    return nullptr;
}

bool package_targets_game(const ModPackage &package, const std::string &game_id) {
    for (const ModTarget &t : package.targets)
        if (t.game_id == "*" || t.game_id == game_id) return true;
    return false;
}

bool is_feature_enabled(const ModPackage &package, const ModSelection &selection,
                        const ModFeature &feature) {
    // An implicit feature has no switch of its own and follows the one of the whole selection. For
    // other features the user's explicit choice wins, and enabled_set separates "switched off"
    // from "not chosen", which falls back to the default.
    if (feature.implicit) return selection.enabled;
    if (find_feature(package, feature.id)) {
        auto it = selection.features.find(feature.id);
        if (it != selection.features.end() && it->second.enabled_set) return it->second.enabled;
    }
    return feature.default_enabled;
}

std::string effective_option_value(const ModPackage &package, const ModSelection &selection,
                                   const std::string &feature_id, const std::string &option_id) {
    // Looks in the selection first, then at the option's default, and returns an empty string if
    // the option is unknown. Values of an implicit feature are stored on the selection itself, the
    // others under their feature. The stored text is returned without a validity check.
    if (const ModFeature *feature = find_feature(package, feature_id)) {
        const std::map<std::string, std::string> *values = nullptr;
        if (feature->implicit) {
            values = &selection.values;
        } else {
            auto it = selection.features.find(feature_id);
            if (it != selection.features.end()) values = &it->second.values;
        }
        if (values) {
            auto v = values->find(option_id);
            if (v != values->end()) return v->second;
        }
    }
    const ModOption *option = find_option(package, feature_id, option_id);
    return option ? option->default_value : std::string();
}

bool conditions_match(const ModPackage &package, const ModSelection &selection,
                      const std::string &feature_id, const ModConditions &conditions) {
    // All conditions must hold, and an empty set matches. Values are compared as text, so an
    // integer must be written in the same form on both sides.
    for (const auto &[option_id, value] : conditions)
        if (effective_option_value(package, selection, feature_id, option_id) != value)
            return false;
    return true;
}

// ---- Constraints ----

namespace {

std::string option_display_name(const ModPackage &package, const std::string &feature_id,
                                const std::string &option_id) {
    const ModOption *option = find_option(package, feature_id, option_id);
    return option ? option->label : option_id;
}

void set_error(std::string *error, std::string message) {
    if (error) *error = std::move(message);
}

} // namespace

// Checks neighbouring pairs only, which is enough for the whole chain as the order is transitive.
// Equal values pass in both directions, and fewer than two options pass trivially. With
// nondecreasing order, 10, 20, 15 fails at the second pair. The value_of callback supplies the
// text, so the check isn't tied to a stored selection.
bool constraint_satisfied(const ModPackage &package, const ModConstraint &constraint,
                          const ModValueSource &value_of, std::string *error) {
    if (constraint.kind != ModConstraintKind::ordered_integer) return false;
    for (size_t i = 1; i < constraint.options.size(); i++) {
        int64_t first = 0;
        int64_t second = 0;
        if (!parse_canonical_int64(value_of(constraint.options[i - 1]), &first) ||
            !parse_canonical_int64(value_of(constraint.options[i]), &second)) {
            set_error(error, "constraint references a non-integer value");
            return false;
        }
        bool nondecreasing = constraint.direction == ModOrderDirection::nondecreasing;
        if (nondecreasing ? first > second : first < second) {
            set_error(error,
                      option_display_name(package, constraint.feature, constraint.options[i - 1]) +
                          (nondecreasing ? " must be less than or equal to "
                                         : " must be greater than or equal to ") +
                          option_display_name(package, constraint.feature, constraint.options[i]));
            return false;
        }
    }
    return true;
}

bool runtime_constraint_satisfied(const ModPackage &package, const ModSelection &selection,
                                  const ModConstraint &constraint, std::string *error) {
    const ModFeature *own = find_feature(package, constraint.feature);
    // A constraint binds only while the feature that owns it is enabled; if it is off or unknown,
    // the constraint counts as met.
    if (!own || !is_feature_enabled(package, selection, *own)) return true;
    switch (constraint.kind) {
    case ModConstraintKind::ordered_integer:
        return constraint_satisfied(
            package, constraint,
            [&](const std::string &option_id) {
                return effective_option_value(package, selection, constraint.feature, option_id);
            },
            error);
    case ModConstraintKind::requires_feature: {
        const ModFeature *required = find_feature(package, constraint.requires_feature);
        std::string display = required && !required->name.empty() ? required->name
                                                                  : constraint.requires_feature;
        // The required feature must exist and be enabled before its option is looked at, because
        // effective_option_value returns a value even for a disabled feature.
        if (!required || !is_feature_enabled(package, selection, *required)) {
            set_error(error, "requires " + display + " to be enabled");
            return false;
        }
        if (constraint.requires_option.empty()) return true;
        std::string current = effective_option_value(package, selection, constraint.requires_feature,
                                                     constraint.requires_option);
        if (current == constraint.requires_value) return true;
        const ModOption *option =
            find_option(package, constraint.requires_feature, constraint.requires_option);
        std::string option_name =
            option && !option->label.empty() ? option->label : constraint.requires_option;
        set_error(error, "requires " + display + " " + option_name + " = " +
                             constraint.requires_value);
        return false;
    }
    }
    set_error(error, "unsupported constraint kind");
    return false;
}

bool package_constraints_satisfied(const ModPackage &package, const ModSelection &selection,
                                   std::string *failed_feature, std::string *error) {
    // Stops at the first broken constraint in list order, so one failure is reported at a time.
    // Both output pointers may be null and are left alone when everything holds.
    for (const auto &constraint : package.constraints) {
        std::string message;
        if (!runtime_constraint_satisfied(package, selection, constraint, &message)) {
            if (failed_feature) *failed_feature = constraint.feature;
            set_error(error, message);
            return false;
        }
    }
    return true;
}

// ---- Patch values ----

bool parse_hex_bytes(const std::string &text, std::vector<uint8_t> *bytes) {
    // Digits are joined in pairs, and high holds the first of a pair or -1 when none is waiting.
    // Separators are skipped even inside a pair: "a 1b_2" gives 0xA1 and 0xB2. Empty text succeeds
    // with no bytes; after a failure the bytes read so far stay in the list.
    bytes->clear();
    int high = -1;
    for (unsigned char c : text) {
        if (c == '_' || c == ' ' || (c >= '\t' && c <= '\r')) continue;
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        if (high < 0) {
            high = digit;
        } else {
            bytes->push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    return high < 0;
}

bool option_range_fits_encoding(int64_t min, int64_t max, ModValueEncoding encoding,
                                int64_t addend) {
    int64_t low = 0;
    int64_t high = 0;
    // The builtin reports overflow of the signed sum, which would otherwise be undefined. For u8
    // with a maximum of 250 and an addend of 10, high is 260 and the range is refused.
    if (__builtin_add_overflow(min, addend, &low) || __builtin_add_overflow(max, addend, &high))
        return false;
    // Negative results are refused before the cast to unsigned. Only the two ends are tested,
    // which covers the range between them as long as min is not above max.
    if (low < 0) return false;
    return static_cast<uint64_t>(high) <= mod_encoding_max(encoding);
}

bool is_linked_lui_ori(const std::vector<uint8_t> &bytes, size_t offset) {
    // Comparing the remaining size avoids computing offset + 8, which could wrap for a huge
    // offset. The first test keeps the subtraction from going below zero.
    if (offset > bytes.size() || bytes.size() - offset < 8) return false;
    auto word = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
               static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
    };
    uint32_t lui = word(offset);
    uint32_t ori = word(offset + 4);
    uint32_t r = lui >> 16 & 31;
    // Opcode 15 is lui and 13 is ori, and ori must read and write the register that lui loaded.
    // The words 0x3C018000 and 0x34211234 qualify, both using register 1. Register 0 is refused
    // because MIPS discards writes to it.
    return lui >> 26 == 15 && (lui >> 21 & 31) == 0 && r != 0 && ori >> 26 == 13 &&
           (ori >> 21 & 31) == r && (ori >> 16 & 31) == r;
}

// ---- Developer-feature stripping ----

namespace {

template <typename T, typename Key>
void erase_keyed(std::vector<T> &list, const std::set<std::string> &gone, Key key) {
    std::erase_if(list, [&](const T &item) { return gone.count(key(item)) != 0; });
}

} // namespace

bool strip_developer_features(ModPackage &package) {
    // Ids are collected before anything is erased, since the channel is stored only on the feature
    // and the other lists refer to it by id. The result says whether any feature is left.
    std::set<std::string> gone;
    for (const auto &f : package.features)
        if (f.channel == ModChannel::developer) gone.insert(f.id);
    if (gone.empty()) return !package.features.empty();
    auto by_feature = [](const auto &item) -> const std::string & { return item.feature; };
    erase_keyed(package.features, gone, [](const ModFeature &f) -> const std::string & { return f.id; });
    erase_keyed(package.options, gone, by_feature);
    erase_keyed(package.constraints, gone, by_feature);
    erase_keyed(package.requirements, gone, by_feature);
    erase_keyed(package.patches, gone, by_feature);
    erase_keyed(package.overlays, gone, by_feature);
    erase_keyed(package.plugins, gone, by_feature);
    erase_keyed(package.resources, gone, by_feature);
    return !package.features.empty();
}

// ---- File and digest helpers ----

bool read_file_limited(const std::filesystem::path &path, uint64_t limit,
                       const char *too_large_message, std::vector<uint8_t> *bytes,
                       std::string *error) {
    const std::string name = path.string();
    // O_NONBLOCK keeps the open from waiting on a named pipe without a writer. The type is then
    // tested on the open descriptor, so the check and the read concern the same file even if the
    // path is replaced.
    int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        set_error(error, "cannot open " + name);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        set_error(error, "cannot read " + name);
        return false;
    }
    // The size is tested before the buffer is allocated; a file of exactly limit bytes still
    // passes.
    if (static_cast<uint64_t>(st.st_size) > limit) {
        ::close(fd);
        set_error(error, too_large_message);
        return false;
    }
    bytes->assign(static_cast<size_t>(st.st_size), 0);
    size_t done = 0;
    while (done < bytes->size()) {
        ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 means the file ended sooner than fstat said. The loop then stops, and the
        // length test below turns the short read into an error with an empty buffer.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (done != bytes->size()) {
        bytes->clear();
        set_error(error, "cannot read " + name);
        return false;
    }
    return true;
}

bool read_file(const std::filesystem::path &path, std::vector<uint8_t> *bytes,
               std::string *error) {
    return read_file_limited(path, kModMaxReadBytes, "archive is too large", bytes, error);
}

namespace {


// Only a is folded to lower case, so b must already be lower case. The final test demands that
// both end together, which keeps "co" and "cons" from matching "con".
bool ascii_iequal(const std::string &a, const char *b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; i++) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return i == a.size() && !b[i];
}

// Names that some systems reserve for devices, with or without extension.
bool device_name(const std::string &component) {
    // The part before the first dot decides, so "con.tar.gz" is caught as well as "CON". Without a
    // dot, find gives npos and substr takes the whole component.
    std::string stem = component.substr(0, component.find('.'));
    static const char *const kFixed[] = {"con", "prn", "aux", "nul"};
    for (const char *d : kFixed)
        if (ascii_iequal(stem, d)) return true;
    if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
        std::string head = stem.substr(0, 3);
        if (ascii_iequal(head, "com") || ascii_iequal(head, "lpt")) return true;
    }
    return false;
}

} // namespace

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool mod_valid_utf8(const std::string &text) {
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i];
        if (c < 0x80) {
            i++;
            continue;
        }
        size_t len;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
        else return false;
        if (i + len > n) return false;
        for (size_t k = 1; k < len; k++) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Smallest code point that needs each length. C0 AF decodes to 0x2F, below the 0x80
        // required for two bytes, so this second spelling of a slash is refused.
        static constexpr uint32_t kMinForLen[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinForLen[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

bool safe_archive_name(const std::string &name) {
    std::vector<std::string> components;
    return mod_normalise_archive_name(name, &components);
}

// Checks the raw name first, then splits it at both kinds of slash and resolves the parts into
// *components. "a//b/./c" gives a, b, c, and "a/../b" gives b. After a refusal *components may
// hold a partial result, so it counts only when the function returns true.
bool mod_normalise_archive_name(const std::string &name, std::vector<std::string> *components) {
    components->clear();
    if (name.empty() || name.size() > 512) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) return false;
        if (c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
            return false;
    }
    if (!mod_valid_utf8(name)) return false;

    // Lexical normalisation: separator runs collapse, "." goes, ".." cancels
    // the folder before it. A trailing separator, "." or ".." leaves an empty
    // last component, so such names are refused.
    std::vector<std::string> raw;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); i++) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            raw.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    const std::string &last = raw.back();
    if (last.empty() || last == "." || last == "..") return false;
    size_t depth = 0;
    for (const auto &component : raw) {
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            // depth equals the number of components kept. At zero there is no folder left to
            // cancel, so "a/../../b" is refused rather than climbing out of the root.
            if (depth == 0) return false;
            depth--;
            components->pop_back();
            continue;
        }
        // This test must follow those for "." and "..", which also end in a dot. Windows drops a
        // trailing dot or space, so such names could land on another file there.
        if (component.back() == '.' || component.back() == ' ') return false;
        if (device_name(component)) return false;
        depth++;
        components->push_back(component);
    }
    return depth > 0;
}

namespace {

std::string fingerprint_data(const void *data, size_t size) {
    // SHA-256 yields 32 bytes, each written as two lower-case hex digits with the high half first:
    // 0xA7 becomes "a7". The result always has 64 characters, so fingerprints can be compared as
    // text.
    uint8_t digest[32];
    psx_sha256_compute(data, size, digest);
    static const char kHex[] = "0123456789abcdef";
    std::string out(64, '0');
    for (int i = 0; i < 32; i++) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    return out;
}

} // namespace

std::string fingerprint_text(const std::string &text) {
    return fingerprint_data(text.data(), text.size());
}

std::string fingerprint_bytes(const std::vector<uint8_t> &bytes) {
    return fingerprint_data(bytes.data(), bytes.size());
}

} // namespace QuorvalenV4
