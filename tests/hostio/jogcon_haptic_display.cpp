// SDL2 offers no haptic device on a virtual gamepad: opening JogCon force
// feedback on one reports 0 and leaves the record closed, and the VBlank
// frame then drives nothing.
#include <gtest/gtest.h>

#include "hostio/host_io.h"
#include "hostio/host_players.h"
#include "hostio/psx_jogcon_ffb.h"
#include "platform/sdl_seam.h"
#include "sio/sio.h"

namespace {

TEST(JogconHapticDisplay, VirtualPadHasNoHapticDevice) {
    ASSERT_TRUE(qv_sdl_init(QV_SDL_INIT_VIDEO | QV_SDL_INIT_GAMEPAD | QV_SDL_INIT_EVENTS)) << qv_sdl_get_error();
    const uint32_t id = qv_sdl_attach_virtual_gamepad("Racing Wheel", 0x1234, 0x5678, nullptr, nullptr);
    ASSERT_NE(id, 0u) << qv_sdl_get_error();
    QvSdlGamepad *pad = qv_sdl_open_gamepad(id);
    ASSERT_NE(pad, nullptr) << qv_sdl_get_error();

    PsxJogconHaptic h{nullptr, 3, 4};
    EXPECT_EQ(psx_jogcon_haptic_open(&h, pad), 0);
    EXPECT_EQ(h.device, nullptr);
    EXPECT_EQ(h.constant_effect, -1);
    EXPECT_EQ(h.spring_effect, -1);
    psx_jogcon_haptic_close(&h);

    // The frame tries once and plays into the closed record.
    sio_init();
    sio_connect_pad(0);
    sio_set_pad_type(0, 2, 0x80, 0x80, 0x80, 0x80);
    host_player(0)->gamepad = pad;
    psx_jogcon_ffb_set_player_enabled(1);
    rumble_ffb_update(0);
    rumble_ffb_update(0);
    EXPECT_EQ(host_player(0)->jogcon_haptic_tried, 1);
    EXPECT_EQ(host_player(0)->jogcon_haptic.device, nullptr);
    psx_jogcon_ffb_set_player_enabled(0);
    host_players_reset_for_tests();
    qv_sdl_detach_virtual_gamepad(id);
    qv_sdl_quit();
}

} // namespace
