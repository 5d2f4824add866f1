/*
 * Holds the process's one settingsFlags object, which starts at its defaults.
 */
#include "app/settings/launcher_settings.h"

namespace cx::platform {

SettingsFlags settingsFlags;

} // namespace cx::platform
