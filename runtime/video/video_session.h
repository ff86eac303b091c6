// The video modules at session set-up: the configuration (game.toml,
// settings.toml and the environment, already merged by the start-up
// road) pushed into the video settings, the host look and smooth-60; the
// session's internal scale; and, once the window and the renderer exist,
// dynamic resolution, the boot record of the video settings and the host
// look. Called by the host shell; main thread only.
#pragma once

#include "config/startup_config.h"

namespace QuorvalenV4 {

void video_session_configure(const HostVideoConfig &video, const std::filesystem::path &settings_file);
// The internal scale the session asks of the renderer (0 software,
// 1 OpenGL, 2 Vulkan).
int video_session_scale(int renderer);
// The renderer and the window exist.
void video_session_started();

} // namespace QuorvalenV4
