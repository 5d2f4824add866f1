// Actor-animation archives behind the target's part-count byte and clock: the synthetic mission's player
// clips, a sixteen-part archive with every table's clips, one with lower-case, repeated and foreign members,
// and one that lacks its idle clip.
#include "seeds.h"
#include "support/session/synthetic_models.h"
#include "support/writers/archive_writers.h"
#include "support/writers/hmd_writer.h"

#include <string_view>

namespace {

using Bytes = std::vector<std::uint8_t>;
using cx::test::ArchiveMember;

// The target's input: the part count, the clock, then the archive.
Bytes input(std::uint8_t partCount, std::uint32_t clock, const std::vector<ArchiveMember>& members) {
    // The target reads this byte back as data[0] % 16 + 1, so the count is stored less one: 16
    // goes in as 15 and comes out as 16.
    Bytes head{static_cast<std::uint8_t>(partCount - 1)};
    cx::fuzz::appendLe(head, clock, 4);
    return cx::fuzz::concat({head, cx::test::writeHogArchive(members)});
}

// A clip of three frames keying the parts of `mask`: absolute keys first, relative ones after.
Bytes clip(std::uint16_t mask) {
    std::vector<cx::test::HmdClipFrame> frames;
    for (std::uint8_t f = 1; f <= 3; ++f) {
        cx::test::HmdClipFrame frame{f, mask, {}};
        // Parts are appended in ascending order, and a part outside the mask adds no bytes: 0x0007
        // gives keys for parts 0 to 2 only.
        for (int p = 0; p < 16; ++p) {
            if ((mask >> p & 1) == 0) {
                continue;
            }
            // Each keyed part adds its key and, in frame 1 or for part 0, three more bytes. The
            // first argument of the absolute key runs from -4000 at part 0 to 3500 at part 15; the
            // other two sit at the ends of the signed 16-bit range.
            frame.body = cx::fuzz::concat(
                {frame.body,
                 f == 1 ? cx::test::hmdAbsoluteKey(static_cast<std::int16_t>(-4000 + 500 * p), 32767, -32768)
                        : cx::test::hmdRelativeKey(-500, 3, 4),
                 f == 1 || p == 0 ? Bytes{9, 8, 7} : Bytes{}});
        }
        frames.push_back(frame);
    }
    return cx::test::writeHmdClip(frames);
}

std::vector<ArchiveMember> sixteenPartClips(std::initializer_list<std::string_view> names) {
    std::vector<ArchiveMember> members;
    for (const std::string_view name : names) {
        // The two masks split the sixteen parts without overlap: 0 to 2 for .LWR, 3 to 15 for
        // .UPR. The suffix test is case-sensitive, so "st0.lwr" gets 0xFFFF and keys all the
        // parts.
        const std::uint16_t mask = name.ends_with(".LWR") ? 0x0007 : name.ends_with(".UPR") ? 0xFFF8 : 0xFFFF;
        members.push_back({std::string(name), clip(mask)});
    }
    return members;
}

} // namespace

CX_FUZZ_SEEDS(actor_animation_catalog_fuzz) {
    seeds.add("synthetic-player",
              input(cx::test::kSyntheticSkinnedParts, 0, cx::test::syntheticPlayerAnimations()));

    seeds.add(
        "every-table",
        input(16, 7,
              sixteenPartClips({"ST0.LWR",     "ST02.UPR",     "WK0.LWR",     "WK0.UPR",     "RN0.LWR",
                                "RN0.UPR",     "IDLE13.HAN",   "STEPL0.LWR",  "STEPR0.LWR",  "TURNL0.LWR",
                                "TURNR0.LWR",  "CW0.LWR",      "KN0.LWR",     "CW0.UPR",     "WK2.UPR",
                                "RN2.UPR",     "CW2.UPR",      "ST1AIM.UPR",  "WK1AIM.UPR",  "KN2AIM.UPR",
                                "ST2FIRE.UPR", "STLOB.UPR",    "RNLOB.UPR",   "STRLD1B.UPR", "KN1RLD.UPR",
                                "SWIT0_1.UPR", "STDRW0.UPR",   "KNDRW2.UPR",  "STKN0.HAN",   "STKN2.HAN",
                                "KNST0.HAN",   "STRNTRN2.HAN", "CLIMBA.HAN",  "KIKDR.HAN",   "STROL0.HAN",
                                "KNROL1.HAN",  "JP1.HAN",      "FALL1.HAN",   "SHIML.HAN",   "SUREND1.HAN",
                                "DETH1A.HAN",  "DETHFIR0.HAN", "FIREDANC.HAN"})));

    // ST02.UPR is listed twice on purpose, and the lower-case names carry clips that key every
    // part.
    std::vector<ArchiveMember> mixed =
        sixteenPartClips({"st0.lwr", "ST02.UPR", "Wk0.Lwr", "WK0.UPR", "RN0.LWR", "rn0.upr", "IDLE13.HAN",
                          "ST02.UPR", "KN1AIM.UPR"});
    // Index 2 puts the text file between ST02.UPR and Wk0.Lwr, so clips follow a member that is
    // none; the second foreign member closes the archive.
    mixed.insert(mixed.begin() + 2, {"README.TXT", cx::test::bytesOf("not a clip")});
    mixed.push_back({"KIRV.HMD", cx::test::bytesOf("a model, not a clip")});
    // The clock starts 16 below the 32-bit wrap; the target's last tick, 0xFFFFFFFF, takes the sum
    // round to 0xFFFFFFEF.
    seeds.add("mixed-members", input(16, 0xFFFFFFF0u, mixed));

    // The standing, walking and running pairs are here but IDLE13.HAN is not. It tries the
    // loader's guarantee of an idle clip, which the target's checkPose counts on when it requires
    // a lower clip.
    seeds.add(
        "no-idle",
        input(16, 1, sixteenPartClips({"ST0.LWR", "ST02.UPR", "WK0.LWR", "WK0.UPR", "RN0.LWR", "RN0.UPR"})));
}
