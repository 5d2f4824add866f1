/*
 * Holds the one shared settings record, starting from its member defaults.
 */
#include "platform/hal/render/hal_render_settings.h"

Hal_RenderSettingsRecord Hal_RenderSettings;
