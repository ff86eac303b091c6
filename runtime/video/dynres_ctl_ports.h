/* The host's two dynamic-resolution controllers behind the video ports:
 * one emulation-thread and one render-thread controller, owned here, and
 * the port entries that drive them (init keeps the parameters of the
 * previous init, status reads the records). The default port table
 * installs them; host tests swap in fakes. Main thread only. */
#ifndef PSX_VIDEO_DYNRES_CTL_PORTS_H
#define PSX_VIDEO_DYNRES_CTL_PORTS_H

#include "video/video_ports.h"

#ifdef __cplusplus
extern "C" {
#endif

void dynres_ctl_install_ports(VideoPorts *p);
/* The records themselves, for tests. */
DynresController *dynres_ctl_host_et(void);
DynrtController *dynres_ctl_host_rt(void);

#ifdef __cplusplus
}
#endif

#endif
