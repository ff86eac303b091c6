/* The compiler backend of runtime overlay compilation: the wish from the
 * configuration (or PSX_OVERLAY_BACKEND) resolved against whether the gcc
 * toolchain is there. Resolved once at start-up by the code provider. */
#ifndef PSX_OVERLAY_BACKEND_H
#define PSX_OVERLAY_BACKEND_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
    OVERLAY_BACKEND_AUTO = 0,
    OVERLAY_BACKEND_GCC = 1,
    OVERLAY_BACKEND_TCC = 3,
    OVERLAY_BACKEND_AUTO_NO_GCC = 4
};

/* The effective backend (gcc or tcc); also recorded as the active one. */
int overlay_backend_resolve(const char *wanted, int gcc_available);
const char *overlay_backend_name(int backend);
/* 0 until resolved. */
int overlay_backend_active(void);
/* The resolution message. */
const char *overlay_backend_last_msg(void);

#ifdef __cplusplus
}
#endif

#endif
