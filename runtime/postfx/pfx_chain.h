/* The "pfx 1" post-effect preset: its chain record, the parser with its
 * limits and messages, the preset file reader, the shader loaders and the
 * built-in presets and shaders. The chain executor on the OpenGL thread and
 * the post-effect settings call it; it touches no OpenGL state. */
#ifndef PSX_PFX_CHAIN_H
#define PSX_PFX_CHAIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PFX_MAX_PASSES = 16,
    PFX_MAX_INPUTS = 4,
    PFX_MAX_UNIFORMS = 8,
    PFX_NAME_MAX = 31,          /* characters of every name field */
    PFX_SHADER_ARG_MAX = 511,   /* characters of a shader argument */
    PFX_PATH_MAX = 1023,        /* characters of a joined shader path */
    PFX_FILE_MAX = 0x100000     /* bytes of a preset or shader file */
};

/* Input sources other than a pass index. */
enum {
    PFX_IN_SOURCE = -1,
    PFX_IN_MASK = -2,
    PFX_IN_SOURCE_DOWN = -3,
    PFX_IN_DEPTH = -4,
    PFX_IN_HISTORY = -5
};

typedef struct PfxInput {
    char sampler[PFX_NAME_MAX + 1];
    int source; /* PFX_IN_* or the index of an earlier pass */
} PfxInput;

typedef struct PfxUniform {
    char name[PFX_NAME_MAX + 1];
    int count; /* 1..4: float, vec2, vec3, vec4 */
    float v[4];
} PfxUniform;

typedef struct PfxPass {
    char name[PFX_NAME_MAX + 1];
    char *shader; /* owned; null until a shader directive */
    float scale;  /* (0, 4] */
    int format;   /* 0 rgba8, 1 rgba16f */
    int filter;   /* 0 linear, 1 nearest */
    int generated; /* 0 run, 1 reuse */
    int blend;    /* 0 replace, 1 screen */
    int input_count;
    int uniform_count;
    PfxInput inputs[PFX_MAX_INPUTS];
    PfxUniform uniforms[PFX_MAX_UNIFORMS];
} PfxPass;

typedef struct PfxChain {
    char name[PFX_NAME_MAX + 1];
    int pass_count;
    int needs_mask;
    int needs_depth;
    PfxPass passes[PFX_MAX_PASSES];
} PfxChain;

/* A shader loader: a newly allocated (malloc) shader text, or null with the
 * reason in msg. */
typedef char *(*PfxLoader)(const char *arg, const char *base_dir, char *msg, int msg_size);

/* Every call that fills a chain takes one that is zeroed or was filled
 * before, and releases the shader texts it held first. */
/* 1 success, 0 failure with one message in msg; a failure leaves no pass
 * and no shader text. A null loader loads built-in shaders only. */
int pfx_chain_parse(const char *text, const char *name, PfxLoader loader, const char *base_dir, PfxChain *chain,
                    char *msg, int msg_size);
/* A preset file; its shader files are read from the preset's folder. */
int pfx_chain_load_file(const char *path, PfxChain *chain, char *msg, int msg_size);
/* "bloom", "fxaa" or "fxaa_hq". */
int pfx_chain_builtin(const char *name, PfxChain *chain, char *msg, int msg_size);
void pfx_chain_free(PfxChain *chain);
/* Sets every uniform of that name; returns how many changed. */
int pfx_chain_set_uniform(PfxChain *chain, const char *name, int count, const float *values);

/* The whole file, NUL-terminated, at most PFX_FILE_MAX bytes; free() it. */
char *pfx_read_file(const char *path, char *msg, int msg_size);
/* The loader of preset files: built-in shaders, or files confined to the
 * preset's folder. */
char *pfx_file_loader(const char *arg, const char *base_dir, char *msg, int msg_size);
/* The loader of built-in presets: "builtin:" names only. */
char *pfx_builtin_only(const char *arg, const char *unused, char *msg, int msg_size);
/* The built-in shader body of that name (not a copy), or null. */
const char *pfx_builtin_shader(const char *name);

/* Writes "line %d: <message>" into msg; returns 0. */
int pfx_fail(char *msg, int msg_size, int line, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

#ifdef __cplusplus
}
#endif

#endif
