// Guest sessions in the virtual-CD host-call target's encoding: the arena (its length in 16-byte rows, then
// the bytes: names, the handle, size and count words, a file record, command parameters), then calls, each
// the index of a bound routine and four arguments. The shapes are those of the host-call tests on the
// target's mission CD: files opened, sized, read to their end, rewound and closed; archive members selected
// and read; file searches; drive commands with their parameters, sector reads and the library's sync; and the
// refusals of names that cannot be read, bad handles, bad BCD positions and oversized reads.
#include "seeds.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

// kBoundAddresses by position.
enum Call : std::uint8_t {
    Search,
    Deselect,
    Select,
    OpenByName,
    OpenFileSize,
    ReadNextPart,
    Rewind,
    Close,
    Control,
    ControlSecond,
    SectorRead,
    Sync
};

// Rows of the arena (16 bytes each).
enum Row : std::uint8_t {
    RootName = 0,   // "BIN\A.DAT;1"
    HogName = 2,    // "\COMMON\B.HOG;1"
    Archive = 4,    // "FOG\LEVEL.FOG"
    Member = 6,     // "M2.BIN"
    XaName = 8,     // "\XA\INGAME.XA;1"
    EmptyName = 10, // "bin/empty.dat"
    ModeBytes = 12, // the mode, then the filter's file and channel (also given by byte offset)
    HandleWord = 16,
    SizeWord = 17,
    CountWord = 18,
    Record = 19,        // 24 bytes
    Position = 22,      // BCD 00:04:00, the first root file
    LaterPosition = 23, // BCD 00:04:02
    BadPosition = 24,   // not BCD
    EarlyPosition = 25, // before the first sector
    SyncResult = 27,    // 8 bytes
    Rows = 28,
};

// An argument in the target's encoding.
struct Argument {
    std::vector<std::uint8_t> bytes;
};
Argument row(std::uint8_t r) {
    return {{0, r}};
}
Argument small(std::uint8_t n) {
    return {{2, n}};
}
Argument data(std::uint8_t sector) {
    return {{4, sector}};
}
Argument word(std::uint32_t value) {
    Argument a{{5}};
    cx::fuzz::appendLe(a.bytes, value, 4);
    return a;
}

class Session {
public:
    Session()
        : arena_(16 * Rows, 0) {
        text(RootName, "BIN\\A.DAT;1");
        text(HogName, "\\COMMON\\B.HOG;1");
        text(Archive, "FOG\\LEVEL.FOG");
        text(Member, "M2.BIN");
        text(XaName, "\\XA\\INGAME.XA;1");
        text(EmptyName, "bin/empty.dat");
        bytes(Position, {0x00, 0x04, 0x00});
        bytes(LaterPosition, {0x00, 0x04, 0x02});
        bytes(BadPosition, {0x00, 0x6A, 0x00});
        bytes(EarlyPosition, {0x00, 0x01, 0x74});
        bytes(ModeBytes, {0x80, 0x01, 0x00});
    }
    Session& text(std::uint8_t r, std::string_view value) {
        std::memcpy(arena_.data() + 16 * r, value.data(), value.size());
        return *this;
    }
    Session& bytes(std::uint8_t r, std::initializer_list<std::uint8_t> value) {
        std::copy(value.begin(), value.end(), arena_.begin() + 16 * r);
        return *this;
    }
    Session& call(Call which, Argument a0 = small(0), Argument a1 = small(0), Argument a2 = small(0),
                  Argument a3 = small(0)) {
        calls_.push_back(which);
        for (const Argument* a : {&a0, &a1, &a2, &a3}) {
            calls_.insert(calls_.end(), a->bytes.begin(), a->bytes.end());
        }
        return *this;
    }
    // The usual calls.
    Session& open(std::uint8_t name) { return call(OpenByName, row(name), row(HandleWord)); }
    Session& size(std::uint8_t handle) { return call(OpenFileSize, small(handle), row(SizeWord)); }
    Session& read(std::uint8_t handle, std::uint32_t limit, std::uint8_t sector = 0) {
        return call(ReadNextPart, small(handle), data(sector), word(limit), row(CountWord));
    }
    Session& command(std::uint8_t code, Argument parameters = small(0)) {
        return call(Control, word(code), std::move(parameters));
    }

    std::vector<std::uint8_t> input() const {
        std::vector<std::uint8_t> out{Rows};
        out.insert(out.end(), arena_.begin(), arena_.end());
        out.insert(out.end(), calls_.begin(), calls_.end());
        return out;
    }

private:
    std::vector<std::uint8_t> arena_;
    std::vector<std::uint8_t> calls_;
};

} // namespace

CX_FUZZ_SEEDS(virtual_cd_calls_fuzz) {
    {
        // A root file opened, sized, read in two parts, rewound, read whole, and closed; then an empty one.
        Session s;
        s.open(RootName).size(1).read(1, 2048).read(1, 2048).call(Rewind, small(1)).read(1, 0x10000, 4);
        s.call(Close, row(HandleWord)).call(Close, row(HandleWord)).open(EmptyName).size(1).read(1, 100);
        s.open(HogName).read(1, 0x200000, 8).call(Sync, small(1), row(SyncResult));
        seeds.add("root-files", s.input());
    }
    {
        // The archive selected and a member read; searches for the XA file, a root file and a member; the
        // archive deselected, after which the member is not found.
        Session s;
        s.call(Select, row(Archive)).open(Member).size(1).read(1, 4096).read(1, 4096);
        s.call(Search, row(Record), row(XaName)).call(Search, row(Record), row(HogName));
        s.call(Search, row(Record), row(Member)).call(Deselect).call(Search, row(Record), row(Member));
        s.call(Select, row(HogName)).open(Member);
        seeds.add("archive-and-search", s.input());
    }
    {
        // Drive commands as the library issues them: the mode, the filter, a position, reads that carry their
        // position, sector reads into RAM, and the commands with a second response.
        Session s;
        s.command(0x0E, row(ModeBytes))
            .command(0x0D, {{1, static_cast<std::uint8_t>(16 * ModeBytes + 1)}})
            .command(0x02, row(Position));
        s.call(SectorRead, small(3), data(0), word(0x80)).call(Sync, small(1), row(SyncResult));
        s.command(0x06, row(LaterPosition)).call(SectorRead, small(5), data(2), word(0));
        s.command(0x1B).command(0x09).command(0x01).call(ControlSecond, word(0x15), row(Position));
        s.command(0x08).command(0x0A).command(0x0B).command(0x0C).command(0x1F);
        seeds.add("drive-commands", s.input());
    }
    {
        // Refusals: positions that are not BCD or come before the first sector, parameters that cannot be
        // read, handles that are not open, words at 0 or outside RAM, reads over the limit.
        Session s;
        s.command(0x02, row(BadPosition)).command(0x02, row(EarlyPosition)).command(0x06, word(0x1F801800));
        s.command(0x0E).command(0x0D, word(0x801FFFFF)).call(SectorRead, small(3), small(0));
        s.call(SectorRead, word(2000), data(0));
        s.call(OpenByName, row(RootName), small(0)).call(OpenByName, word(0x1F801800), row(HandleWord));
        s.size(4).call(OpenFileSize, small(1), small(0)).read(3, 100).read(1, 0x200001);
        s.call(ReadNextPart, small(1), small(0), word(16), row(CountWord));
        s.call(ReadNextPart, small(1), data(0), word(16), small(0)).call(Rewind, small(5));
        s.call(Close, small(0))
            .call(Search, small(0), row(RootName))
            .call(Search, word(0x801FFFF0), row(RootName));
        s.call(Search, row(Record), word(0x1F801800)).call(Select, word(0)).call(Sync, small(0), small(0));
        seeds.add("refusals", s.input());
    }
    {
        // Every handle taken, then one more.
        Session s;
        for (int i = 0; i < 6; ++i) {
            s.open(i % 2 == 0 ? RootName : HogName);
        }
        s.read(5, 0x1000).call(Close, row(HandleWord)).open(XaName).read(5, 0x2000, 10);
        seeds.add("all-handles", s.input());
    }
}
