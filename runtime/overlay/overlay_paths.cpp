// Overlay cache paths. Linux paths are byte strings: two names that differ
// only in case are two files, so every comparison here is exact, component
// by component.
#include "overlay/overlay_paths.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The cache root as given and its canonical form, computed on first use.
struct CacheRoot {
    char dir[OVERLAY_PATH_MAX] = {};
    char canonical[OVERLAY_PATH_MAX] = {};
    int state = 0;  // 0 not computed, 1 computed, -1 failed
};
// One record serves the whole process. Even the query for the canonical form writes to it, because
// that form is worked out at the first request.
CacheRoot s_root;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Reads eight digits and stops at the first character that is not one. A terminator counts as
// such, so a shorter string is never read past its end. *out is written only on success.
bool parse_hex8(const char *s, uint32_t *out) {
    uint32_t v = 0;
    for (int i = 0; i < 8; i++) {
        char c = s[i];
        if (!is_hex(c)) return false;
        // Setting bit 0x20 folds upper case to lower: 'B' becomes 'b' and gives 1 + 10 = 11.
        v = v << 4 | static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    *out = v;
    return true;
}

// Next component of a path: skips '/' runs; false at the end.
bool next_component(const char *&p, const char *&start, size_t &len) {
    while (*p == '/') p++;
    // At the end start and len keep their old values, so callers must look at the result first.
    if (!*p) return false;
    start = p;
    while (*p && *p != '/') p++;
    // p stays on the '/' or terminator after the component, ready for the next call. "/a//bc"
    // gives "a" with length 1, then "bc" with length 2, then false.
    len = static_cast<size_t>(p - start);
    return true;
}

// An inode number is unique only within its file system, so the device must match too.
bool same_file(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Takes exactly two strings, so a message with only one ends in a spare %s that is given "".
void put_err(char *err, size_t size, const char *fmt, const char *a, const char *b) {
    if (err && size) snprintf(err, size, fmt, a, b);
}

}  // namespace

extern "C" {

// Asks the kernel for the name through the descriptor's link in /proc/self/fd, which already has
// symbolic links resolved.
int overlay_path_canonicalize_fd(int fd, char *out, size_t size) {
    if (fd < 0 || !out || size < 2) return 0;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char buf[4096];
    ssize_t n = readlink(link, buf, sizeof buf - 1);
    // readlink adds no terminator and cuts a long name silently, so a result that fills the buffer
    // counts as cut and is refused.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf - 1) return 0;
    buf[n] = '\0';
    // A deleted or renamed-away file reads back as a name that is not its
    // own: only a name that leads to the same file counts.
    struct stat by_fd, by_name;
    // Pipes and sockets read back as names without a leading '/', which the first test turns away.
    if (buf[0] != '/' || fstat(fd, &by_fd) != 0 || stat(buf, &by_name) != 0 || !same_file(by_fd, by_name))
        return 0;
    // Leaves room for the terminator: a buffer of 768 takes a name of 767 characters and refuses
    // one of 768.
    if (static_cast<size_t>(n) >= size) return 0;
    memcpy(out, buf, static_cast<size_t>(n) + 1);
    return 1;
}

int overlay_path_canonicalize(const char *path, char *out, size_t size) {
    if (!path || !*path) return 0;
    // O_PATH yields a descriptor without opening the contents, so folders and files without read
    // permission work too.
    int fd = open(path, O_PATH | O_CLOEXEC);
    if (fd < 0) return 0;
    int ok = overlay_path_canonicalize_fd(fd, out, size);
    close(fd);
    return ok;
}

// State 0 makes the next query compute the canonical form anew. A null folder is stored as "",
// which then fails to canonicalise.
void overlay_cache_root_set(const char *cache_dir) {
    snprintf(s_root.dir, sizeof s_root.dir, "%s", cache_dir ? cache_dir : "");
    s_root.canonical[0] = '\0';
    s_root.state = 0;
}

const char *overlay_cache_root_dir(void) { return s_root.dir; }

const char *overlay_cache_root_canonical(void) {
    // A failure is remembered as well: a folder created after it is not noticed until the root is
    // set again.
    if (s_root.state == 0)
        s_root.state = overlay_path_canonicalize(s_root.dir, s_root.canonical, sizeof s_root.canonical) ? 1 : -1;
    return s_root.state == 1 ? s_root.canonical : nullptr;
}

int cache_path_has_root(const char *canonical) {
    const char *root = overlay_cache_root_canonical();
    if (!root || !canonical) return 0;
    size_t n = strlen(root);
    while (n > 0 && root[n - 1] == '/') n--;
    // The root "/" is stripped to nothing here, and every absolute path lies under it.
    if (n == 0) return canonical[0] == '/';
    // The '/' after the prefix keeps siblings out: root "/c/ov" takes "/c/ov/a.so" but neither
    // "/c/ov2/a.so" nor "/c/ov" itself.
    return strncmp(canonical, root, n) == 0 && canonical[n] == '/';
}

// Leading and trailing '/' do not count, so "/a/b" equals "a/b/". The text alone is compared: "."
// and ".." are ordinary components.
int cache_path_equal(const char *a, const char *b) {
    if (!a || !b) return 0;
    const char *sa, *sb;
    size_t la, lb;
    for (;;) {
        bool ha = next_component(a, sa, la), hb = next_component(b, sb, lb);
        // The paths are equal only if both run out in the same round.
        if (!ha || !hb) return ha == hb;
        if (la != lb || memcmp(sa, sb, la) != 0) return 0;
    }
}

int path_component_eq(const char *path, const char *name) {
    if (!path || !name) return 0;
    // next_component never yields an empty component, so the empty name needs a test of its own.
    if (!*name) {
        size_t n = strlen(path);
        return n > 0 && path[n - 1] == '/';
    }
    size_t want = strlen(name);
    const char *start;
    size_t len;
    while (next_component(path, start, len))
        if (len == want && memcmp(start, name, len) == 0) return 1;
    return 0;
}

int overlay_path_open_under_root(const char *path, char *canonical, size_t canonical_size, char *err,
                                 size_t err_size) {
    if (!path || !*path) {
        put_err(err, err_size, "empty module path%s%s", "", "");
        return -1;
    }
    const char *root = overlay_cache_root_canonical();
    if (!root) {
        put_err(err, err_size, "cache root %s does not canonicalize%s", s_root.dir, "");
        return -1;
    }
    // The file is opened before it is checked, so every later test looks at the descriptor that is
    // returned and not at a name that may have changed meaning.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        put_err(err, err_size, "cannot open %s: %s", path, strerror(errno));
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        put_err(err, err_size, "%s is not a regular file%s", path, "");
        close(fd);
        return -1;
    }
    if (!overlay_path_canonicalize_fd(fd, canonical, canonical_size)) {
        put_err(err, err_size, "%s does not canonicalize%s", path, "");
        close(fd);
        return -1;
    }
    // canonical is already filled at this point, so it holds a path even when the result is -1.
    if (!cache_path_has_root(canonical)) {
        put_err(err, err_size, "%s lies outside the cache root %s", canonical, root);
        close(fd);
        return -1;
    }
    return fd;
}

int psx_overlay_cache_name_parse(const char *file_name, uint32_t *region, uint32_t *checksum) {
    if (!file_name) return 0;
    const size_t suffix = sizeof OVERLAY_MODULE_SUFFIX - 1;
    size_t n = strlen(file_name);
    // Two fields take 8 + 1 + 8 = 17 characters and three take 26; with ".so" the name has 20 or
    // 29. This also keeps the fixed offsets below inside the string.
    if (n != 17 + suffix && n != 26 + suffix) return 0;
    if (strcmp(file_name + n - suffix, OVERLAY_MODULE_SUFFIX) != 0) return 0;
    uint32_t r, c, extra;
    if (!parse_hex8(file_name, &r) || file_name[8] != '_' || !parse_hex8(file_name + 9, &c)) return 0;
    // The third field must be valid hex, but its value is dropped.
    if (n == 26 + suffix && (file_name[17] != '_' || !parse_hex8(file_name + 18, &extra))) return 0;
    if (region) *region = r;
    if (checksum) *checksum = c;
    return 1;
}

const char *overlay_path_file_name(const char *path) {
    if (!path) return "";
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Looks only at the folder that directly holds the file: "/c/seg-kseg1/a.so" gives 0xA0000000,
// while "/c/seg-kseg1/x/a.so" gives the default.
uint32_t cache_seg_from_path(const char *path) {
    if (!path) return 0x80000000u;
    const char *slash = strrchr(path, '/');
    if (!slash) return 0x80000000u;
    const char *end = slash;
    const char *start = end;
    while (start > path && start[-1] != '/') start--;
    size_t len = static_cast<size_t>(end - start);
    if (len == 9 && memcmp(start, "seg-kuseg", 9) == 0) return 0x00000000u;
    if (len == 9 && memcmp(start, "seg-kseg1", 9) == 0) return 0xA0000000u;
    return 0x80000000u;
}

// "gcc" is tested first, so a path with both components is tier 2. A null path is tier 0.
int overlay_cache_tier_from_path(const char *path) {
    if (path_component_eq(path, "gcc")) return 2;
    if (path_component_eq(path, "tcc")) return 1;
    return 0;
}

int overlay_manifest_path(const char *module_path, char *out, size_t size) {
    if (!module_path || !out) return 0;
    const size_t suffix = sizeof OVERLAY_MODULE_SUFFIX - 1;
    size_t n = strlen(module_path);
    if (n < suffix || strcmp(module_path + n - suffix, OVERLAY_MODULE_SUFFIX) != 0) return 0;
    // For "/c/x.so" the precision is 7 - 3 = 4, which prints "/c/x" and then ".ranges".
    int w = snprintf(out, size, "%.*s%s", static_cast<int>(n - suffix), module_path, OVERLAY_MANIFEST_SUFFIX);
    // snprintf returns the length it wanted to write, so a value of size or more means the text in
    // out was cut.
    return w > 0 && static_cast<size_t>(w) < size;
}

}  // extern "C"
