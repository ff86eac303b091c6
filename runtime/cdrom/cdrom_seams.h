/* What the CD-ROM drive and the disc reader ask of the modules above them:
 * the disc content a mod content plan lays over the image, and who hears
 * that another disc of the roster was selected. Each is installed by its
 * module at start-up (the mod runtime when it starts, the save states
 * when the session sets their disc scope); with none installed the image
 * is read as it is and nobody is told, at the cost of one test. A record
 * installed fills every member. Plain C99. */
#ifndef PSX_CDROM_SEAMS_H
#define PSX_CDROM_SEAMS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Disc content of the committed content plan. */
typedef struct CdromDiscContentSeam {
    /* The first sector of the plan's extent (0 = none). */
    uint32_t (*extent_start)(void);
    /* The disc's sector count with the extent laid over base_count. */
    uint32_t (*sector_count)(uint32_t base_count);
    /* 1 when the extent holds lba: out receives 2352 raw or 2048 user bytes. */
    int (*read_extent)(uint32_t lba, int raw, uint8_t *out, uint32_t out_length);
    /* Patches a sector read from the image. */
    void (*patch_sector)(uint32_t lba, int raw, uint8_t *data, int length);
    /* Plan audio tracks + 1 (track 1 is the data track), 0 without a plan. */
    int (*cdda_track_count)(void);
    /* Track 0: the plan's lead-out; track 1: LBA 0. */
    uint32_t (*cdda_track_start)(int track);
    /* 1: out holds the sector; 2: *mapped_lba names the disc sector it
     * stands for; 0: not in the plan. */
    int (*read_cdda_sector)(uint32_t lba, uint8_t *out, uint32_t out_length, uint32_t *mapped_lba);
} CdromDiscContentSeam;

/* Installs (null: removes) the record; it must live while installed. The
 * getter answers the installed record, or null. */
void cdrom_disc_content_seam_set(const CdromDiscContentSeam *seam);
const CdromDiscContentSeam *cdrom_disc_content_seam(void);

/* Hears the disc scope when a disc is selected: 0 with fewer than two
 * discs in the roster, else the selected disc's index. */
typedef void (*CdromDiscSelectedFn)(int scope);
void cdrom_set_disc_selected_listener(CdromDiscSelectedFn listener);

#ifdef __cplusplus
}
#endif

#endif
