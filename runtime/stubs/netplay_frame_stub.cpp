/*
 * Gives callers the answers of an ordinary offline run: queries return 0 and notifications do
 * nothing. No state is kept, so the calls may come in any order and any number of times.
 */
#include "netplay/netplay_frame.h"

// Netplay and the self-check are compiled out: nothing is active.
extern "C" void psx_selfcheck_flush_load(void) {}
extern "C" int psx_selfcheck_resim_active(void) { return 0; }
extern "C" int psx_selfcheck_replay_input(void) { return 0; }
extern "C" int psx_selfcheck_input_locked(void) { return 0; }
// The pad word is not written, so with the result 0 the caller's own value stands.
extern "C" int psx_selfcheck_mash_override(uint16_t *) { return 0; }
extern "C" void psx_selfcheck_finish_frame(int) {}
extern "C" void psx_netplay_finish_frame(void) {}
extern "C" void psx_netplay_rb_flush_resume(void) {}
extern "C" int psx_netplay_rb_tip_holding(void) { return 0; }
extern "C" int psx_netplay_catchup_budget(void) { return 0; }
extern "C" void psx_netplay_catchup_consume_frame(void) {}
// Leaves all four outputs unwritten; after a 0 they hold only what the caller put there.
extern "C" int psx_netplay_local_view(int, int, int *, int *, int *, int *) { return 0; }
// A fixed answer, not a port that some session assigned.
extern "C" int psx_netplay_local_port(void) { return 0; }
extern "C" uint32_t psx_netplay_rb_confirmed_remaining(void) { return 0; }
extern "C" int psx_netplay_rb_fmv_media_active(void) { return 0; }
extern "C" uint32_t psx_netplay_rb_episode_target(void) { return 0; }
extern "C" void psx_selfcheck_note_pad(int, uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
extern "C" int psx_start_consumer_enabled(void) { return 0; }
extern "C" uint32_t psx_start_consumer_offline_frame(void) { return 0; }
extern "C" void psx_start_consumer_note(int, uint32_t, uint16_t) {}
extern "C" int psx_start_bisect_enabled(void) { return 0; }
extern "C" void psx_start_bisect_log(const char *, uint32_t, int, int, int, int, int, int, int) {}
