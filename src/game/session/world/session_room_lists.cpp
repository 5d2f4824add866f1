// The index lists that follow the player's room: which world models the queries consider, which are drawn,
// which come next, and which mission objects are active. Rebuilt only when the room or the guest's visible
// models change.

#include "game/session/gameplay_session.h"

#include <algorithm>
#include <atomic>

namespace cx::game {
namespace {

bool contains(std::span<const std::uint16_t> list, std::uint16_t value) noexcept {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A value already listed keeps its first position, so the order of the callers' appends decides
// the order of the list.
void appendUnique(std::vector<std::uint16_t>& list, std::uint16_t value) {
    if (!contains(list, value)) {
        list.push_back(value);
    }
}

[[noreturn]] void failInvalidRoom() {
    throw core::Error(core::ErrorKind::InvalidArgument, "Invalid level room index");
}

} // namespace

// Compares x and z only, with the edges counted as inside, so rooms that touch or lie above one
// another can hold the same point. An index past the world models gives false, which lets callers
// pass an unchecked index and use the model once this returns true.
bool GameplaySession::roomHolds(std::uint16_t model, double x, double z) const noexcept {
    if (model >= worldModels_.size()) {
        return false;
    }
    const Box16& b = worldModels_[model].bounds;
    return x >= b.minX && x <= b.maxX && z >= b.minZ && z <= b.maxZ;
}

// Lists the resident models, then the room, its primary models and the extras, without repeats.
// The order matters: updateCurrentRoom takes the first listed model that holds a point, and
// findFloor keeps the first of equally near floors.
std::vector<std::uint16_t> GameplaySession::buildRoomModelList(std::uint16_t room,
                                                               std::span<const std::uint16_t> extras) const {
    const LevelLayout& layout = package_.layout;
    if (room >= layout.rooms.size()) {
        failInvalidRoom();
    }
    const LevelRoom& record = layout.rooms[room];
    std::vector<std::uint16_t> list;
    const auto append = [&](std::uint16_t model) {
        if (model >= worldModels_.size()) {
            throw core::Error(core::ErrorKind::InvalidData, "Active world model is invalid");
        }
        appendUnique(list, model);
    };
    for (const std::uint16_t model : layout.residentModels) {
        append(model);
    }
    append(room);
    for (const std::uint16_t model : record.primaryModels) {
        append(model);
    }
    for (const std::uint16_t model : extras) {
        append(model);
    }
    return list;
}

// Adds the room model list to the active models, which keep their earlier entries unless reset is
// set, then rebuilds the lookahead list from them. It reads roomModelList_ and the current room,
// so both must be up to date before the call.
void GameplaySession::updateWorldModelSets(bool reset) {
    if (reset) {
        activeWorldModels_.clear();
    }
    for (const std::uint16_t model : roomModelList_) {
        appendUnique(activeWorldModels_, model);
    }

    const LevelLayout& layout = package_.layout;
    // The lookahead list starts as a copy of the active list, so whatever lies past
    // activeWorldModels_.size() is the predicted chain.
    lookaheadModels_ = activeWorldModels_;
    const std::uint16_t current = locomotion_.currentRoom;
    if (current >= layout.rooms.size()) {
        return;
    }
    const std::size_t roomCount = layout.rooms.size();
    const LevelRoom& start = layout.rooms[current];
    // The rooms seen from the current room and from those rooms.
    std::vector<std::uint16_t> near;
    const auto addNear = [&](std::uint16_t room) {
        if (room < roomCount) {
            appendUnique(near, room);
        }
    };
    for (const std::uint16_t room : start.primaryModels) {
        addNear(room);
    }
    // The bound is taken before the loop because addNear lengthens the list; only the directly
    // seen rooms are expanded, not the ones they add.
    for (std::size_t i = 0, seen = near.size(); i < seen; ++i) {
        for (const std::uint16_t room : layout.rooms[near[i]].primaryModels) {
            addNear(room);
        }
    }
    // Predict the next room, preferring the room's marked successor, then follow the chain one room a link.
    const auto firstNew = [this](std::span<const std::uint16_t> preferred,
                                 std::span<const std::uint16_t> allowed,
                                 std::span<const std::uint16_t> fallback) -> std::optional<std::uint16_t> {
        // A preferred room counts only if the allowed list has it too. With preferred {5, 6},
        // allowed {2, 6} and neither 5 nor 6 in the lookahead list, 6 is chosen; the fallback is
        // tried only when no preferred room passes.
        for (const std::uint16_t room : preferred) {
            if (!contains(lookaheadModels_, room) && contains(allowed, room)) {
                return room;
            }
        }
        for (const std::uint16_t room : fallback) {
            if (!contains(lookaheadModels_, room)) {
                return room;
            }
        }
        return std::nullopt;
    };
    const std::optional<std::uint16_t> next = firstNew(start.secondaryModels, near, near);
    if (next) {
        lookaheadModels_.push_back(*next);
    }
    // The first test fails when no next room was found. Each link adds an index not yet listed and
    // the size is capped by the room count, so rooms that lead back to each other cannot loop
    // forever. The last test guards the lookup in layout.rooms.
    while (lookaheadModels_.size() > activeWorldModels_.size() && lookaheadModels_.size() < roomCount &&
           lookaheadModels_.back() < roomCount) {
        const LevelRoom& link = layout.rooms[lookaheadModels_.back()];
        const std::optional<std::uint16_t> following =
            firstNew(link.secondaryModels, link.primaryModels, link.primaryModels);
        if (!following) {
            break;
        }
        lookaheadModels_.push_back(*following);
    }
}

// Collects slots from three sources without repeats: objects defined for the listed rooms, active
// objects standing in one, and slots with a guest object index. roomModelList_ must be rebuilt
// first.
void GameplaySession::rebuildActiveObjects() {
    activeObjects_.clear();
    const MissionObjects& objects = package_.objects;
    for (const std::uint16_t room : roomModelList_) {
        if (room >= objects.roomObjects.size()) {
            throw core::Error(core::ErrorKind::InvalidArgument, "Mission room is invalid");
        }
        for (const std::uint16_t definition : objects.roomObjects[room]) {
            if (definition >= definitionSlots_.size()) {
                continue;
            }
            const std::uint16_t slot = definitionSlots_[definition];
            if (slot != kNoIndex && !isSlotRemoved(slot)) {
                appendUnique(activeObjects_, slot);
            }
        }
    }
    // Goes by the present position, so an object that has moved into a listed room is found even
    // if its definition belongs to another room.
    for (std::size_t slot = 0; slot < runtimeStates_.size(); ++slot) {
        const MissionObjectRuntimeState& state = runtimeStates_[slot];
        if (state.active == 0 || isSlotRemoved(slot)) {
            continue;
        }
        const bool inListedRoom =
            std::any_of(roomModelList_.begin(), roomModelList_.end(),
                        [&](std::uint16_t m) { return roomHolds(m, state.position.x, state.position.z); });
        // In the intro, special actors stay active wherever they stand.
        const bool introSpecial = mode_ == GameplayMode::Intro && state.specialActor != 0;
        if (inListedRoom || introSpecial) {
            appendUnique(activeObjects_, static_cast<std::uint16_t>(slot));
        }
    }
    // The shorter length keeps both lookups below in range, and the kNoIndex limit keeps that
    // marker from being listed as a slot.
    const std::size_t tracked = std::min(guestObjectIndices_.size(), removed_.size());
    for (std::size_t slot = 0; slot < tracked && slot < kNoIndex; ++slot) {
        if (!removed_[slot] && guestObjectIndices_[slot] >= 0) {
            appendUnique(activeObjects_, static_cast<std::uint16_t>(slot));
        }
    }
}

void GameplaySession::reviseWorldVertexColours() noexcept {
    // Process-wide, so that a session built where an earlier one stood never repeats a revision of it.
    static std::atomic<std::uint64_t> lastRevision{0};
    // fetch_add returns the old value, so the first revision is 1. Relaxed order is enough because
    // only the number's uniqueness matters.
    worldVertexColoursRevision_ = lastRevision.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Writes one entry per section, ordered by model and then section: models with 2, 0 and 3 sections
// give (0,0), (0,1), (2,0), (2,1), (2,2). The revision advances even if the colours come out the
// same.
void GameplaySession::resetWorldVertexColours() {
    reviseWorldVertexColours();
    worldVertexColours_.clear();
    std::size_t sections = 0;
    for (const WorldModelEntry& world : worldModels_) {
        sections += world.model.sections.size();
    }
    worldVertexColours_.reserve(sections);
    for (std::size_t i = 0; i < worldModels_.size(); ++i) {
        const std::vector<EmdSection>& modelSections = worldModels_[i].model.sections;
        for (std::size_t j = 0; j < modelSections.size(); ++j) {
            WorldVertexColours colours{static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(j), {}};
            colours.colours.reserve(modelSections[j].vertices.size());
            for (const EmdVertex& v : modelSections[j].vertices) {
                colours.colours.push_back(static_cast<std::uint16_t>(v.w));
            }
            worldVertexColours_.push_back(std::move(colours));
        }
    }
}

// The order is needed: the model sets read the new current room and the new list, and the active
// objects read the new list.
void GameplaySession::changeRoom(std::uint16_t room) {
    locomotion_.currentRoom = room;
    roomModelList_ = buildRoomModelList(room, {});
    updateWorldModelSets(true);
    rebuildActiveObjects();
}

// Keeps the current room when the hint names it, without testing the position, and also when no
// listed room holds the point.
void GameplaySession::updateCurrentRoom(std::uint16_t hint, double x, double z) {
    if (hint == locomotion_.currentRoom) {
        return;
    }
    std::optional<std::uint16_t> room;
    if (contains(roomModelList_, hint) && roomHolds(hint, x, z)) {
        room = hint;
    } else {
        // The first match in list order wins. With list {0, 3, 5}, current room 3 and a point in
        // both 3 and 5, an unlisted hint 7 gives 3, so nothing is rebuilt.
        for (const std::uint16_t model : roomModelList_) {
            if (roomHolds(model, x, z)) {
                room = model;
                break;
            }
        }
    }
    // Runs after the loop because changeRoom replaces the list the loop walks.
    if (room && *room != locomotion_.currentRoom) {
        changeRoom(*room);
    }
}

} // namespace cx::game
