/* The guest side of the workloads: main returns the address of the results, which the host reads from guest
   RAM. */
#include "workloads.h"

#include <stddef.h>

static uint32_t results[WORKLOAD_RESULT_COUNT];

/* The compiler may call these for block copies and fills; there is no C library in the guest. */
void* memcpy(void* to, const void* from, size_t size) {
    unsigned char* t = to;
    const unsigned char* f = from;
    while (size-- != 0) {
        *t++ = *f++;
    }
    return to;
}

void* memset(void* to, int value, size_t size) {
    unsigned char* t = to;
    while (size-- != 0) {
        *t++ = (unsigned char)value;
    }
    return to;
}

int main(void) {
    runWorkloads(results);
    return (int)(uintptr_t)results;
}
