/* The disc reader as the CD-ROM controller reaches it: a flat C interface
 * over PS1::ISOReader that lays the mod runtime's extra sectors, sector
 * patches and CD-audio plan over the image. The caller holds the handle
 * (one per mounted disc; null = no disc); nothing here is global. LBAs are
 * unsigned 32-bit values passed as int. Results are 1 (success) or 0
 * unless told otherwise. One thread per handle. */
#ifndef PSX_ISO_DISC_H
#define PSX_ISO_DISC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct IsoDisc IsoDisc;

/* Null when the path is null or the image does not open; a refused image
 * is reported on standard error with the reader's reason. */
IsoDisc *iso_open(const char *path);
/* 1 with the handle in *out; 0 with *out null and one sentence naming the
 * file and its fault in why (may be null). */
int iso_open_disc(const char *path, IsoDisc **out, char *why, size_t why_size);
void iso_close(IsoDisc *disc);

/* 2048 user-data bytes; the buffer must hold at least that. */
int iso_read_sector(IsoDisc *disc, int lba, uint8_t *out, int out_length);
/* The whole 2352-byte sector (0 for a 2048-byte image). */
int iso_read_raw_sector(IsoDisc *disc, int lba, uint8_t *out, int out_length);
/* The 12-byte subchannel Q record and its valid flag. */
int iso_read_subq(IsoDisc *disc, int lba, uint8_t *out, int out_length, int *valid);

/* The data view: the disc with the mod extent as one more data track. */
int iso_sector_count(IsoDisc *disc);
int iso_track_count(IsoDisc *disc);
int iso_track_start_lba(IsoDisc *disc, int track);
int iso_track_pregap_lba(IsoDisc *disc, int track);
int iso_track_is_audio(IsoDisc *disc, int track);

/* The CD-audio view: the mod runtime's plan when it has one, else the
 * data view. */
int iso_cdda_track_count(IsoDisc *disc);
int iso_cdda_track_start_lba(IsoDisc *disc, int track);
int iso_cdda_track_pregap_lba(IsoDisc *disc, int track);
int iso_cdda_track_is_audio(IsoDisc *disc, int track);
/* The lead-out LBA. */
int iso_cdda_sector_count(IsoDisc *disc);
int iso_read_cdda_sector(IsoDisc *disc, int lba, uint8_t *out, int out_length);

#ifdef __cplusplus
}
#endif

#endif
