/* What capture, automatic capture and the runtime compiler need of
 * modules that are still being built beside them: module publication and
 * the registered-routine count of the loader, the CD-ROM load detection
 * and the code provider. Kept in one place, so each line gives way to its
 * module's own header when that lands (runtime/stubs/overlay_publish_stub.cpp
 * answers until then). */
#ifndef PSX_OVERLAY_CAPTURE_DEPS_H
#define PSX_OVERLAY_CAPTURE_DEPS_H

#include <stdint.h>

#if __has_include("exec/code_provider.h")
#include "exec/code_provider.h"
#define PSX_HAVE_CODE_PROVIDER 1
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifndef PSX_HAVE_CODE_PROVIDER
typedef struct CodeProvider {
    const char *name;
    int (*configured)(void);
    int (*request)(void);
    int (*busy)(void);
    void (*poll)(void);
} CodeProvider;
const CodeProvider *code_provider_active(void);
#endif

/* Maps a published module on the publishing thread: a record, or null. */
void *overlay_loader_prepare_published(const char *path);
/* Main thread: registers a prepared module; 0 or less when rejected. The
 * record is consumed either way. */
int overlay_loader_commit_published(void *record);
void overlay_loader_discard_prepared(void *record);
void overlay_loader_rescan(void);
uint32_t overlay_loader_registered_count(void);

/* Non-zero while the drive reads data for the guest. */
int cdrom_load_in_progress(void);

#ifdef __cplusplus
}
#endif

#endif
