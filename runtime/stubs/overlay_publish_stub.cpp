#include "exec/autocompile.h"
#include "exec/overlay_capture_deps.h"

// Module loading has not landed: nothing published can be prepared, so
// nothing is registered and a rescan finds nothing new.
extern "C" {
void *overlay_loader_prepare_published(const char *) { return nullptr; }
int overlay_loader_commit_published(void *) { return 0; }
void overlay_loader_discard_prepared(void *) {}
void overlay_loader_rescan(void) {}
uint32_t overlay_loader_registered_count(void) { return 0; }
}
