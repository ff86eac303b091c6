// dlopen of overlay modules. A module is mapped as "/proc/self/fd/N" of the
// descriptor it was checked through, so the file checked is the file
// mapped. The dynamic loader recognises an already loaded library by that
// name: a number whose name still belongs to a loaded library (its
// descriptor long closed) would hand back the old library, so such a
// number is never used (nor one the loader knows as another name of an
// old library). The loader also hands back a library already
// mapped from the same file (the warm-up thread's, say): every library
// opened here is kept with its file's identity, and a handle is accepted
// only when it is new under our name or was mapped from this very file.
#include "platform/overlay_posix.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <link.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/elf_dynsym.h"

struct psx_library {
    void *handle;
    dev_t dev;
    ino_t ino;
    int32_t export_count;  // -1: no dynamic symbol table
    psx_elf_exports exports;
};

namespace {

constexpr int kMaxNameTries = 64;

struct OpenLib {
    void *handle;
    dev_t dev;
    ino_t ino;
    int refs;
    OpenLib *next;
};

// Every library open through this layer, for the identity check, with the
// lock that guards the list.
struct OpenLibs {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    OpenLib *head = nullptr;
};
OpenLibs s_open;

OpenLib *find_open(void *handle) {
    for (OpenLib *o = s_open.head; o; o = o->next)
        if (o->handle == handle) return o;
    return nullptr;
}

// Records a handle dlopen returned for the file (dev, ino) mapped under
// name; false when the handle belongs to another file.
bool adopt_handle(void *handle, const char *name, dev_t dev, ino_t ino) {
    pthread_mutex_lock(&s_open.lock);
    bool ok = false;
    if (OpenLib *o = find_open(handle)) {
        ok = o->dev == dev && o->ino == ino;
        if (ok) o->refs++;
    } else {
        struct link_map *map = nullptr;
        if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && strcmp(map->l_name, name) == 0) {
            OpenLib *o = static_cast<OpenLib *>(malloc(sizeof(OpenLib)));
            if (o) {
                *o = {handle, dev, ino, 1, s_open.head};
                s_open.head = o;
                ok = true;
            }
        }
    }
    pthread_mutex_unlock(&s_open.lock);
    return ok;
}

void release_handle(void *handle) {
    pthread_mutex_lock(&s_open.lock);
    for (OpenLib **p = &s_open.head; *p; p = &(*p)->next) {
        if ((*p)->handle != handle) continue;
        if (--(*p)->refs == 0) {
            OpenLib *dead = *p;
            *p = dead->next;
            free(dead);
        }
        break;
    }
    pthread_mutex_unlock(&s_open.lock);
}

// Whether name would hand back a library mapped from another file: the
// loader answers to every name a library was ever opened by, so only
// asking it tells.
bool name_taken(const char *name, dev_t dev, ino_t ino) {
    void *h = dlopen(name, RTLD_NOLOAD | RTLD_LAZY | RTLD_LOCAL);
    if (!h) return false;
    pthread_mutex_lock(&s_open.lock);
    OpenLib *o = find_open(h);
    bool same_file = o && o->dev == dev && o->ino == ino;
    pthread_mutex_unlock(&s_open.lock);
    dlclose(h);
    return !same_file;
}

void put(char *err, size_t size, const char *fmt, const char *a, const char *b) {
    if (err && size) snprintf(err, size, fmt, a, b);
}

}  // namespace

extern "C" {

psx_library *psx_overlay_posix_library_open_fd(int fd, const char *path, char *err, size_t err_size) {
    const char *shown = path ? path : "(module)";
    psx_library *lib = static_cast<psx_library *>(calloc(1, sizeof(psx_library)));
    if (!lib) {
        put(err, err_size, "%s: out of memory%s", shown, "");
        return nullptr;
    }
    char why[160];
    int r = psx_elf_read_exports(fd, &lib->exports, why, sizeof why);
    if (r == PSX_ELF_EXPORTS_BAD) {
        put(err, err_size, "%s: %s", shown, why);
        free(lib);
        return nullptr;
    }
    lib->export_count = r == PSX_ELF_EXPORTS_OK ? lib->exports.count : -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        put(err, err_size, "%s: %s", shown, strerror(errno));
        psx_elf_exports_free(&lib->exports);
        free(lib);
        return nullptr;
    }
    lib->dev = st.st_dev;
    lib->ino = st.st_ino;

    int use_fd = fd;
    char name[64];
    for (int tries = 0;; tries++) {
        snprintf(name, sizeof name, "/proc/self/fd/%d", use_fd);
        if (!name_taken(name, lib->dev, lib->ino)) break;
        int next = fcntl(fd, F_DUPFD_CLOEXEC, use_fd + 1);
        if (use_fd != fd) close(use_fd);
        if (next < 0 || tries >= kMaxNameTries) {
            if (next >= 0) close(next);
            put(err, err_size, "%s: no free descriptor name to load it by%s", shown, "");
            psx_elf_exports_free(&lib->exports);
            free(lib);
            return nullptr;
        }
        use_fd = next;
    }
    dlerror();
    lib->handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (use_fd != fd) close(use_fd);
    if (!lib->handle) {
        const char *e = dlerror();
        put(err, err_size, "%s", e ? e : "dlopen failed", "");
        psx_elf_exports_free(&lib->exports);
        free(lib);
        return nullptr;
    }
    if (!adopt_handle(lib->handle, name, lib->dev, lib->ino)) {
        put(err, err_size, "%s: the loader returned another, already loaded library%s", shown, "");
        dlclose(lib->handle);
        psx_elf_exports_free(&lib->exports);
        free(lib);
        return nullptr;
    }
    return lib;
}

psx_library *psx_overlay_posix_library_open(const char *path, char *err, size_t err_size) {
    if (!path || !*path) {
        put(err, err_size, "empty module path%s%s", "", "");
        return nullptr;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        put(err, err_size, "%s: %s", path, strerror(errno));
        return nullptr;
    }
    psx_library *lib = psx_overlay_posix_library_open_fd(fd, path, err, err_size);
    close(fd);
    return lib;
}

void *psx_overlay_posix_library_symbol(psx_library *lib, const char *name) {
    if (!lib || !lib->handle || !name) return nullptr;
    return dlsym(lib->handle, name);
}

int32_t psx_overlay_posix_library_export_count(const psx_library *lib) { return lib ? lib->export_count : -1; }

void *psx_overlay_posix_library_entry(psx_library *lib, int32_t i, const char **name) {
    if (name) *name = nullptr;
    if (!lib || i < 0 || i >= lib->export_count) return nullptr;
    const char *n = psx_elf_export_name(&lib->exports, i);
    if (name) *name = n;
    return dlsym(lib->handle, n);
}

void psx_overlay_posix_library_close(psx_library *lib) {
    if (!lib) return;
    if (lib->handle) {
        release_handle(lib->handle);
        dlclose(lib->handle);
    }
    psx_elf_exports_free(&lib->exports);
    free(lib);
}

int psx_overlay_posix_scan_cache_dir(const char *dir, psx_overlay_scan_fn fn, void *user) {
    DIR *d = dir ? opendir(dir) : nullptr;
    if (!d) return -1;
    int count = 0;
    while (struct dirent *e = readdir(d)) {
        if (fnmatch("*_*.so", e->d_name, FNM_PERIOD) != 0) continue;
        count++;
        char full[4096];
        uint64_t mtime = 0;
        struct stat st;
        if (snprintf(full, sizeof full, "%s/%s", dir, e->d_name) < static_cast<int>(sizeof full) &&
            stat(full, &st) == 0)
            mtime = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000ull + static_cast<uint64_t>(st.st_mtim.tv_nsec);
        if (fn && fn(user, dir, e->d_name, mtime)) break;
    }
    closedir(d);
    return count;
}

int psx_overlay_posix_find_other_cache_tag(const char *dir, const char *own_tag, psx_overlay_tag_fn fn,
                                           void *user) {
    DIR *d = dir ? opendir(dir) : nullptr;
    if (!d) return 0;
    int found = 0;
    while (struct dirent *e = readdir(d)) {
        if (strncmp(e->d_name, "cg", 2) != 0 || (own_tag && strcmp(e->d_name, own_tag) == 0)) continue;
        char sub[4096];
        if (snprintf(sub, sizeof sub, "%s/%s", dir, e->d_name) >= static_cast<int>(sizeof sub)) continue;
        struct stat st;
        if (stat(sub, &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (psx_overlay_posix_scan_cache_dir(sub, nullptr, nullptr) <= 0) continue;
        found++;
        if (fn) fn(user, e->d_name);
    }
    closedir(d);
    return found;
}

}  // extern "C"
