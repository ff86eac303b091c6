/* Memory-card files on "bu00:": a two-block file written, read back,
 * listed by firstfile/nextfile with a second file, which is renamed and
 * erased; the refusals of a name taken, a name missing and a count that
 * is not whole frames; the card calls' events, delivered after the calls
 * returned; ioctl on the console and on a card file, which formats
 * "bu10:"; descriptors kept over a format are closed with the card; a
 * create that does not fit there leaves its blocks free; _card_wait
 * after SetConf has emptied the interrupt chains. A
 * card that already holds the file (a second session) has it read back
 * and checked only. */
#include "kcall.h"

#include "card_case.h"

#define SWCARD 0xF4000001u
#define HWCARD 0xF0000011u
#define K_FRAME_BYTES 128u

static unsigned char buf[512];
static char listing[160];

static unsigned check_file(int fd) {
    unsigned i, bad = 0;
    int got = kc_read(fd, buf, CARD_HEAD_BYTES);
    if (got != (int)CARD_HEAD_BYTES) bad |= 1;
    for (i = 0; i < CARD_HEAD_BYTES; i++)
        if (buf[i] != card_head_byte(i)) bad |= 2;
    kc_lseek(fd, CARD_TAIL_AT, 0);
    if (kc_read(fd, buf, CARD_TAIL_BYTES) != (int)CARD_TAIL_BYTES) bad |= 4;
    for (i = 0; i < CARD_TAIL_BYTES; i++)
        if (buf[i] != card_tail_byte(i)) bad |= 8;
    return bad;
}

/* " <n>," at out; its length. */
static unsigned put_size(char *out, unsigned n) {
    char digits[12];
    unsigned len = 0, at = 0;
    do {
        digits[len++] = (char)('0' + n % 10u);
        n /= 10u;
    } while (n);
    out[at++] = ' ';
    while (len) out[at++] = digits[--len];
    out[at++] = ',';
    return at;
}

static void list(const char *pattern) {
    KcallDirEntry e;
    unsigned at = 0;
    KcallDirEntry *p;
    listing[0] = 0;
    for (p = kc_firstfile(pattern, &e); p; p = kc_nextfile(&e)) {
        /* A name of 20 characters fills the field with no end mark. */
        unsigned n = kc_strlen(e.name), k;
        if (n > sizeof e.name) n = sizeof e.name;
        for (k = 0; k < n && at < sizeof listing - 16; k++) listing[at++] = e.name[k];
        at += put_size(listing + at, e.size);
    }
    listing[at] = 0;
}

int main(void) {
    unsigned i, known, ev_done, ev_new, ev_hw, ev_err, refused, long_erase, long_rename, long_kept, info, bad_write, bad_read, errs[4], rename_ok, rename_taken, erased, again;
    int fd, short_read;
    kc_init_card(1);
    kc_start_card();
    kc_bu_init();
    fd = kc_open("bu00:" CARD_FILE, KC_FREAD);
    if (fd >= 0) {
        kc_printf("card: second session %x\n", check_file(fd));
        kc_close(fd);
        return 0;
    }
    ev_done = kc_open_event(SWCARD, 0x0004u, 0x2000u, 0);
    ev_new = kc_open_event(SWCARD, 0x2000u, 0x2000u, 0);
    ev_hw = kc_open_event(HWCARD, 0x0004u, 0x2000u, 0);
    ev_err = kc_open_event(SWCARD, 0x8000u, 0x2000u, 0);
    kc_enable_event(ev_err);
    kc_enable_event(ev_done);
    kc_enable_event(ev_new);
    kc_enable_event(ev_hw);
    kc_card_info(0x00);
    kc_card_wait(0);
    info = kc_test_event(ev_done) | kc_test_event(ev_new) << 1;
    /* _new_card: the next look takes the card as known, the one after
     * sees it new again, since nothing was written to it yet. */
    kc_new_card();
    kc_card_info(0x00);
    kc_card_wait(0);
    known = kc_test_event(ev_done) | kc_test_event(ev_new) << 1;
    kc_card_info(0x00);
    kc_card_wait(0);
    known = known << 4 | kc_test_event(ev_done) | kc_test_event(ev_new) << 1;

    for (i = 0; i < CARD_HEAD_BYTES; i++) buf[i] = card_head_byte(i);
    fd = kc_open("bu00:" CARD_FILE, KC_FCREAT | KC_FWRITE | (CARD_BLOCKS << 16));
    bad_write = kc_write(fd, buf, CARD_HEAD_BYTES) != (int)CARD_HEAD_BYTES;
    bad_write |= (unsigned)(kc_test_event(ev_done) != 1) << 1;
    for (i = 0; i < CARD_TAIL_BYTES; i++) buf[i] = card_tail_byte(i);
    kc_lseek(fd, CARD_TAIL_AT, 0);
    bad_write |= (unsigned)(kc_write(fd, buf, CARD_TAIL_BYTES) != (int)CARD_TAIL_BYTES) << 2;
    errs[0] = kc_write(fd, buf, 100) == -1 ? (unsigned)kc_get_errno() : 0;
    kc_close(fd);
    kc_close(kc_open("bu00:" CARD_OTHER, KC_FCREAT | (1u << 16)));
    errs[1] = kc_open("bu00:" CARD_FILE, KC_FCREAT | (1u << 16)) == -1 ? (unsigned)kc_get_errno() : 0;
    errs[2] = kc_open("bu00:NOSUCHFILE", KC_FREAD) == -1 ? (unsigned)kc_get_errno() : 0;
    /* Refusals the card never saw send no error event. */
    refused = kc_test_event(ev_err);

    fd = kc_open("bu00:" CARD_FILE, KC_FREAD);
    bad_read = check_file(fd);
    kc_lseek(fd, CARD_BLOCKS * 8192u - 128u, 0);
    short_read = kc_read(fd, buf, 256);
    kc_close(fd);

    list("bu00:*");
    kc_printf("card: listed %s\n", listing);
    list("bu00:BESLES-00000T*");
    kc_printf("card: matched %s\n", listing);
    rename_ok = kc_rename("bu00:" CARD_OTHER, "bu00:" CARD_MOVED);
    rename_taken = kc_rename("bu00:" CARD_MOVED, "bu00:" CARD_FILE);
    erased = kc_erase("bu00:" CARD_MOVED);
    again = kc_erase("bu00:" CARD_MOVED);
    list("bu00:*");
    kc_printf("card: after erase %s\n", listing);

    /* A name one longer than the card's longest neither finds, erases
     * nor renames the file of its first 20 characters. */
    kc_close(kc_open("bu00:" CARD_LONG, KC_FCREAT | (1u << 16)));
    long_erase = kc_erase("bu00:" CARD_LONG "X");
    long_rename = kc_rename("bu00:" CARD_LONG "X", "bu00:" CARD_MOVED);
    list("bu00:" CARD_LONG "X");
    kc_printf("card: longer [%s]", listing);
    list("bu00:" CARD_LONG "*");
    kc_printf(" star [%s]", listing);
    list("bu00:" CARD_LONG "?");
    kc_printf(" any [%s]\n", listing);
    {
        /* nextfile goes on on its own card after a call read the other. */
        KcallDirEntry e;
        char name[sizeof e.name + 1] = {0};
        KcallDirEntry *p = kc_firstfile("bu00:*", &e);
        kc_close(kc_open("bu10:" CARD_FILE, KC_FREAD));
        p = p ? kc_nextfile(&e) : 0;
        for (i = 0; p && i < sizeof e.name; i++) name[i] = e.name[i];
        kc_printf("card: next %s\n", p ? name : "none");
    }
    long_kept = kc_erase("bu00:" CARD_LONG);

    {
        /* The read returns at once: busy, a second request refused, no
         * event yet; the event comes from the interrupt path once
         * interrupts are let in, and the port is ready again. Written
         * back the same, the wait gives ready with the event. */
        unsigned asked, busy, twice, early, came = 0, ready, spins, wrote, waited, write_ev;
        kc_enter_critical();
        asked = kc_card_read(0x00, 1, buf);
        busy = kc_card_status(0);
        twice = kc_card_read(0x00, 2, buf + 128);
        early = kc_test_event(ev_hw);
        kc_exit_critical();
        for (spins = 0; !came && spins < 20000000u; spins++) came = kc_test_event(ev_hw);
        ready = kc_card_status(0);
        wrote = kc_card_write(0x00, 1, buf);
        waited = kc_card_wait(0);
        write_ev = kc_test_event(ev_hw);
        kc_printf("card: async asked %u busy %x twice %u early %u came %u ready %x write %u wait %x event %u\n", asked,
                  busy, twice, early, came, ready, wrote, waited, write_ev);
        errs[3] = came;
    }
    kc_printf("card: info %u write %x read %x short %d errno %u %u %u rename %u %u erase %u %u frame1 %02x %s hw %u\n",
              info, bad_write, bad_read, short_read, errs[0], errs[1], errs[2], rename_ok, rename_taken, erased, again,
              buf[0], (char *)buf + 10, errs[3]);
    kc_close_event(ev_done);
    kc_close_event(ev_new);
    kc_close_event(ev_hw);
    kc_close_event(ev_err);
    kc_printf("card: refused events %u long erase %u rename %u kept %u known %02x\n", refused, long_erase, long_rename,
              long_kept, known);
    {
        /* Formatting closes every descriptor open on the card, not only
         * the ioctl's: a write through one kept from before is EBADF and
         * leaves the file opened since in its old place unchanged, on the
         * same card after DIOFORMAT and on the other after format(). A
         * disc file held while the kept one opens gives it a descriptor
         * above the next file's, and its card file the place that file
         * takes. */
        int hold, stale, other, fresh, same_w, cross_w, formatted;
        unsigned same_errno, cross_errno, same_kept = 0, cross_kept = 0;
        hold = kc_open("cdrom:\\PSX.EXE;1", KC_FREAD);
        stale = kc_open("bu10:" CARD_OTHER, KC_FCREAT | (1u << 16));
        kc_close(hold);
        other = kc_open("bu10:" CARD_MOVED, KC_FCREAT | (1u << 16));
        kc_ioctl(other, KC_DIOFORMAT, 0);
        fresh = kc_open("bu10:" CARD_LONG, KC_FCREAT | KC_FWRITE | (1u << 16));
        for (i = 0; i < K_FRAME_BYTES; i++) buf[i] = card_head_byte(i);
        kc_write(fresh, buf, K_FRAME_BYTES);
        for (i = 0; i < K_FRAME_BYTES; i++) buf[i] = 0xEE;
        same_w = kc_write(stale, buf, K_FRAME_BYTES);
        same_errno = (unsigned)kc_get_errno();
        kc_lseek(fresh, 0, 0);
        kc_read(fresh, buf, K_FRAME_BYTES);
        for (i = 0; i < K_FRAME_BYTES; i++) same_kept += buf[i] == card_head_byte(i);
        kc_close(fresh);
        hold = kc_open("cdrom:\\PSX.EXE;1", KC_FREAD);
        stale = kc_open("bu10:" CARD_LONG, KC_FWRITE);
        kc_close(hold);
        formatted = kc_format("bu10:");
        fresh = kc_open("bu00:" CARD_FILE, KC_FREAD);
        for (i = 0; i < K_FRAME_BYTES; i++) buf[i] = 0xEE;
        cross_w = kc_write(stale, buf, K_FRAME_BYTES);
        cross_errno = (unsigned)kc_get_errno();
        kc_read(fresh, buf, K_FRAME_BYTES);
        for (i = 0; i < K_FRAME_BYTES; i++) cross_kept += buf[i] == card_head_byte(i);
        kc_close(fresh);
        kc_printf("card: stale hold %d ioctl %d %u kept %u format %d %d %u kept %u\n", hold >= 0, same_w, same_errno,
                  same_kept, formatted, cross_w, cross_errno, cross_kept);
    }
    {
        /* ioctl: the console takes FIOCNBLOCK and has no input waiting;
         * other commands and closed descriptors are refused. DIOFORMAT on
         * a file of "bu10:" empties that card and closes the file. */
        int scan = kc_ioctl(1, KC_FIOCSCAN, 0), nblock = kc_ioctl(1, KC_FIOCNBLOCK, 1), bad, badfd, format, gone, closed;
        unsigned bad_errno, badfd_errno, gone_errno, closed_errno, full_errno;
        int big, over, last;
        bad = kc_ioctl(1, 0x1234u, 0);
        bad_errno = (unsigned)kc_get_errno();
        badfd = kc_ioctl(9, KC_FIOCSCAN, 0);
        badfd_errno = (unsigned)kc_get_errno();
        fd = kc_open("bu10:" CARD_FILE, KC_FCREAT | (1u << 16));
        format = kc_ioctl(fd, KC_DIOFORMAT, 0);
        closed = kc_read(fd, buf, 128);
        closed_errno = (unsigned)kc_get_errno();
        gone = kc_open("bu10:" CARD_FILE, KC_FREAD);
        gone_errno = (unsigned)kc_get_errno();
        /* A create that does not fit writes nothing: the block left free
         * still takes a file of one block. */
        big = kc_open("bu10:" CARD_BIG, KC_FCREAT | (14u << 16));
        kc_close(big);
        over = kc_open("bu10:" CARD_OTHER, KC_FCREAT | (2u << 16));
        full_errno = (unsigned)kc_get_errno();
        list("bu10:*");
        last = kc_open("bu10:" CARD_MOVED, KC_FCREAT | (1u << 16));
        kc_close(last);
        kc_printf("card: ioctl scan %d nblock %d bad %d %u badfd %d %u format %d closed %d %u gone %d %u full %d %u "
                  "left %s last %d\n",
                  scan, nblock, bad, bad_errno, badfd, badfd_errno, format, closed, closed_errno, gone, gone_errno,
                  over, full_errno, listing, last >= 0);
    }
    {
        /* SetConf empties the interrupt chains, the card's element with
         * them: _card_wait then runs the request itself instead of waiting
         * for an interrupt that has nothing to run it. */
        uint32_t asked, waited;
        kc_set_conf(16, 4, 0);
        asked = kc_card_read(0x00, 1, buf);
        waited = kc_card_wait(0);
        kc_printf("card: after setconf asked %u wait %x frame1 %02x\n", asked, waited, buf[0]);
    }
    return 0;
}
