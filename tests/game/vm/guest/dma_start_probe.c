/* Clears an ordering table of `entries` words ending at `table` with DMA channel 6 and returns the channel's
   CHCR as read by the first load after the start. */
#define REG(address) (*(volatile unsigned*)(address))
#define MADR6 REG(0x1F8010E0)
#define BCR6 REG(0x1F8010E4)
#define CHCR6 REG(0x1F8010E8)
#define DPCR REG(0x1F8010F0)

__attribute__((section(".text.start"))) unsigned startOrderingTableClear(unsigned table, unsigned entries) {
    DPCR |= 1u << 27; /* channel 6 on */
    MADR6 = table + 4 * (entries - 1);
    BCR6 = entries;
    CHCR6 = 0x11000002; /* start, trigger, backwards */
    return CHCR6;
}

/* The program's entry is the routine itself. */
extern __typeof__(startOrderingTableClear) _start __attribute__((alias("startOrderingTableClear")));
