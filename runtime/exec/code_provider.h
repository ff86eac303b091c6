/* The code provider: the table through which the host drives the runtime
 * compiler of RAM code (per-frame poll, automatic capture's requests, the
 * debug server). This build has one provider, the runtime compiler. */
#ifndef PSX_CODE_PROVIDER_H
#define PSX_CODE_PROVIDER_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CodeProvider {
    const char *name;
    int (*configured)(void);
    /* Starts a compile run: 1 started, 0 refused. */
    int (*request)(void);
    int (*busy)(void);
    /* Once per host frame on the emulation thread. */
    void (*poll)(void);
    /* 1 while the last run failed: the same capture is then worth asking
     * for again, the provider pacing its own retries. */
    int (*failing)(void);
} CodeProvider;

/* Resolves the compiler backend and selects the provider. */
void code_provider_init(const char *wanted_backend, int gcc_available);
/* Never null: the provider is in place from process start. */
const CodeProvider *code_provider_active(void);

#ifdef __cplusplus
}
#endif

#endif
