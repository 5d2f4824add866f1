// Calls in the target's layout (the call, five argument words a0, a1, a2, a3 and sp, then the 64 KB pool at
// 0x80100000 that arguments below 0x80000000 point into by offset): sprintf over formats of every conversion
// with arguments in registers and on the stack, string compares that differ early, late and in length,
// copies, lengths, block moves and fills that overlap or cross RAM's end, and the BIOS string functions.
#include "seeds.h"

#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t kPool = 0x80100000;

enum Call : std::uint8_t { Sprintf, Strcmp, Strcpy, Strlen, Memcpy, Memset, BiosAppend, BiosFind, BiosZero };

struct Seed {
    Call call;
    std::uint32_t a0 = 0, a1 = 0, a2 = 0, a3 = 0, sp = 0xC00;
    std::vector<std::uint8_t> pool = std::vector<std::uint8_t>(0x1000, 0);

    // Places text (with its 0 byte) at a pool offset; returns the offset.
    std::uint32_t text(std::uint32_t at, std::string_view value) {
        std::memcpy(pool.data() + at, value.data(), value.size());
        pool[at + value.size()] = 0;
        return at;
    }
    // A word argument on the stack: argument k (from 4 on) sits at sp + 4k.
    void stackWord(std::uint32_t k, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            pool[sp + 4 * k + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out{call};
        for (const std::uint32_t word : {a0, a1, a2, a3, sp}) {
            cx::fuzz::appendLe(out, word, 4);
        }
        out.insert(out.end(), pool.begin(), pool.end());
        return out;
    }
};

} // namespace

CX_FUZZ_SEEDS(library_host_calls_fuzz) {
    {
        Seed s{Sprintf};
        s.a0 = 0x4000;
        s.a1 = s.text(0, "Mission %d: %s (%5d|%3d|%05d) %x %X %c %% %u %i %ld %hx %s");
        s.a2 = 12;
        s.a3 = kPool + s.text(0x200, "PARK2");
        s.stackWord(4, 42);
        s.stackWord(5, 0xFFFFFFFF);
        s.stackWord(6, 7);
        s.stackWord(7, 0xBEEF);
        s.stackWord(8, 0xCAFE);
        s.stackWord(9, 'Q');
        s.stackWord(10, 3000000000u);
        s.stackWord(11, static_cast<std::uint32_t>(-5));
        s.stackWord(12, 99);
        s.stackWord(13, 0x1234);
        s.stackWord(14, kPool + 0x200);
        seeds.add("sprintf-every-conversion", s.bytes());
    }
    {
        // A width of the limit, a conversion cut short, one outside the subset, a string that cannot be read.
        const char* formats[] = {"%9999999d", "%", "%5.2f", "%s", "%05l", "%-3d"};
        for (std::size_t i = 0; i < std::size(formats); ++i) {
            Seed s{Sprintf};
            s.a0 = 0x4000;
            s.a1 = s.text(0, formats[i]);
            s.a2 = i == 3 ? 0x1F801000 : 5;
            s.sp = i == 4 ? 0xFFFFFFF0 : s.sp;
            seeds.add("sprintf-refused-" + std::to_string(i), s.bytes());
        }
    }
    {
        // A long text past the inline buffer, written at the end of RAM.
        Seed s{Sprintf};
        s.a0 = 0x801FFF00;
        s.a1 = s.text(0, "%600s%s");
        s.a2 = kPool + s.text(0x100, "x");
        s.a3 = kPool + s.text(0x200, std::string(700, 'y'));
        seeds.add("sprintf-long-text", s.bytes());
    }
    const std::pair<const char*, const char*> pairs[] = {
        {"BIN\\A.DAT", "BIN\\A.DAT"}, {"ABC", "ABD"}, {"ABC", "ABCD"}, {"", "X"}, {"\xFF", "\x01"}};
    for (std::size_t i = 0; i < std::size(pairs); ++i) {
        Seed s{Strcmp};
        s.a0 = s.text(0x100, pairs[i].first);
        s.a1 = s.text(0x300, pairs[i].second);
        seeds.add("strcmp-" + std::to_string(i), s.bytes());
    }
    {
        Seed copy{Strcpy};
        copy.a0 = 0x1000;
        copy.a1 = copy.text(0x100, "COMMON\\B.HOG;1");
        seeds.add("strcpy", copy.bytes());
        Seed overlap{Strcpy};
        overlap.a1 = overlap.text(0x100, "OVERLAPPING");
        overlap.a0 = 0x104;
        seeds.add("strcpy-overlap", overlap.bytes());
        Seed length{Strlen};
        length.a0 = length.text(0x100, "SIXTEEN BYTES...");
        seeds.add("strlen", length.bytes());
        Seed end{Strlen};
        end.a0 = 0x801FFFF8; // runs off the end of RAM
        seeds.add("strlen-ram-end", end.bytes());
    }
    {
        Seed forward{Memcpy};
        forward.a0 = 0x2000;
        forward.a1 = forward.text(0x100, "a block of bytes to move");
        forward.a2 = 24;
        seeds.add("memcpy", forward.bytes());
        Seed overlap{Memcpy};
        overlap.a0 = 0x108;
        overlap.a1 = overlap.text(0x100, "overlapping block of bytes");
        overlap.a2 = 20;
        seeds.add("memcpy-overlap", overlap.bytes());
        Seed device{Memcpy};
        device.a0 = 0x801FFFF0;
        device.a1 = 0x1F800000; // the scratchpad
        device.a2 = 0x40;
        seeds.add("memcpy-across-ends", device.bytes());
    }
    {
        Seed fill{Memset};
        fill.a0 = 0x300;
        fill.a1 = 0x5A;
        fill.a2 = 0x100;
        seeds.add("memset", fill.bytes());
        Seed zero{BiosZero};
        zero.a0 = 0x300;
        zero.a1 = 0x80;
        seeds.add("bios-zero", zero.bytes());
        Seed end{Memset};
        end.a0 = 0x801FFF80;
        end.a2 = 0x100;
        seeds.add("memset-ram-end", end.bytes());
    }
    {
        Seed append{BiosAppend};
        append.a0 = append.text(0x100, "BIN\\");
        append.a1 = append.text(0x400, "MISSION.DAT");
        seeds.add("bios-append", append.bytes());
        Seed find{BiosFind};
        find.a0 = find.text(0x100, "FOG\\LEVEL.FOG;1");
        find.a1 = ';';
        seeds.add("bios-find", find.bytes());
        Seed missing{BiosFind};
        missing.a0 = missing.text(0x100, "NO SEPARATOR");
        missing.a1 = '\\';
        seeds.add("bios-find-missing", missing.bytes());
    }
}
