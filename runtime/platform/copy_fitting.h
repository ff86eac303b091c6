/* Copying text into a fixed field only when it fits whole: a path cut to
 * its field names another file, so a text that does not fit is refused and
 * the field left as it was. */
#ifndef PSX_COPY_FITTING_H
#define PSX_COPY_FITTING_H

#include <stddef.h>
#include <string.h>

/* 1 with text and its terminator in field; 0 (field unchanged) when either
 * is missing or text needs more than field_size bytes. */
static inline int psx_copy_fitting(char *field, size_t field_size, const char *text) {
    if (!field || !field_size || !text) return 0;
    const size_t n = strlen(text);
    if (n >= field_size) return 0;
    memcpy(field, text, n + 1);
    return 1;
}

#endif
