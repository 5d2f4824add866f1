// The text hooks reached from guest code at the retail routines they observe, each routine made of its own
// first four words and a return; every call checks that the routine still ran after its hook.
#include "game/vm/core/guest_memory.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/hooks/gameplay_text_hooks.h"
#include "support/machine/guest_image.h"
#include "support/machine/mips_code.h"
#include "support/machine/observed_routine.h"
#include "support/vm/host_call_rig.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace cx::game {
namespace {

using test::GuestImage;
using test::HostCallRig;

// The profile with its default member values. It holds the site addresses, the prologue words, the
// register choices and the text record layout that the tests below use unless they change a copy.
const LegacyGameplayTextHookProfile kRetail{};
// The two string addresses are 0x400 bytes apart, so the longest string written here, 1000
// characters and its NUL, ends before kOtherText.
constexpr std::uint32_t kText = 0x80100000;
constexpr std::uint32_t kOtherText = 0x80100400;
constexpr std::uint32_t kNodes = 0x80101000;
constexpr std::uint32_t kUnmapped = 0x1F000000; // no memory and no device
constexpr std::uint32_t kCdRegister = 0x1F801800;
constexpr std::uint32_t kWordsPerCallBeforeJump = 3; // the rig's call site: move s7, ra; lui t2; ori t2

// Each routine is placed at the address and with the words its profile names, so the hooks find
// the code they expect until a test changes a word.
GuestImage imageOf(const LegacyGameplayTextHookProfile& profile) {
    GuestImage image;
    for (const LegacyGameplayTextDrawSite& site : profile.drawSites) {
        image.place(site.address, test::observedRoutine(site.prologueWords));
    }
    image.place(profile.recordHookAddress, test::observedRoutine(profile.recordHookWords));
    return image;
}

// Guest memory holding the four observed routines with the text hooks bound to them. Tests set up
// guest memory through the helpers, call a routine with draw or place, then read capturedTexts or
// textRecordOriginals from vm.
class TextRig : public HostCallRig {
public:
    // The base class is built before the profile member, so the image must come from the
    // constructor parameter, which has the same name and hides the member here.
    explicit TextRig(const LegacyGameplayTextHookProfile& profile = kRetail)
        : HostCallRig(imageOf(profile))
        , profile(profile) {
        vm->bindCorvaneUsaV11GameplayTextHooks(profile);
    }

    // Calls the routine at address with these arguments from a call site whose jump returns to returnAddress
    // (any when none is given), and checks that the routine ran.
    void callRoutine(std::uint32_t address, std::vector<std::uint32_t> arguments,
                     std::optional<std::uint32_t> returnAddress = std::nullopt) {
        // A MIPS jump-and-link returns past its delay slot, so the return address is the three
        // setup words plus the jump and its delay slot after the site: 20 bytes. For a return to
        // 0x80044FDC the site is 0x80044FC8.
        const std::uint32_t site =
            returnAddress ? *returnAddress - 4 * (kWordsPerCallBeforeJump + 2) : kCallSite;
        const LegacyGuestRunResult result =
            call({.target = address, .arguments = std::move(arguments)}, site);
        // A failed ASSERT leaves only this helper, not the test that called it, so the checks in
        // the test body still run.
        ASSERT_TRUE(result.returnedToHost()) << std::hex << address;
        // The result value comes from the routine's own body, so it shows that the hook let the
        // original code run. The host call count below shows that one hook was reached, even where
        // it captured nothing.
        EXPECT_EQ(result.v0, test::kObservedRoutineResult) << std::hex << address;
        EXPECT_EQ(result.hostCalls, 1u);
    }
    void draw(std::size_t site, std::vector<std::uint32_t> arguments,
              std::optional<std::uint32_t> returnAddress = std::nullopt) {
        callRoutine(profile.drawSites[site].address, std::move(arguments), returnAddress);
    }
    // The routine that places the string at a1 in a free text record, for identifier a0.
    void place(std::uint32_t text, std::uint32_t identifier = 0) {
        callRoutine(profile.recordHookAddress, {identifier, text});
    }

    // Guest address of a text record: the table base plus the stride times the index. The index is
    // not checked; the tests pass 0 to 39.
    std::uint32_t record(std::uint32_t index) const {
        return profile.textRecords + profile.textRecordStride * index;
    }
    // The flags byte is at offset 20 of a record. Bit 0 marks the record as in use and bit 1 says
    // that its identifier takes part in matching.
    void setRecordFlags(std::uint32_t index, std::uint8_t flags) {
        ASSERT_TRUE(vm->cpu.writeByte(record(index) + 20, flags));
    }
    // The start index is a single byte in guest memory, so a test can also store values past the
    // last record, such as 40 or 255.
    void setStartIndex(std::uint8_t index) {
        ASSERT_TRUE(vm->cpu.writeByte(profile.nextTextRecordIndex, index));
    }
    // An attached-text node at address for the text record index, followed by next.
    void writeNode(std::uint32_t node, std::uint32_t recordIndex, std::uint32_t next) {
        // A node holds the guest address of its record, not the index, in its first word and the
        // next node's address at offset 8. A next of zero ends the list.
        writeWord(node, record(recordIndex));
        writeWord(node + 8, next);
    }
    // This replaces the whole flags byte, so flags must carry the in-use bit as well as the
    // identifier bit. The identifier is a halfword at offset 22.
    void setIdentifier(std::uint32_t index, std::uint8_t flags, std::uint16_t identifier) {
        setRecordFlags(index, flags);
        ASSERT_TRUE(vm->cpu.writeHalf(record(index) + 22, identifier));
    }

    // The tests' own copy, from which the helpers take addresses. Changing it after construction
    // does not rebind the hooks.
    LegacyGameplayTextHookProfile profile;
};

LegacyGuestTextRecord captured(std::uint8_t kind, std::string text, std::uint32_t value, std::uint8_t tag) {
    return {.kind = kind, .text = std::move(text), .value = value, .tag = tag};
}

TEST(GameplayTextHooks, EachDrawSiteCapturesItsStringWithItsKindValueAndTag) {
    // The return address that the third site accepts. A return 8 bytes later, or to the rig's
    // usual call site, captures nothing.
    constexpr std::uint32_t kThirdCaller = 0x80044FDC;
    struct Case {
        std::size_t site;
        std::vector<std::uint32_t> arguments;
        std::optional<std::uint32_t> returnAddress;
        std::optional<LegacyGuestTextRecord> expected;
    };
    // Site 0 takes its string from a0 and its value from a1; the extra a2 string shows that other
    // registers are ignored. At the third site a0 of 6 gives kind 1, while 0 and 5 give kind 0.
    // Both 7 and 0xFFFFFFFF are refused, so a value that would be negative when signed does not
    // pass as a small one.
    const Case cases[] = {
        {0, {kText, 77, kOtherText}, {}, captured(0, "MISSION", 77, 0)},
        {1, {kText, 0xFFFFFFFF}, {}, captured(1, "MISSION", 0xFFFFFFFF, 0)},
        // The third routine: a0 chooses the text list, a1 holds the string, a2 the value; only one caller.
        {2, {6, kText, 5}, kThirdCaller, captured(1, "MISSION", 5, 1)},
        {2, {5, kText, 5}, kThirdCaller, captured(0, "MISSION", 5, 1)},
        {2, {0, kText, 9}, kThirdCaller, captured(0, "MISSION", 9, 1)},
        {2, {7, kText, 5}, kThirdCaller, std::nullopt},
        {2, {0xFFFFFFFF, kText, 5}, kThirdCaller, std::nullopt},
        {2, {6, kText, 5}, kThirdCaller + 8, std::nullopt},
        {2, {6, kText, 5}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "site " << c.site << " a0 " << c.arguments[0]);
        TextRig rig;
        rig.writeString(kText, "MISSION");
        rig.writeString(kOtherText, "OTHER");
        rig.draw(c.site, c.arguments, c.returnAddress);
        // Stays empty when the case expects no capture, so one comparison checks both the count
        // and the content.
        std::vector<LegacyGuestTextRecord> expected;
        if (c.expected) {
            expected.push_back(*c.expected);
        }
        EXPECT_EQ(rig.vm->capturedTexts, expected);
    }
}

TEST(GameplayTextHooks, AnyChangedWordAtTheSiteLeavesTheGuestAlone) {
    // One bit of each word flipped in turn (an offset, a frame size or a destination register): the routine
    // still runs, unobserved.
    constexpr std::uint32_t kFlip = 0x800;
    TextRig reference;
    // Runs one step past the draw sites; that last step stands for the record hook, which is not
    // in the drawSites list.
    for (std::size_t s = 0; s <= reference.profile.drawSites.size(); ++s) {
        const bool record = s == reference.profile.drawSites.size();
        const std::uint32_t address =
            record ? reference.profile.recordHookAddress : reference.profile.drawSites[s].address;
        // The pass with -1 changes nothing and must capture. Without it, a hook that never fires
        // would pass the other four.
        for (int changed = -1; changed < 4; ++changed) {
            SCOPED_TRACE(testing::Message() << "routine " << std::hex << address << " word " << changed);
            TextRig rig;
            rig.writeString(kText, "PLACED");
            if (changed >= 0) {
                // Word n lies 4 * n bytes into the routine, so word 2 is at address + 8. The
                // change is made after the hooks were bound, so they must compare the words at the
                // time of the call.
                const std::uint32_t at = address + 4 * static_cast<std::uint32_t>(changed);
                rig.writeWord(at, rig.word(at) ^ kFlip);
            }
            if (record) {
                rig.place(kText);
            } else {
                // The third site reads its string from a1 and needs an accepted a0 and caller, or
                // it would capture nothing even with unchanged words. The other sites read the
                // string from a0.
                rig.draw(s, {s == 2 ? 0u : kText, kText, 0},
                         s == 2 ? std::optional<std::uint32_t>(0x80044FDC) : std::nullopt);
            }
            const std::size_t expected = changed < 0 ? 1 : 0;
            // The two lists are separate: a draw adds only to capturedTexts and a placement only
            // to textRecordOriginals, so the other list must stay empty.
            EXPECT_EQ(rig.vm->capturedTexts.size(), record ? 0 : expected);
            EXPECT_EQ(rig.vm->textRecordOriginals.size(), record ? expected : 0);
        }
    }
}

TEST(GameplayTextHooks, ArgumentRegistersBeyondA3CaptureNothing) {
    struct Case {
        std::uint8_t textArgument;
        std::uint8_t valueArgument;
        bool captures;
    };
    // Register choices 0 to 3 stand for a0 to a3. Choice 3 is the last accepted one, and a choice
    // out of range for either the string or the value drops the whole capture.
    for (const Case c : {Case{3, 0, true}, Case{4, 0, false}, Case{0, 4, false}, Case{255, 1, false}}) {
        SCOPED_TRACE(testing::Message() << int{c.textArgument} << " " << int{c.valueArgument});
        // The choices must be changed before the rig is built, because its constructor binds the
        // hooks with this profile.
        LegacyGameplayTextHookProfile profile;
        profile.drawSites[0].textArgument = c.textArgument;
        profile.drawSites[0].valueArgument = c.valueArgument;
        TextRig rig(profile);
        rig.writeString(kText, "A3");
        rig.draw(0, {kOtherText, 0, 0, kText});
        ASSERT_EQ(rig.vm->capturedTexts.size(), c.captures ? 1u : 0u);
        if (c.captures) {
            // The value register is a0 in this case, so the captured value is the address passed
            // there, not the string at it.
            EXPECT_EQ(rig.vm->capturedTexts[0], captured(0, "A3", kOtherText, 0));
        }
    }
}

TEST(GameplayTextHooks, TheSixtyFifthDrawInAFrameIsNotCaptured) {
    TextRig rig;
    for (std::uint32_t i = 0; i < 65; ++i) {
        rig.writeString(kText, "DRAW " + std::to_string(i));
        // Sites 0 and 1 take turns, so the limit of 64 covers both together. Draw 63 comes from
        // site 1 and has kind 1; draw 64 is the one left out.
        rig.draw(i % 2, {kText, i}); // the routine draws every time
    }
    ASSERT_EQ(rig.vm->capturedTexts.size(), 64u);
    EXPECT_EQ(rig.vm->capturedTexts.back(), captured(1, "DRAW 63", 63, 0));
    rig.vm->capturedTexts.clear(); // the bridge empties the list after a frame
    // Capturing resumes as soon as the list is emptied, with no other reset.
    rig.draw(0, {kText, 64});
    EXPECT_EQ(rig.vm->capturedTexts, std::vector{captured(0, "DRAW 64", 64, 0)});
}

TEST(GameplayTextHooks, BothHooksKeepOnlyStringsOfOneTo255Characters) {
    struct Case {
        std::string text; // written at kText with its NUL
        std::uint32_t address;
        bool kept;
    };
    // A string of 256 characters is dropped as a whole, not cut to 255, and an empty one is
    // dropped too. The last two cases pass an address that has no readable string, and the routine
    // must still run.
    const Case cases[] = {
        {std::string(255, 'x'), kText, true},
        {"a", kText, true},
        {std::string(256, 'x'), kText, false},
        {std::string(1000, 'x'), kText, false},
        {"", kText, false},
        {"", kUnmapped, false},
        {"", kCdRegister, false}, // never reads a device register
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text.size() << " characters at " << std::hex << c.address);
        TextRig rig;
        rig.writeString(kText, c.text);
        rig.draw(0, {c.address, 1});
        rig.place(c.address);
        EXPECT_EQ(rig.vm->capturedTexts.size(), c.kept ? 1u : 0u);
        // This must stop the test on a wrong count, since the lines below index the first entry.
        ASSERT_EQ(rig.vm->textRecordOriginals.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            EXPECT_EQ(rig.vm->capturedTexts[0].text, c.text);
            EXPECT_EQ(rig.vm->textRecordOriginals[0].text, c.text);
            EXPECT_EQ(rig.vm->textRecordOriginals[0].checksum, checksum8(c.text));
        }
    }
}

TEST(GameplayTextHooks, ThePlacedStringGoesToTheFirstFreeRecordFromTheStartIndex) {
    struct Case {
        std::uint8_t start;
        std::vector<std::uint32_t> inUse;
        std::optional<std::uint32_t> expected; // record index
    };
    std::vector<std::uint32_t> all(40);
    std::vector<std::uint32_t> allButSeven;
    for (std::uint32_t i = 0; i < 40; ++i) {
        all[i] = i;
        if (i != 7) {
            allButSeven.push_back(i);
        }
    }
    // The search covers the forty records once, going from 39 on to 0. From 8 with only record 7
    // free, it passes 8 to 39 and 0 to 6 before it finds 7, the last possible one. A start of 40
    // or 255 is refused, not wrapped into range.
    const Case cases[] = {
        {0, {}, 0},
        {5, {}, 5},
        {5, {5, 6}, 7},
        {39, {}, 39},
        {39, {39}, 0}, // wraps from 39 to 0
        {39, {39, 0, 1}, 2},
        {8, allButSeven, 7},
        {0, all, std::nullopt},
        {40, {}, std::nullopt},
        {255, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << int{c.start} << ", " << c.inUse.size() << " in use");
        TextRig rig;
        rig.setStartIndex(c.start);
        for (const std::uint32_t i : c.inUse) {
            rig.setRecordFlags(i, 0x03); // in use; other bits do not matter
        }
        rig.writeString(kText, "SECRET FILES");
        rig.place(kText);
        std::vector<LegacyTextRecordOriginal> expected;
        if (c.expected) {
            // An entry is identified by the guest address of its record, not by the index.
            expected.push_back({rig.record(*c.expected), "SECRET FILES", checksum8("SECRET FILES")});
        }
        EXPECT_EQ(rig.vm->textRecordOriginals, expected);
    }
}

TEST(GameplayTextHooks, ASecondPlacementIntoTheSameRecordReplacesTheRememberedString) {
    TextRig rig;
    rig.setStartIndex(3);
    rig.writeString(kText, "FIRST");
    rig.place(kText);
    rig.writeString(kText, "SECOND TEXT");
    // The test routine does not mark the record as in use and the start index is still 3, so the
    // search gives record 3 again. The remembered string must be replaced, not added as a second
    // entry for the same address.
    rig.place(kText); // record 3 still free: the routine fills it again
    // With record 3 now in use, the third string goes to record 4 and the entry for record 3 stays
    // as it was.
    rig.setRecordFlags(3, 1);
    rig.writeString(kText, "THIRD");
    rig.place(kText);
    const std::vector<LegacyTextRecordOriginal> expected = {
        {rig.record(3), "SECOND TEXT", checksum8("SECOND TEXT")},
        {rig.record(4), "THIRD", checksum8("THIRD")},
    };
    EXPECT_EQ(rig.vm->textRecordOriginals, expected);
}

TEST(GameplayTextHooks, AnAttachedTextWithTheSameIdentifierMeansNothingIsPlaced) {
    constexpr std::uint16_t kIdentifier = 0x1234;
    struct Case {
        const char* name;
        std::uint8_t flags;       // of attached record 10
        std::uint16_t identifier; // of attached record 10
        std::uint32_t a0;
        bool placed;
    };
    // In the second case a0 is 0xABCD1234, which matches 0x1234 once the upper half is dropped. In
    // the last case the identifiers are equal, but bit 1 is clear, so they are not compared and
    // the string is placed.
    const Case cases[] = {
        {"matched", 0x03, kIdentifier, kIdentifier, false},
        {"only the low 16 bits of a0 count", 0x02, kIdentifier, 0xABCD0000u | kIdentifier, false},
        {"another identifier", 0x03, kIdentifier + 1, kIdentifier, true},
        {"identifier not matched (bit 1 clear)", 0x01, kIdentifier, kIdentifier, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextRig rig;
        // The search for a free record starts at 20, away from the attached records 10 and 11, so
        // only the identifier check decides the result.
        rig.setStartIndex(20);
        // The profile gives the address of the word that holds the list head, not the address of
        // the first node.
        rig.writeWord(rig.profile.attachedTextList, kNodes);
        rig.writeNode(kNodes, 11, kNodes + 16); // a first node whose record has no identifier
        rig.writeNode(kNodes + 16, 10, 0);
        // Record 11 has the same identifier but bit 1 clear, so the walk must pass over it and go
        // on to record 10 in the second node.
        rig.setIdentifier(11, 0x01, kIdentifier);
        rig.setIdentifier(10, c.flags, c.identifier);
        rig.writeString(kText, "ATTACHED");
        rig.place(kText, c.a0);
        EXPECT_EQ(rig.vm->textRecordOriginals.size(), c.placed ? 1u : 0u);
    }
}

TEST(GameplayTextHooks, TheAttachedTextListWalkEndsAtACycleOrPastFortyNodes) {
    struct Case {
        const char* name;
        std::uint32_t nodes;    // in a chain kNodes, kNodes + 16, ...
        std::uint32_t lastNext; // the last node's next
        bool placed;
    };
    // Forty nodes, as many as there are text records, is the longest list accepted. When the walk
    // cannot reach a zero next within that length, or meets a node it cannot read, the hook
    // remembers nothing, because it cannot tell whether the identifier is already attached.
    const Case cases[] = {
        {"forty nodes", 40, 0, true},
        {"forty-one nodes", 41, 0, false},
        {"a node pointing at itself", 1, kNodes, false},
        {"a cycle back to the second node", 5, kNodes + 16, false},
        {"a node that cannot be read", 3, kUnmapped, false},
        {"a node in the I/O window", 3, kCdRegister, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextRig rig;
        rig.writeWord(rig.profile.attachedTextList, kNodes);
        for (std::uint32_t i = 0; i < c.nodes; ++i) {
            // Every node names record 39, whose flags and identifier this test leaves alone, so
            // only the shape of the list differs between cases. With five nodes the last one
            // points back to the second, which the walk would otherwise follow for ever.
            rig.writeNode(kNodes + 16 * i, 39, i + 1 == c.nodes ? c.lastNext : kNodes + 16 * (i + 1));
        }
        rig.writeString(kText, "LIST");
        rig.place(kText);
        EXPECT_EQ(rig.vm->textRecordOriginals.size(), c.placed ? 1u : 0u);
    }
}

TEST(GameplayTextHooks, BindsItsFourRoutinesAndRetailBindingIncludesThem) {
    // The plain rig is used here, without the observed routines in its image, so the hooks are
    // present but the words at their addresses do not match.
    HostCallRig rig;
    rig.vm->bindRetailHostCalls();
    for (const LegacyGameplayTextDrawSite& site : kRetail.drawSites) {
        EXPECT_NE(rig.vm->findHostCall(site.address), nullptr) << std::hex << site.address;
    }
    EXPECT_NE(rig.vm->findHostCall(kRetail.recordHookAddress), nullptr);
    // Every hook observes, and an unlike routine leaves it nothing to do.
    for (const std::uint32_t address : {kRetail.drawSites[0].address, kRetail.drawSites[1].address,
                                        kRetail.drawSites[2].address, kRetail.recordHookAddress}) {
        // The hook is called directly with a context that has only the machine set, not through
        // guest code. It must leave both runOriginal and ok true, so that the guest goes on as if
        // no hook were there.
        LegacyHostCallContext context{rig.vm.get()};
        (*rig.vm->findHostCall(address))(context);
        EXPECT_TRUE(context.runOriginal);
        EXPECT_TRUE(context.ok);
    }
    EXPECT_TRUE(rig.vm->capturedTexts.empty());
    EXPECT_TRUE(rig.vm->textRecordOriginals.empty());
}

} // namespace
} // namespace cx::game
