#include "game/bridge/mission_snapshot_reader_stages.h"

// Stages 6 to 9 (objects, attached text, effects, PARK2 flame) are not built yet: until they are, they read
// nothing and leave their parts of the snapshot at the defaults, so a read holds no actors, texts or effects
// and the slot fields of the stage-5 records stay unresolved. Each stage replaces its definition here with a
// file of its own.

namespace cx::game::snapshot_reader {

bool readObjects(SnapshotReadContext&) {
    return true;
}

bool readAttachedText(SnapshotReadContext&) {
    return true;
}

bool readEffects(SnapshotReadContext&) {
    return true;
}

bool readPark2Flame(SnapshotReadContext&) {
    return true;
}

} // namespace cx::game::snapshot_reader
