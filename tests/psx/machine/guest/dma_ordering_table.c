/* Clears a 256-entry ordering table with DMA channel 6 and polls DICR for the channel's flag; then checks the
   table itself. Results at 0x80100000: polls, cycles between the start and the flag (root counter 0 on the
   system clock), DICR, CHCR and I_STAT as read after the flag; main returns the number of wrong entries. */
#define REG(address) (*(volatile unsigned*)(address))
#define I_STAT REG(0x1F801070)
#define MADR6 REG(0x1F8010E0)
#define BCR6 REG(0x1F8010E4)
#define CHCR6 REG(0x1F8010E8)
#define DPCR REG(0x1F8010F0)
#define DICR REG(0x1F8010F4)
#define COUNTER0 REG(0x1F801100)

static volatile unsigned* const results = (volatile unsigned*)0x80100000;
static volatile unsigned* const table = (volatile unsigned*)0x80180000;
enum { kEntries = 256 };

int main(void) {
    I_STAT = 0;
    DICR = (1u << 23) | (1u << 22); /* master enable, channel 6 enable */
    DPCR |= 1u << 27;               /* channel 6 on */
    MADR6 = (unsigned)&table[kEntries - 1];
    BCR6 = kEntries;
    unsigned start = COUNTER0;
    CHCR6 = 0x11000002; /* start, trigger, backwards */
    unsigned polls = 0;
    while ((DICR & (1u << 30)) == 0) {
        ++polls;
    }
    unsigned end = COUNTER0;
    results[0] = polls;
    results[1] = (end - start) & 0xFFFF;
    results[2] = DICR;
    results[3] = CHCR6;
    results[4] = I_STAT;

    int wrong = 0;
    for (int i = kEntries - 1; i > 0; --i) {
        if (table[i] != ((unsigned)&table[i - 1] & 0x1FFFFF)) {
            ++wrong;
        }
    }
    if (table[0] != 0x00FFFFFF) {
        ++wrong;
    }
    return wrong;
}
