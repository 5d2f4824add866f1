// The program's model drawing answers the mesh and EMD operations with the mesh drawing, not with the
// stand-in's flat boxes, and resolves EMD selectors by the mission's VLF pages it was made with.

#include "mesh_fixture.h"
#include "render/models/native/native_model_drawing.h"
#include "render/models/stand_in/stand_in_model_drawing.h"

#include <gtest/gtest.h>

namespace cx::platform::test {
namespace {

using cx::test::DumpedPacket;

constexpr ModelColour kNeutralLight{128, 128, 128};

class NativeMeshDrawing : public ModelDrawingTest {};

TEST_F(NativeMeshDrawing, AMeshIsDrawnAsTexturedTrianglesWhereTheStandInDrawsFlatBoxes) {
    const game::GmdModel cube = meshCube(50);
    const game::MissionObjectSlot slot = placedSlot(0, 0, 500);

    ModelFrame native;
    makeModelDrawing(0)->drawObjectModel(cube, slot, 0, 0, kStraightCamera, camera_, native.span(),
                                         *native.store, native.stats, kNeutralLight, false);
    const std::vector<DumpedPacket> drawn = native.drawn();
    ASSERT_EQ(drawn.size(), 2u) << "the cube's near side, two faces\n" << native.dump();
    for (const DumpedPacket& packet : drawn) {
        EXPECT_EQ(packet.kind, "GT3") << packet.line;
        EXPECT_EQ(packet.bucket, 450 / 4) << packet.line;
    }

    // The stand-in keeps its boxes' packets itself: it stays while its table is read.
    const std::unique_ptr<ModelDrawing> boxDrawing = makeStandInModelDrawing();
    ModelFrame standIn;
    boxDrawing->drawObjectModel(cube, slot, 0, 0, kStraightCamera, camera_, standIn.span(), *standIn.store,
                                standIn.stats, kNeutralLight, false);
    const std::vector<DumpedPacket> boxes = standIn.drawn();
    ASSERT_FALSE(boxes.empty()) << standIn.dump();
    for (const DumpedPacket& packet : boxes) {
        EXPECT_EQ(packet.kind, "F3") << "the stand-in's untextured box: " << packet.line;
    }

    // A held weapon goes through the same mesh drawing.
    ModelFrame weapon;
    const HeldWeaponPose held{.weaponModel = &cube, .placement = slot.pose, .present = true};
    makeModelDrawing(0)->drawObjectModelDefaultPose(held, slot, kStraightCamera, camera_, weapon.span(),
                                                    *weapon.store, weapon.stats, false);
    ASSERT_EQ(weapon.drawn().size(), 2u) << weapon.dump();
    EXPECT_EQ(weapon.drawn()[0].kind, "GT3");
}

TEST_F(NativeMeshDrawing, EmdSelectorsFallBackOnTheMissionsPagesTheDrawingWasMadeWith) {
    game::BankPageTable pages = game::gTexturePageRemap;
    for (std::size_t page = 0; page < 32; ++page) {
        pages[0][page] = static_cast<std::int32_t>(page);
    }
    game::publishRemapTables(pages, game::gClutRowRemap);
    // A quad facing the camera; its selector stands for page 8 or page 2, and the model holds neither.
    game::EmdSection section;
    section.vertices = {emdVertex(-50, -25, 100, 0x7FFF), emdVertex(50, -25, 100, 0x7FFF),
                        emdVertex(-50, 25, 100, 0x7FFF), emdVertex(50, 25, 100, 0x7FFF)};
    section.polygons = {emdPolygon({0, 1, 2, 3}, true, 0x0108)};
    game::EmdModel model;
    model.pageMask = 1u << 20;
    model.sections = {section};

    struct Case {
        const char* name;
        std::uint32_t vlfPageMask;
        std::size_t drawn;
    };
    for (const Case& c :
         {Case{"the mission stores page 2", 1u << 2, 1}, Case{"the mission stores neither", 0, 0}}) {
        SCOPED_TRACE(c.name);
        beginFrame();
        ModelFrame frame;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        makeModelDrawing(c.vlfPageMask)
            ->drawEmdModel(model, placedSlot(0, 0, 0), 0, camera_, frame.span(), *frame.store, frame.stats,
                           true, false);
        (void)testing::internal::GetCapturedStdout();
        (void)testing::internal::GetCapturedStderr();
        const std::vector<DumpedPacket> drawn = frame.drawn();
        ASSERT_EQ(drawn.size(), c.drawn) << frame.dump();
        if (c.drawn != 0) {
            EXPECT_EQ(drawn[0].kind, "GT4");
            EXPECT_EQ(drawn[0].tpage, 0x0102) << drawn[0].line;
        }
    }
}

TEST_F(NativeMeshDrawing, TheObjectQuestionsAreTheMeshDrawingsAnswers) {
    const std::unique_ptr<ModelDrawing> drawing = makeModelDrawing(0);
    game::MissionObjectSlot pickup;
    pickup.objectClass = 99;
    EXPECT_TRUE(drawing->isKeycardPickup(pickup, "KEYCARD.GMD"));
    EXPECT_FALSE(drawing->isKeycardPickup(pickup, "MEDIKIT.GMD"));

    // A black light stands for the neutral one, and the caller is given that light back.
    ModelColour light{0, 0, 0};
    const GlowTint tint = drawing->computeGlowTint({200, 100, 50}, light);
    EXPECT_EQ(light, kNeutralLight);
    ModelColour neutral = kNeutralLight;
    EXPECT_EQ(tint, computeGlowTint({200, 100, 50}, neutral));
    EXPECT_NE(tint, GlowTint{}) << "the stand-in's empty tint";
}

} // namespace
} // namespace cx::platform::test
