#include "ui/text/glyph_metrics.h"
