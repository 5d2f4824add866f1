// CD descriptions and guest sessions in the virtual-CD target's encoding: the file table (archive name, root
// files, archive members at their sectors, the XA extent on the target's 400-sector track), then operations.
// The shapes are those of the virtual-CD tests: a mission CD opened and read file by file with honest
// extents, archive members selected and read, sector and raw reads across every region, checkpoints put back
// as taken or altered, files added after creation, and CDs whose tables the creation refuses.
#include "seeds.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// The target's operations, by their number.
enum Op : std::uint8_t { Sectors, Raw, Open, Follow, Select, Checkpoint, Find, Build, Frame };
// How an operation's LBA is given.
enum Lba : std::uint8_t { AnyWord, AfterPregap, InArchive, OnTrack };

class Session {
public:
    // The archive: the usual name, or the given one.
    explicit Session(std::string_view archive = {}) {
        if (archive.empty()) {
            bytes_.push_back(0);
        } else {
            bytes_.push_back(1);
            text(archive);
        }
    }
    struct Root {
        std::string_view path;
        std::uint16_t size;
        std::uint8_t fill;
    };
    struct Member {
        std::string_view name;
        std::uint16_t size;
        std::uint32_t lba;
        std::uint8_t fill;
    };
    Session& table(std::initializer_list<Root> roots, std::initializer_list<Member> members,
                   std::uint16_t xaLba = 380, std::uint8_t xaSectors = 4, std::uint16_t xaHalfBytes = 4096) {
        bytes_.push_back(static_cast<std::uint8_t>(roots.size()));
        for (const Root& root : roots) {
            text(root.path);
            cx::fuzz::appendLe(bytes_, root.size, 2);
            bytes_.push_back(root.fill);
        }
        bytes_.push_back(static_cast<std::uint8_t>(members.size()));
        for (const Member& member : members) {
            text(member.name);
            cx::fuzz::appendLe(bytes_, member.size, 2);
            if (member.lba < 256) {
                bytes_.insert(bytes_.end(), {0, static_cast<std::uint8_t>(member.lba)});
            } else {
                bytes_.push_back(1);
                cx::fuzz::appendLe(bytes_, member.lba, 4);
            }
            bytes_.push_back(member.fill);
        }
        cx::fuzz::appendLe(bytes_, xaLba, 2);
        bytes_.push_back(xaSectors);
        cx::fuzz::appendLe(bytes_, xaHalfBytes, 2);
        return *this;
    }

    Session& sectors(Lba how, std::uint32_t lba, std::uint8_t count) {
        return op(Sectors).lba(how, lba).push(count);
    }
    Session& raw(Lba how, std::uint32_t lba) { return op(Raw).lba(how, lba); }
    Session& frame(Lba how, std::uint32_t lba) { return op(Frame).lba(how, lba); }
    // Opens the CD's known path of that index (roots and the XA file, then members; qualified ones are given
    // as "\x/member;1"), or the text.
    Session& open(std::uint8_t known, bool qualified = false) { return op(Open).path(known, qualified); }
    Session& open(std::string_view text) { return op(Open).path(text); }
    Session& find(std::uint8_t known, bool qualified = false) { return op(Find).path(known, qualified); }
    Session& find(std::string_view text) { return op(Find).path(text); }
    // Follows the handle's read as the read-next-part call does, up to the byte limit.
    Session& follow(std::uint8_t handle, std::uint32_t limit) {
        op(Follow).push(handle);
        cx::fuzz::appendLe(bytes_, limit, 4);
        return push(0);
    }
    Session& followDishonestly(std::uint8_t handle, std::uint32_t limit, std::uint32_t lba,
                               std::uint32_t bytes) {
        op(Follow).push(handle);
        cx::fuzz::appendLe(bytes_, limit, 4);
        push(1);
        cx::fuzz::appendLe(bytes_, lba, 4);
        cx::fuzz::appendLe(bytes_, bytes, 4);
        return *this;
    }
    Session& deselect() { return op(Select).push(0); }
    Session& selectArchive() { return op(Select).push(1); }
    Session& select(std::string_view name) {
        op(Select).push(2);
        return text(name);
    }
    // A checkpoint put back: as taken (0), the first open file moved (1), a foreign file at a handle (2), an
    // unknown archive selected (3), or another CD's (4).
    Session& checkpoint(std::uint8_t variant, std::uint32_t offset = 0, std::uint8_t extra = 0) {
        op(Checkpoint).push(variant);
        if (variant == 1) {
            cx::fuzz::appendLe(bytes_, offset, 4);
            push(extra);
        } else if (variant == 2) {
            push(extra);
        } else if (variant == 3) {
            text("NONE.FOG");
        }
        return *this;
    }
    Session& addRoot(std::string_view path, std::uint16_t size) {
        op(Build);
        cx::fuzz::appendLe(bytes_, size, 2);
        push(0);
        return text(path);
    }
    Session& addMember(std::string_view name, std::uint16_t size, std::uint32_t lba, bool atLba) {
        op(Build);
        cx::fuzz::appendLe(bytes_, size, 2);
        push(1);
        text(name);
        cx::fuzz::appendLe(bytes_, lba, 4);
        return push(atLba ? 0 : 1);
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    Session& op(Op which) { return push(which); }
    Session& push(std::uint8_t byte) {
        bytes_.push_back(byte);
        return *this;
    }
    // The target reads a text's length as a byte modulo 16.
    Session& text(std::string_view value) {
        if (value.size() >= 16) {
            throw std::length_error("a text of the virtual-CD target is at most 15 bytes: " +
                                    std::string(value));
        }
        push(static_cast<std::uint8_t>(value.size()));
        bytes_.insert(bytes_.end(), value.begin(), value.end());
        return *this;
    }
    Session& lba(Lba how, std::uint32_t value) {
        push(how);
        if (how == AnyWord) {
            cx::fuzz::appendLe(bytes_, value, 4);
        } else if (how == OnTrack) {
            cx::fuzz::appendLe(bytes_, value, 2);
        } else {
            push(static_cast<std::uint8_t>(value));
        }
        return *this;
    }
    Session& path(std::uint8_t known, bool qualified) { return push(qualified ? 2 : 1).push(known); }
    Session& path(std::string_view value) {
        push(0);
        return text(value);
    }

    std::vector<std::uint8_t> bytes_;
};

} // namespace

CX_FUZZ_SEEDS(legacy_virtual_cd_fuzz) {
    const std::initializer_list<Session::Root> roots = {
        {"BIN/A.DAT", 2049, 1}, {"BIN/E.DAT", 0, 0}, {"COM/B.HOG", 10240, 2}};
    const std::initializer_list<Session::Member> members = {
        {"M1.BIN", 2048, 1, 3}, {"M2.BIN", 4096, 2, 4}, {"M3.BIN", 100, 6, 5}};
    {
        // Every file opened and read to its end with honest extents, then closed by a checkpoint.
        Session s;
        s.table(roots, members);
        s.open(0).follow(1, 2048).follow(1, 2048).follow(1, 2048);
        s.open(2).follow(2, 0x10000).open(3).follow(3, 4096).follow(3, 4096);
        s.selectArchive().open(0, true).follow(4, 100000).open(1).follow(5, 3000).follow(5, 3000);
        s.open(2).deselect().open("\\BIN\\A.DAT;1").checkpoint(0);
        seeds.add("mission-files-read", s.bytes());
    }
    {
        // Sector, raw and framed reads in every region: before the first root file, in each, across a file's
        // end, in the XA extent, in the archive with and without selection, and past everything.
        Session s;
        s.table(roots, members);
        for (const std::uint32_t lba :
             {0u, 149u, 150u, 151u, 152u, 157u, 158u, 379u, 383u, 384u, 399u, 400u, 415u}) {
            s.sectors(OnTrack, lba, 3).raw(OnTrack, lba).frame(OnTrack, lba);
        }
        s.sectors(AfterPregap, 1, 0).sectors(InArchive, 2, 1).selectArchive().sectors(InArchive, 1, 3);
        s.raw(InArchive, 6)
            .sectors(AnyWord, 0xFFFFFFFF, 2)
            .raw(AnyWord, 0x50000 + 6)
            .frame(AnyWord, 0x7FFFFFFF);
        seeds.add("sector-reads", s.bytes());
    }
    {
        // Extents followed with made-up numbers, every handle, and checkpoints altered in each way.
        Session s;
        s.table(roots, members);
        s.open(0).open(1).open(2).open(3).open(4).open(0);
        s.followDishonestly(1, 2048, 151, 2048).followDishonestly(2, 100, 9999, 0xFFFFFFFF);
        s.follow(0, 10).follow(6, 10).followDishonestly(3, 0, 0, 0);
        s.checkpoint(1, 1000, 1).checkpoint(1, 39999, 0).checkpoint(2, 0, 3).checkpoint(2, 0, 7);
        s.checkpoint(3).checkpoint(4).checkpoint(0).follow(1, 4096);
        seeds.add("dishonest-extents-and-checkpoints", s.bytes());
    }
    {
        // Members at far sectors and overlapping ones, an archive under another name, files added after
        // creation (replacing, overlapping and at the limits) and found by every spelling.
        Session s("D/OTHER.FOG");
        s.table({{"A", 1, 9}, {"a", 2, 8}, {"XA/INGAME.XA", 5, 1}},
                {{"FAR.BIN", 4096, 0x7FFF0, 1}, {"OVER.BIN", 4096, 0x7FFF1, 2}, {"LAST", 1, 0xFFFFFFFF, 3}},
                0, 1, 1024);
        s.select("D/OTHER.FOG").find(3, true).find(4).find("d\\other.fog").find("");
        s.addRoot("NEW.DAT", 8000).addRoot("A", 3).addMember("FAR.BIN", 100, 0x10, true);
        s.addMember("NEXT.BIN", 5000, 0, false).addMember("ZERO.BIN", 0, 0, true);
        s.open(5, true).follow(1, 0xFFFFFFFF).open("NEW.DAT").follow(2, 8000);
        seeds.add("archive-limits-and-building", s.bytes());
    }
    {
        // Tables that creation refuses: the XA extent outside the track, of no sectors, or of no bytes.
        Session outside;
        outside.table(roots, members, 398, 4, 4096);
        seeds.add("xa-outside-track", outside.bytes());
        Session empty;
        empty.table({}, {}, 0, 0, 0);
        seeds.add("xa-empty", empty.bytes());
        Session noBytes;
        noBytes.table({}, {{"M", 10, 0, 1}}, 10, 1, 0);
        seeds.add("xa-no-bytes", noBytes.bytes());
    }
}
