/* Paths of the overlay cache: canonical forms (so that a module is taken
 * only when it really lies inside the cache root, symbolic links
 * resolved), exact path comparison by component, the module file names,
 * and what a module's place in the tree says (guest segment, compiler
 * tier). Used by the cache scan, module loading and publication. */
#ifndef PSX_OVERLAY_PATHS_H
#define PSX_OVERLAY_PATHS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Longest path the loader keeps (the cache index holds 767 characters). */
#define OVERLAY_PATH_MAX 768
/* The module file suffix and its manifest's. */
#define OVERLAY_MODULE_SUFFIX ".so"
#define OVERLAY_MANIFEST_SUFFIX ".ranges"

/* Canonical form of an existing file or folder: 1, or 0 for a null or
 * empty path, a path that cannot be opened, or one that does not fit. */
int overlay_path_canonicalize(const char *path, char *out, size_t size);
/* Canonical form of what an open descriptor refers to: 1 only when the
 * name found still names that same file. */
int overlay_path_canonicalize_fd(int fd, char *out, size_t size);

/* The loader's cache folder; its canonical form is computed on first use
 * and forgotten when the folder is set again. */
void overlay_cache_root_set(const char *cache_dir);
/* The folder as it was set. */
const char *overlay_cache_root_dir(void);
/* Null when the folder is unset or cannot be canonicalised. */
const char *overlay_cache_root_canonical(void);
/* Whether a canonical path lies under the canonical cache root: the root
 * (trailing '/' ignored) must be a leading run of whole components,
 * compared byte for byte. An empty root takes every absolute path. */
int cache_path_has_root(const char *canonical);
/* Equal paths: the same components, byte for byte ("a//b" is "a/b"). A
 * null first path is never equal. */
int cache_path_equal(const char *a, const char *b);
/* Whether one of the path's components is exactly name; an empty name
 * matches a path that ends in '/'. */
int path_component_eq(const char *path, const char *name);

/* Opens a module for reading and checks the file it got: a regular file
 * whose canonical path lies under the cache root. Returns the descriptor
 * (the caller closes it) with the canonical path in canonical, or -1 with
 * a reason in err. Loading through this descriptor loads the file that
 * was checked. */
int overlay_path_open_under_root(const char *path, char *canonical, size_t canonical_size, char *err,
                                 size_t err_size);

/* A module file name "<region>_<image>.so" or "<region>_<image>_<extra>.so"
 * (fields of eight hex digits of either case): 1 with the two first
 * fields, else 0. Either out pointer may be null. */
int psx_overlay_cache_name_parse(const char *file_name, uint32_t *region, uint32_t *checksum);
/* The file name part of a path (after the last '/'). */
const char *overlay_path_file_name(const char *path);
/* Guest segment bits of the code in a module: its folder "seg-kuseg" means
 * 0x00000000, "seg-kseg1" 0xA0000000, any other 0x80000000. */
uint32_t cache_seg_from_path(const char *path);
/* Compiler tier from the path: a "gcc" component 2, "tcc" 1, else 0. */
int overlay_cache_tier_from_path(const char *path);
/* The manifest beside a module: its ".so" suffix replaced by ".ranges".
 * 0 when the path has no such suffix or the result does not fit. */
int overlay_manifest_path(const char *module_path, char *out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
