/* What capture, automatic capture and the runtime compiler need of other
 * modules: module publication and the registered-routine count of the
 * loader, the CD-ROM load detection and the code provider. Kept in one
 * place so those three modules depend on them through one header. */
#ifndef PSX_OVERLAY_CAPTURE_DEPS_H
#define PSX_OVERLAY_CAPTURE_DEPS_H

#include "cdrom/cdrom.h"
#include "exec/code_provider.h"
#include "overlay/overlay_loader.h"

#endif
