// Coverage: src/render/textures/animated/retail_scrim_copy_state.cpp
//
// The SCRIM copy state over copy records as the guest might hand them over: a ring, a queue of phases with
// guest frames and a displayed frame, applied in one of the three selections, then further records applied
// to the registered pages directly. Records are never trusted: every refusal must be one of the documented
// errors, and whatever was applied must equal a literal model in which each move copies from a snapshot of
// the page, inside one page, and every CPU page stays one page long. The residency is the synthetic level's,
// its wall and floor pages resident in both banks; nothing reaches a GPU (there is no GL context).
#include "core/error.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "render/textures/animated/retail_scrim_copy_state.h"
#include "render/textures/effect_archives.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace {

using namespace cx::game;

constexpr std::size_t kMostMoves = 16;
constexpr std::size_t kMostPhases = 6;

// The residency with pages 12 and 13 of both banks given slots and counted as loaded, so that uploads happen.
MissionTextureResidency& residency() {
    static const MissionPackage package = cx::test::effectTestPackage();
    static const std::unique_ptr<MissionTextureResidency> made = [] {
        auto r = std::make_unique<MissionTextureResidency>(package);
        r->clearSceneState();
        r->ownerLabel = "fuzz";
        for (const std::uint32_t bank : {0u, 1u}) {
            for (const std::uint32_t page : {12u, 13u}) {
                const std::uint32_t slot = r->assignSlot(page, bank);
                r->slotLoaded[slot] = SlotPage{r->slotPage[slot], r->slotSource[slot]};
            }
        }
        r->active = true;
        return r;
    }();
    return *made;
}

VramRectMove readMove(cx::fuzz::InputReader& in) {
    return in.read<VramRectMove>();
}

std::vector<VramRectMove> readMoves(cx::fuzz::InputReader& in) {
    std::vector<VramRectMove> moves(in.read<std::uint8_t>() % (kMostMoves + 1));
    for (VramRectMove& move : moves) {
        move = readMove(in);
    }
    return moves;
}

bool refusal(const cx::core::Error& error) {
    constexpr std::string_view kKnown[] = {
        "SCRIM copy phase is newer than its displayed frame",
        "Retail SCRIM copy phase changed its authored packet ring",
        "Retail SCRIM copy crosses a logical texture-page boundary",
        "Retail SCRIM texture page has invalid source data",
        "Retail SCRIM copy references an unknown CPU page",
        "Texture-page rectangle copy is invalid",
        "Retail SCRIM page has invalid authored data",
        "Authored texture-page request is invalid",
        "VLF texture page is not present",
    };
    const std::string_view message = error.what();
    for (const std::string_view known : kKnown) {
        if (message == known) {
            return true;
        }
    }
    // A bank without the page the records name.
    return message.starts_with("File not found in HOG: ");
}

// A move as the guest's GPU would make it inside one page, taken literally; false when it is not such a move.
bool modelMove(std::vector<std::uint8_t>& source, std::vector<std::uint8_t>& destination, const VramRectMove& m) {
    const auto inPage = [](long x, long y, long w, long h) {
        return x >= 0 && y >= 0 && w > 0 && h > 0 && x < 1024 && y < 512 && x % 64 + w <= 64 && y % 256 + h <= 256;
    };
    if (!inPage(m.sourceX, m.sourceY, m.width, m.height) || !inPage(m.destinationX, m.destinationY, m.width, m.height)) {
        return false;
    }
    const std::vector<std::uint8_t> before = source;
    for (long row = 0; row < m.height; ++row) {
        for (long column = 0; column < m.width; ++column) {
            const std::size_t from = std::size_t(((m.sourceY % 256 + row) * 64 + m.sourceX % 64 + column) * 2);
            const std::size_t to = std::size_t(((m.destinationY % 256 + row) * 64 + m.destinationX % 64 + column) * 2);
            destination[to] = before[from];
            destination[to + 1] = before[from + 1];
        }
    }
    return true;
}

ScrimCpuPage* pageOf(RetailScrimCopyState& state, std::uint32_t bank, long x, long y) {
    for (ScrimCpuPage& page : state.pages[bank]) {
        if (page.page == y / 256 * 16 + x / 64) {
            return &page;
        }
    }
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cx::fuzz::InputReader in{{data, size}};
    MissionTextureResidency& r = residency();
    const auto selection = static_cast<ScrimPhaseSelection>(in.read<std::uint8_t>() % 3);
    const std::uint64_t displayed = in.read<std::uint8_t>();
    const std::uint64_t room = in.read<std::uint8_t>() % 4;
    LegacyScrimState scrim;
    scrim.phaseActive = in.read<std::uint8_t>() % 8 != 0;
    scrim.copies = readMoves(in);
    std::vector<RetailScrimCopyPhase> queue(in.read<std::uint8_t>() % (kMostPhases + 1));
    for (RetailScrimCopyPhase& phase : queue) {
        phase.guestFrameCounter = in.read<std::uint8_t>();
        // Mostly the ring itself, as the guest repeats it; sometimes records of their own.
        phase.copies = in.read<std::uint8_t>() % 4 != 0 ? scrim.copies : readMoves(in);
    }

    RetailScrimCopyState state;
    try {
        state.applyPhasesInRoom(room, scrim, queue, displayed, selection, r);
    } catch (const cx::core::Error& error) {
        cx::fuzz::check(refusal(error));
    }
    cx::fuzz::check(state.phase < kScrimPhaseCycle);
    for (const auto& bank : state.pages) {
        for (const ScrimCpuPage& page : bank) {
            cx::fuzz::check(page.data.size() == ScrimCpuPage::kBytes && page.page >= 0 && page.page < 32);
        }
    }
    if (!state.registered) {
        return 0;
    }

    // Further records straight onto the registered pages, against the literal model.
    const std::vector<VramRectMove> extra = readMoves(in);
    const std::uint32_t bank = in.read<std::uint8_t>() % 2;
    for (const VramRectMove& move : extra) {
        std::vector<std::vector<std::uint8_t>> before;
        for (const ScrimCpuPage& page : state.pages[bank]) {
            before.push_back(page.data);
        }
        ScrimCpuPage* source = pageOf(state, bank, move.sourceX, move.sourceY);
        ScrimCpuPage* destination = pageOf(state, bank, move.destinationX, move.destinationY);
        const std::span<const VramRectMove> one(&move, 1);
        bool refused = false;
        try {
            state.applyScrimMoves(bank, one);
        } catch (const cx::core::Error& error) {
            cx::fuzz::check(refusal(error));
            refused = true;
        }
        std::vector<std::uint8_t> expectedDestination;
        bool modelled = false;
        if (source != nullptr && destination != nullptr) {
            std::vector<std::uint8_t> sourceCopy = before[std::size_t(source - state.pages[bank].data())];
            expectedDestination = before[std::size_t(destination - state.pages[bank].data())];
            modelled = source == destination ? modelMove(expectedDestination, expectedDestination, move)
                                             : modelMove(sourceCopy, expectedDestination, move);
        }
        // Applied exactly when the model can make the move; a refused move writes nothing.
        cx::fuzz::check(refused != modelled);
        for (std::size_t i = 0; i < state.pages[bank].size(); ++i) {
            const ScrimCpuPage& page = state.pages[bank][i];
            if (!refused && &page == destination) {
                cx::fuzz::check(page.data == expectedDestination);
            } else {
                cx::fuzz::check(page.data == before[i]);
            }
        }
    }
    return 0;
}
