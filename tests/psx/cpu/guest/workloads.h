/* Guest workloads compiled twice: by the mipsel cross compiler into a guest program, and by the host compiler
   into the tests, which check the guest's results against the host's. */
#ifndef CX_GUEST_WORKLOADS_H
#define CX_GUEST_WORKLOADS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { WORKLOAD_RESULT_COUNT = 8 };

/* Runs every workload once on inputs it generates itself and writes one checksum per result slot:
   0 CRC-32 bitwise, 1 CRC-32 by table, 2 sort checksum, 3 sortedness (1 when sorted), 4 64-bit multiply and
   divide mix, 5 32-bit divide mix, 6 string routines, 7 unaligned (packed) record copies. */
void runWorkloads(uint32_t results[WORKLOAD_RESULT_COUNT]);

#ifdef __cplusplus
}
#endif

#endif
