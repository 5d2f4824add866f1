/* Reads a whole file through the retail CD library's routines, as the retail program does: selects an
   archive when one is named, opens the file by name, asks its size, reads it part by part into `destination`
   and closes it. The routines are called by their retail addresses, where the host replaces them. */
#include "retail_cd_library.h"

/* What each step answered, for the host to check. */
struct ReadLog {
    int selected;
    int opened;
    unsigned handle;
    int sized;
    unsigned size;
    unsigned parts;
    int lastRead;
    int closed;
    unsigned handleAfterClose;
};

__attribute__((section(".text.start"))) unsigned readWholeFile(const char* name, unsigned char* destination,
                                                               unsigned limit, struct ReadLog* log,
                                                               const char* archive) {
    unsigned total = 0;
    unsigned count = 0;
    log->selected = archive ? SELECT_ARCHIVE(archive) : -1;
    log->opened = OPEN_BY_NAME(name, &log->handle);
    if (log->opened != 0) {
        return 0;
    }
    log->sized = OPEN_FILE_SIZE(log->handle, &log->size);
    log->parts = 0;
    for (;;) {
        log->lastRead = READ_NEXT_PART(log->handle, destination + total, limit, &count);
        if (log->lastRead != 0 || count == 0) {
            break;
        }
        total += count;
        log->parts++;
    }
    log->closed = CLOSE_FILE(&log->handle);
    log->handleAfterClose = log->handle;
    return total;
}

/* The program's entry is the routine itself. */
extern __typeof__(readWholeFile) _start __attribute__((alias("readWholeFile")));
