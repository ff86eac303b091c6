// The handlers of the command table, by family; each reads its arguments
// from the raw request line and replies through debug_server_send_*.
#ifndef PSX_DEBUG_HANDLERS_H
#define PSX_DEBUG_HANDLERS_H

// CD-ROM, disc and loads.
void handle_warm_cd_route(int id, const char *line);
// SPU and audio.
void handle_audio_stats(int id, const char *line);
// The text translator's report.
void handle_xlate(int id, const char *line);
// GTE and precise geometry.
void handle_geom_correction(int id, const char *line);

#endif
