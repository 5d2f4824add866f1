/* Integer workloads of the kind compiled game code runs: checksums, sorting, wide arithmetic, string handling
   and unaligned records. Every input is generated here, so a run depends on nothing but the code. */
#include "workloads.h"

/* Runs a fixed chain of integer workloads and reduces each one to a 32-bit result in the caller's
   array. The entry point at the end reseeds one shared generator, fills the byte buffer, and calls
   the workloads in a fixed order. Each draw advances the same state, so adding, removing or
   reordering draws in one workload changes the inputs of those after it. The byte buffer is shared
   too: the record workload overwrites part of it, so both CRCs are taken first. Because the seed
   and inputs are set again on entry, a second run gives the same results. */
enum { BUFFER_SIZE = 1536, SORT_COUNT = 256, MIX_ROUNDS = 96, TEXT_SIZE = 512, RECORD_COUNT = 64 };

static uint32_t randomState;
static uint8_t buffer[BUFFER_SIZE];
static uint32_t crcTable[256];
static int32_t sortItems[SORT_COUNT];
static char text[TEXT_SIZE];
static char copyText[TEXT_SIZE];

static uint32_t nextRandom(void) {
    /* Arithmetic wraps modulo 2^32. Multiplier and increment are both odd, so the lowest bit
       simply alternates from call to call; the higher bits vary more. */
    randomState = randomState * 1664525u + 1013904223u;
    return randomState;
}

static uint32_t crc32Bitwise(const uint8_t* data, uint32_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            /* Subtracting the low bit from zero gives a mask of all ones or all zeros, which
               applies the polynomial without a branch. */
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

static uint32_t crc32Table(const uint8_t* data, uint32_t size) {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        crcTable[n] = c;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < size; ++i) {
        /* One lookup replaces the eight single-bit steps of the bitwise version, so both functions
           return the same value for the same data. */
        crc = crcTable[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    }
    return ~crc;
}

static void insertionSort(int32_t* items, int count) {
    for (int i = 1; i < count; ++i) {
        const int32_t item = items[i];
        int j = i - 1;
        while (j >= 0 && items[j] > item) {
            items[j + 1] = items[j];
            --j;
        }
        items[j + 1] = item;
    }
}

/* Each nested call gets at most half of the items, so 256 items nest at most five calls deep (128,
   64, 32, 16, 8). */
static void quickSort(int32_t* items, int count) {
    while (count > 12) {
        const int32_t pivot = items[count / 2];
        int i = 0;
        int j = count - 1;
        for (;;) {
            /* Neither scan checks bounds: the pivot stops both on the first pass, and items
               already swapped stop them later. */
            while (items[i] < pivot) {
                ++i;
            }
            while (items[j] > pivot) {
                --j;
            }
            if (i >= j) {
                break;
            }
            const int32_t swap = items[i];
            items[i] = items[j];
            items[j] = swap;
            /* Stepping past the swapped pair guarantees progress; two items equal to the pivot
               would otherwise be swapped forever. */
            ++i;
            --j;
        }
        /* Recurse into the smaller side, loop on the larger. */
        const int left = j + 1;
        if (left < count - left) {
            quickSort(items, left);
            items += left;
            count -= left;
        } else {
            quickSort(items + left, count - left);
            count = left;
        }
    }
    insertionSort(items, count);
}

/* 64-bit division by shift and subtract, so that the guest needs no runtime library. */
static uint64_t divide64(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
    uint64_t quotient = 0;
    uint64_t rest = 0;
    for (int bit = 63; bit >= 0; --bit) {
        /* The rest is below the divisor before each shift, so a divisor up to 2^63 keeps the
           shifted value within 64 bits. For 7 / 2 the last three bits give rests 1, 3 and 3, hence
           quotient 3 and remainder 1. */
        rest = (rest << 1) | ((dividend >> bit) & 1u);
        if (rest >= divisor) {
            rest -= divisor;
            quotient |= (uint64_t)1 << bit;
        }
    }
    *remainder = rest;
    return quotient;
}

static uint32_t wideMix(void) {
    uint64_t acc = 0x0123456789ABCDEFull;
    for (int round = 0; round < MIX_ROUNDS; ++round) {
        const uint32_t a = nextRandom();
        const uint32_t b = nextRandom() | 1u;
        const uint64_t product = (uint64_t)a * b;
        const int64_t signedProduct = (int64_t)(int32_t)a * (int32_t)b;
        uint64_t remainder = 0;
        /* The shift can bring a small b down to zero, so the low bit is set again to keep the
           divisor nonzero. */
        const uint64_t quotient = divide64(product ^ acc, (b >> (round & 15)) | 1u, &remainder);
        acc = (acc ^ product) + (uint64_t)signedProduct;
        acc += quotient ^ (remainder << 7);
        /* Rotates left by 13, since 13 + 51 = 64, so no bits are lost. */
        acc = (acc << 13) | (acc >> 51);
    }
    return (uint32_t)acc ^ (uint32_t)(acc >> 32);
}

static uint32_t divideMix(void) {
    uint32_t acc = 17;
    for (int round = 0; round < 4 * MIX_ROUNDS; ++round) {
        const int32_t dividend = (int32_t)nextRandom();
        const uint32_t shift = nextRandom() & 31u;
        int32_t divisor = (int32_t)nextRandom() >> shift;
        /* Division by zero and INT32_MIN / -1 are undefined in C, so both are replaced before
           dividing. A shift of 31 leaves only 0 or -1, so these cases do come within reach. */
        if (divisor == 0 || (divisor == -1 && dividend == INT32_MIN)) {
            divisor = 7;
        }
        const uint32_t udivisor = (uint32_t)divisor >> (round & 7);
        acc = acc * 31u + (uint32_t)(dividend / divisor) + 3u * (uint32_t)(dividend % divisor);
        /* The second shift can clear a small divisor: 7 >> 3 is 0. */
        if (udivisor != 0) {
            acc ^= ((uint32_t)dividend / udivisor) + ((uint32_t)dividend % udivisor);
        }
    }
    return acc;
}

static uint32_t stringLength(const char* s) {
    uint32_t n = 0;
    while (s[n] != 0) {
        ++n;
    }
    return n;
}

static int stringCompare(const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    /* Comparing as unsigned char gives the same sign whether plain char is signed or not. */
    return (int)(unsigned char)*a - (int)(unsigned char)*b;
}

static void stringCopy(char* to, const char* from) {
    while ((*to++ = *from++) != 0) {
    }
}

static void stringReverse(char* s, uint32_t length) {
    /* j is one past the last item, and testing i + 1 < j instead of subtracting keeps length 0
       from wrapping. */
    for (uint32_t i = 0, j = length; i + 1 < j; ++i, --j) {
        const char swap = s[i];
        s[i] = s[j - 1];
        s[j - 1] = swap;
    }
}

static uint32_t formatDecimal(char* to, uint32_t value) {
    uint32_t n = 0;
    /* The body runs at least once, so zero becomes "0". Digits come out lowest first: 305 is
       stored as "503" and then reversed. */
    do {
        to[n++] = (char)('0' + value % 10u);
        value /= 10u;
    } while (value != 0);
    to[n] = 0;
    stringReverse(to, n);
    return n;
}

static uint32_t parseDecimal(const char* s) {
    uint32_t value = 0;
    while (*s >= '0' && *s <= '9') {
        value = value * 10u + (uint32_t)(*s++ - '0');
    }
    return value;
}

static uint32_t stringMix(void) {
    uint32_t acc = 0;
    uint32_t at = 0;
    /* Words of random letters and decimal numbers, separated by single spaces. */
    while (at + 24 < TEXT_SIZE) {
        const uint32_t r = nextRandom();
        if ((r & 3u) == 0) {
            at += formatDecimal(text + at, r >> 8);
        } else {
            /* A word has 1 to 16 letters and a number at most 8 digits. Starting no later than
               index 487, the longest word and its space end at 504, leaving room for the
               terminator. */
            const uint32_t length = 1 + (r >> 28);
            for (uint32_t i = 0; i < length; ++i) {
                text[at++] = (char)('a' + (nextRandom() >> 27) % 26u);
            }
        }
        text[at++] = ' ';
    }
    text[at] = 0;
    stringCopy(copyText, text);
    acc += stringLength(copyText) + (uint32_t)stringCompare(copyText, text);
    stringReverse(copyText, stringLength(copyText));
    acc = acc * 33u + (uint32_t)stringCompare(text, copyText);
    for (uint32_t i = 0; text[i] != 0; ++i) {
        /* Only the first digit of a number is parsed from; the i == 0 test also keeps text[-1]
           from being read. */
        if (text[i] >= '0' && text[i] <= '9' && (i == 0 || text[i - 1] == ' ')) {
            acc = acc * 131u + parseDecimal(text + i);
        }
        acc += (uint32_t)(unsigned char)copyText[i] << (i & 15u);
    }
    return acc;
}

/* Records at odd offsets: the compiler reaches their fields with unaligned word and half accesses. */
struct __attribute__((packed)) Record {
    /* Packed, a record takes 11 bytes, with fields at offsets 0, 1, 5 and 7, so successive records
       shift through every word alignment. */
    uint8_t tag;
    uint32_t value;
    uint16_t half;
    uint32_t sum;
};

static uint32_t recordMix(void) {
    /* The 64 records take 704 bytes from offset 1, well inside the buffer. */
    struct Record* records = (struct Record*)(buffer + 1);
    for (int i = 0; i < RECORD_COUNT; ++i) {
        records[i].tag = (uint8_t)i;
        records[i].value = nextRandom();
        records[i].half = (uint16_t)nextRandom();
    }
    uint32_t acc = 0;
    for (int i = 0; i < RECORD_COUNT; ++i) {
        /* The last record wraps round to the first one's half, so all records must be filled
           before this loop. */
        records[i].sum = records[i].value + records[(i + 1) % RECORD_COUNT].half + records[i].tag;
        acc = (acc << 5) ^ (acc >> 27) ^ records[i].sum;
    }
    return acc;
}

void runWorkloads(uint32_t results[WORKLOAD_RESULT_COUNT]) {
    randomState = 0x2545F491u;
    for (uint32_t i = 0; i < BUFFER_SIZE; ++i) {
        buffer[i] = (uint8_t)(nextRandom() >> 24);
    }
    results[0] = crc32Bitwise(buffer, BUFFER_SIZE);
    results[1] = crc32Table(buffer, BUFFER_SIZE);

    for (int i = 0; i < SORT_COUNT; ++i) {
        sortItems[i] = (int32_t)nextRandom() >> (i & 7);
    }
    quickSort(sortItems, SORT_COUNT);
    uint32_t checksum = 0;
    uint32_t sorted = 1;
    for (int i = 0; i < SORT_COUNT; ++i) {
        /* Multiplying before each addition makes the checksum depend on the order of the items,
           not just their values. */
        checksum = checksum * 2654435761u + (uint32_t)sortItems[i];
        if (i > 0 && sortItems[i - 1] > sortItems[i]) {
            sorted = 0;
        }
    }
    results[2] = checksum;
    results[3] = sorted;
    results[4] = wideMix();
    results[5] = divideMix();
    results[6] = stringMix();
    results[7] = recordMix();
}
