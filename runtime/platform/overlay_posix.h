/* The platform layer of the overlay loader: native modules mapped with
 * dlopen through the descriptor that was checked, their exports listed
 * from the ELF dynamic symbol table, and the cache folder walks. Used by
 * the cache scan, its warm-up thread and module loading; thread-safe. */
#ifndef PSX_OVERLAY_POSIX_H
#define PSX_OVERLAY_POSIX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct psx_library psx_library;

/* Opens path for reading and maps the library from that descriptor. Null
 * with the reason (dlerror's text for a refused library) in err. */
psx_library *psx_overlay_posix_library_open(const char *path, char *err, size_t err_size);
/* Maps the library open on fd (the caller keeps fd); path names it in
 * messages. */
psx_library *psx_overlay_posix_library_open_fd(int fd, const char *path, char *err, size_t err_size);
void *psx_overlay_posix_library_symbol(psx_library *lib, const char *name);
/* Number of exports, or -1 when the file has no dynamic symbol table. */
int32_t psx_overlay_posix_library_export_count(const psx_library *lib);
/* Export i: its name in *name and its address in the mapped library
 * (null past the end or when the loader cannot resolve it). */
void *psx_overlay_posix_library_entry(psx_library *lib, int32_t i, const char **name);
void psx_overlay_posix_library_close(psx_library *lib);

/* Calls fn for each entry of dir whose name matches "*_*.so", with the
 * entry's last-write time in nanoseconds (0 when it cannot be read).
 * Returns the number of matches, -1 when dir cannot be read. A non-zero
 * return from fn stops the walk. */
typedef int (*psx_overlay_scan_fn)(void *user, const char *dir, const char *name, uint64_t mtime_ns);
int psx_overlay_posix_scan_cache_dir(const char *dir, psx_overlay_scan_fn fn, void *user);
/* Calls fn with the name of every sub-folder of dir named "cg*" other than own_tag that
 * holds a "*_*.so" entry; returns how many there were. */
typedef void (*psx_overlay_tag_fn)(void *user, const char *tag_dir);
int psx_overlay_posix_find_other_cache_tag(const char *dir, const char *own_tag, psx_overlay_tag_fn fn,
                                           void *user);

#ifdef __cplusplus
}
#endif

#endif
