/*
 * Builds HMD model files in memory from a description and checks what parseHmdModel makes of them.
 * The description from twoPartModel feeds both the field-by-field comparison and the table of
 * refused files; a last test writes small part lists to try out parent links. A refused file comes
 * from changing the description before writing, patching the bytes after writing, or both. Byte
 * patches inside the part table use offsets worked out from the unchanged description, so they fit
 * only files laid out from it. Refusals are compared by message, which in some cases also pins the
 * order of the parser's checks.
 */
#include "formats/hmd_model.h"
#include "support/expect_error.h"
#include "support/writers/hmd_writer.h"
#include "support/writers/le_bytes.h"

#include <functional>
#include <gtest/gtest.h>

namespace cx::game {
namespace {

using test::HmdFileSpec;
using test::HmdPartSpec;
using test::invalidDataMessage;
using test::putLe16;
using test::putLe32;

// A root with four vertices in a padded table and a child whose table has room for six but holds one.
HmdFileSpec twoPartModel() {
    HmdPartSpec root;
    root.name = "BODY";
    root.rotation = {4096, 1, 2, 3, 4096, 5, 6, 7, -4096};
    root.translation = {10, -20, 30};
    root.auxiliary = -5;
    // Six is the most the root's normal table can hold, since four normals are padded to two
    // groups of three. The refusal test raises this count to 7.
    root.secondaryCount = 6;
    root.attributeA = 0xA1B2C3D4;
    root.attributeB = 7;
    root.vertices = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {-10, -11, -12}};
    root.normals = {{0, 0, 4096}, {0, 4096, 0}, {4096, 0, 0}, {-1, -1, -1}};
    root.boundsMin = {-1, -2, -3};
    root.boundsMax = {1, 2, 3};
    HmdPartSpec arm;
    arm.name = "ARMRIGHT"; // eight printable bytes, no NUL
    arm.parent = 0;
    arm.vertices = {{100, 200, 300}};
    arm.normals = {{0, 0, -4096}};
    // Two groups of three give room for six vertices, while the single normal keeps its table at
    // three, so mixing up the two capacities would show.
    arm.vertexTriples = 2;
    arm.boundsMin = {5, 5, 5};
    arm.boundsMax = {5, 5, 5};
    HmdFileSpec fixture;
    fixture.name = "HERO";
    fixture.parts = {root, arm};
    // Corners are indices into the joined vertex list, where the root owns 0 to 3 and the arm's
    // vertex is 4. Both faces therefore span the two parts.
    fixture.faces = {{{0, 1, 4}, {{{1, 2}, {3, 4}, {5, 6}}}, 0x7870, 0x0025},
                     {{4, 3, 2}, {{{7, 8}, {9, 10}, {11, 12}}}, 0x7830, 0x0003}};
    return fixture;
}

TEST(HmdModel, JoinsThePartTablesAndResolvesFaceCornersForBothStrides) {
    // The identifier's last bit selects the spacing of the stored corner offsets, 12 bytes for
    // 0x48000000 and 8 for 0x48000001. Vertex 4 is thus stored as 48 or 32, and both must parse to
    // the same index.
    for (std::uint32_t identifier : {0x48000000u, 0x48000001u}) {
        SCOPED_TRACE(identifier);
        HmdFileSpec fixture = twoPartModel();
        fixture.identifier = identifier;
        const HmdModel model = parseHmdModel(test::writeHmd(fixture));

        EXPECT_EQ(model.identifier, identifier);
        EXPECT_EQ(model.name, "HERO");
        using Point = std::array<std::int16_t, 3>;
        EXPECT_EQ(model.vertices,
                  (std::vector<Point>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {-10, -11, -12}, {100, 200, 300}}));
        EXPECT_EQ(model.normals, (std::vector<Point>{
                                     {0, 0, 4096}, {0, 4096, 0}, {4096, 0, 0}, {-1, -1, -1}, {0, 0, -4096}}));
        EXPECT_EQ(model.vertexParts, (std::vector<std::uint16_t>{0, 0, 0, 0, 1}));

        ASSERT_EQ(model.parts.size(), 2u);
        HmdPart root;
        root.name = "BODY";
        root.rotation = {4096, 1, 2, 3, 4096, 5, 6, 7, -4096};
        root.translation = {10, -20, 30};
        root.parent = -1;
        root.auxiliary = -5;
        root.vertexCount = 4;
        root.secondaryCount = 6;
        root.firstVertex = 0;
        root.vertexCapacity = 6;
        root.firstNormal = 0;
        root.normalCount = 4;
        root.normalCapacity = 6;
        root.attributeA = 0xA1B2C3D4;
        root.attributeB = 7;
        root.boundsMin = {-1, -2, -3};
        root.boundsMax = {1, 2, 3};
        EXPECT_EQ(model.parts[0], root);
        const HmdPart& arm = model.parts[1];
        EXPECT_EQ(arm.name, "ARMRIGHT");
        EXPECT_EQ(arm.parent, 0);
        // Joining takes the root's four used vertices and leaves out its two padding slots, so the
        // arm starts at 4 and not at the capacity of 6.
        EXPECT_EQ(arm.firstVertex, 4u);
        EXPECT_EQ(arm.firstNormal, 4u);
        EXPECT_EQ(arm.vertexCount, 1);
        EXPECT_EQ(arm.normalCount, 1);
        EXPECT_EQ(arm.vertexCapacity, 6u);
        EXPECT_EQ(arm.normalCapacity, 3u);
        EXPECT_EQ(arm.boundsMin, (std::array<std::int32_t, 3>{5, 5, 5}));

        ASSERT_EQ(model.faces.size(), 2u);
        EXPECT_EQ(model.faces[0], (HmdFace{{0, 1, 4}, {{{1, 2}, {3, 4}, {5, 6}}}, 0x7870, 0x0025}));
        EXPECT_EQ(model.faces[1], (HmdFace{{4, 3, 2}, {{{7, 8}, {9, 10}, {11, 12}}}, 0x7830, 0x0003}));
        // A face sets the bit numbered by the low bits of its last field: 0x0025 gives bit 5,
        // because its 0x20 bit is not part of the number, and 0x0003 gives bit 3.
        EXPECT_EQ(model.pageMask, (1u << 5) | (1u << 3));
    }
}

// Rebuilds a written model around another part table, keeping its header, faces and bounds.
void replacePartTable(std::vector<std::uint8_t>& bytes, const HmdFileSpec& fixture,
                      const std::vector<std::uint8_t>& table) {
    const std::size_t start = test::hmdPartOffset(fixture, 0);
    // The index one past the last part yields the end of the table. The fixture must be the one
    // these bytes were written from, or both cuts land in the wrong place.
    const std::size_t end = test::hmdPartOffset(fixture, fixture.parts.size());
    std::vector<std::uint8_t> rebuilt(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start));
    rebuilt.insert(rebuilt.end(), table.begin(), table.end());
    // Word 20 holds the file offset of the bounds. It is set while the copy ends exactly where
    // they will begin, before they are appended, so the boundary checks still pass and the part
    // checks are reached.
    putLe32(rebuilt, 20, static_cast<std::uint32_t>(rebuilt.size()));
    rebuilt.insert(rebuilt.end(), bytes.begin() + static_cast<std::ptrdiff_t>(end), bytes.end());
    bytes = std::move(rebuilt);
}

TEST(HmdModel, RefusesEveryBrokenRuleWithItsMessage) {
    const HmdFileSpec base = twoPartModel();
    const std::size_t part0 = test::hmdPartOffset(base, 0);
    const std::size_t part1 = test::hmdPartOffset(base, 1);
    // Faces follow the 36-byte header and take 16 bytes each, with their 16-bit corner offsets at
    // bytes 10, 12 and 14. The part table comes later, so this position also holds for cases that
    // change the description.
    const std::size_t faces = 36;
    using Change = std::function<void(HmdFileSpec&)>;
    using Bytes = std::function<void(std::vector<std::uint8_t>&)>;
    // Generic, so that it can fill either the description slot or the byte slot of a case.
    const auto keep = [](auto&) {};
    // Word 8 counts 32-bit words, four to a face, so 6 is not a whole number of faces. A bounds
    // entry takes 32 bytes, and the entries must end exactly at the end of the file. Offset
    // 0xFFFFFFF0 plus the 64 bytes for two parts would wrap to 0x30 in a 32-bit sum and look
    // small.
    const struct {
        const char* label;
        Change fixture;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"35 bytes", keep, [](auto& b) { b.resize(35); }, "HMD header is truncated"},
        {"unknown flag", keep, [](auto& b) { putLe32(b, 0, 0x48000002); }, "Invalid HMD identifier or flags"},
        {"other identifier", keep, [](auto& b) { putLe32(b, 0, 0x49000000); },
         "Invalid HMD identifier or flags"},
        {"no parts", keep, [](auto& b) { putLe32(b, 4, 0); }, "Invalid HMD header fields"},
        {"32,768 parts", keep, [](auto& b) { putLe32(b, 4, 32768); }, "Invalid HMD header fields"},
        {"no face words", keep, [](auto& b) { putLe32(b, 8, 0); }, "Invalid HMD header fields"},
        {"6 face words", keep, [](auto& b) { putLe32(b, 8, 6); }, "Invalid HMD header fields"},
        {"word 12 set", keep, [](auto& b) { putLe32(b, 12, 1); }, "Invalid HMD header fields"},
        {"word 16 set", keep, [](auto& b) { putLe32(b, 16, 1); }, "Invalid HMD header fields"},
        {"word 24 set", keep, [](auto& b) { putLe32(b, 24, 1); }, "Invalid HMD header fields"},
        {"one byte too long", keep, [](auto& b) { b.push_back(0); }, "Invalid HMD table boundaries"},
        {"bounds inside the faces", keep, [](auto& b) { putLe32(b, 20, 36); },
         "Invalid HMD table boundaries"},
        {"bounds beyond the file", keep, [](auto& b) { putLe32(b, 20, 0xFFFFFFF0); },
         "Invalid HMD table boundaries"},
        {"room for one bounds entry", keep,
         [](auto& b) { putLe32(b, 20, static_cast<std::uint32_t>(b.size() - 32)); },
         "Invalid HMD table boundaries"},
        {"8-byte part table", keep, [&](auto& b) { replacePartTable(b, base, std::vector<std::uint8_t>(8)); },
         "HMD part header is truncated"},
        {"face count before size", keep,
         [&](auto& b) {
             // This word and the size word are both wrong. The expected message is the one for the
             // counts, so they must be checked before the size.
             putLe32(b, part1 + 4, 3);
             putLe32(b, part1, 0);
         },
         "Invalid HMD part counts"},
        {"size word off", keep, [&](auto& b) { putLe32(b, part0, 68 + 24 * 4 + 24); },
         "Invalid HMD part size"},
        {"size past the bounds", keep,
         [&](auto& b) {
             // The size word below agrees with this enlarged vertex table plus the arm's one group
             // of normals, so the part is refused for reaching past the bounds and not for a
             // mismatch.
             putLe32(b, part1 + 8, 0x01000000);
             putLe32(b, part1, 68 + 24 * (0x01000000 + 1));
         },
         "Invalid HMD part size"},
        {"empty part name", [](auto& s) { s.parts[1].name = ""; }, keep, "HMD name is empty"},
        {"more vertices than the table", keep, [&](auto& b) { putLe16(b, part1 + 52, 7); },
         "Invalid HMD declared vertex counts"},
        {"secondary count past the normals", keep, [&](auto& b) { putLe16(b, part0 + 54, 7); },
         "Invalid HMD declared vertex counts"},
        {"more vertices than normals", [](auto& s) { s.parts[0].normalTriples = 1; }, keep,
         "Invalid HMD declared vertex counts"},
        {"65,536 joined vertices",
         [](auto& s) {
             s.parts[0].vertices.resize(40000);
             s.parts[1].vertices.resize(40000);
             // Drops the arm's fixed table of two groups, which has room for just six vertices, so
             // that the case is about the joined total of 80,000.
             s.parts[1].vertexTriples.reset();
         },
         keep, "HMD vertex table is too large"},
        {"normal-table offset", keep,
         [&](auto& b) { putLe32(b, part1 + 64, static_cast<std::uint32_t>(part1 + 68 + 24)); },
         "Invalid HMD normal-table offset"},
        {"gap before the bounds", keep,
         [&](auto& b) {
             std::vector<std::uint8_t> table(b.begin() + static_cast<std::ptrdiff_t>(part0),
                                             b.begin() +
                                                 static_cast<std::ptrdiff_t>(test::hmdPartOffset(base, 2)));
             // The bounds offset moves along with these eight extra bytes, so the table boundaries
             // stay valid and the gap behind the last part is what gets refused.
             table.resize(table.size() + 8);
             replacePartTable(b, base, table);
         },
         "HMD part table does not reach its boundary"},
        {"x bounds crossed", [](auto& s) { s.parts[1].boundsMin[0] = 6; }, keep, "Invalid HMD part bounds"},
        {"z bounds crossed", [](auto& s) { s.parts[0].boundsMax[2] = -4; }, keep, "Invalid HMD part bounds"},
        {"stride 12, offset 13", [](auto& s) { s.identifier = 0x48000000; },
         [&](auto& b) { putLe16(b, faces + 10, 13); }, "Misaligned HMD vertex index"},
        {"stride 8, offset 12", keep, [&](auto& b) { putLe16(b, faces + 10, 12); },
         "Misaligned HMD vertex index"},
        {"stride 12, offset past the last vertex", [](auto& s) { s.identifier = 0x48000000; },
         [&](auto& b) { putLe16(b, faces + 16 + 14, 12 * 5); }, "HMD vertex index is out of range"},
        {"corners tested in order", keep,
         [&](auto& b) {
             // With a stride of 8 this corner is aligned but names vertex 5 when the last is 4,
             // and the next corner is misaligned. The expected message belongs to the first, so a
             // corner passes both checks before the next is looked at.
             putLe16(b, faces + 10, 8 * 5);
             putLe16(b, faces + 12, 3);
         },
         "HMD vertex index is out of range"},
        {"model name not ASCII", keep, [](auto& b) { b[29] = 0x7F; }, "HMD name is not ASCII"},
        {"model name empty", keep, [](auto& b) { b[28] = 0; }, "HMD name is empty"},
    };
    for (const auto& c : cases) {
        // A fresh copy keeps one case's change out of the next. The description is changed before
        // writing and the bytes afterwards, since a patch needs the finished file.
        HmdFileSpec fixture = base;
        c.fixture(fixture);
        std::vector<std::uint8_t> bytes = test::writeHmd(fixture);
        c.bytes(bytes);
        EXPECT_EQ(invalidDataMessage([&] { parseHmdModel(bytes); }), c.message) << c.label;
    }
}

TEST(HmdModel, AcceptsOnlyATreeOfParts) {
    // The root may stand at any position, as {1, -1} shows. {1, 0} is a cycle too, but it has no
    // -1 and the root count is what gets reported. In {-1, 1} the second part is its own parent,
    // and -2 is refused because -1 is the one negative value with a meaning.
    const struct {
        std::vector<std::int16_t> parents;
        const char* message; // "" when the hierarchy is valid
    } cases[] = {
        {{-1, 0, 0}, ""},
        {{1, -1}, ""},
        {{-1, 0, 1, 2, 3}, ""},
        {{-1, -1, 0}, "HMD must have one root part"},
        {{1, 0}, "HMD must have one root part"},
        {{-1, 2, 1}, "HMD hierarchy contains a cycle"},
        {{-1, 2, 3, 1}, "HMD hierarchy contains a cycle"},
        {{-1, 1}, "HMD hierarchy contains a cycle"},
        {{-1, 3}, "HMD parent index is invalid"},
        {{-2, -1}, "HMD parent index is invalid"},
    };
    for (const auto& c : cases) {
        HmdFileSpec fixture;
        for (std::int16_t parent : c.parents) {
            HmdPartSpec part;
            part.parent = parent;
            part.vertices = {{0, 0, 0}};
            fixture.parts.push_back(part);
        }
        // One face with its corners on vertex 0 is enough to get past the header check, which
        // refuses a file without face words.
        fixture.faces = {{{0, 0, 0}}};
        EXPECT_EQ(invalidDataMessage([&] { parseHmdModel(test::writeHmd(fixture)); }), c.message)
            << ::testing::PrintToString(c.parents);
    }
}

} // namespace
} // namespace cx::game
