/* Volumes of the CD audio guest program, shared with its host test: the
 * SPU's main and CD volumes and the drive's matrix (left to left, left to
 * right, right to left, right to right). */
#ifndef QV_CASES_CDAUDIO_H
#define QV_CASES_CDAUDIO_H

#define QV_CD_MAIN_VOL 0x3FFFu
#define QV_CD_VOL_L 0x6000u
#define QV_CD_VOL_R 0x5000u
#define QV_CD_LL 0x60u
#define QV_CD_LR 0x10u
#define QV_CD_RL 0x20u
#define QV_CD_RR 0x70u

#endif
