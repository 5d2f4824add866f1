/* Calls the routine at 0x80020000 n times with five arguments (the fifth on the stack, as the calling
   convention puts it) and returns the sum of its results. */
typedef unsigned (*Routine)(unsigned, unsigned, unsigned, unsigned, unsigned);

__attribute__((section(".text.start"))) unsigned callRoutine(unsigned n) {
    const Routine routine = (Routine)0x80020000;
    unsigned total = 0;
    for (unsigned i = 1; i <= n; ++i) {
        total += routine(i, 2 * i, 3 * i, 4 * i, 5 * i);
    }
    return total;
}

/* The program's entry is the routine itself. */
extern __typeof__(callRoutine) _start __attribute__((alias("callRoutine")));
