/*
 * Defines the single process-wide instance that the header declares extern.
 */
#include "game/bridge/overlay_cheat_settings.h"

namespace cx::game {

OverlayCheatSettings overlayCheatSettings;

} // namespace cx::game
