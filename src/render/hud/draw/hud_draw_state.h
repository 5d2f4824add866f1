#pragma once

// The GL state of a HUD pass: everything queued before it drawn, blending off and native depth use off while
// it draws, native depth back on after it. Main thread only.

namespace cx::platform {

// Flushes, switches blending off and native depth use off (the depth test then follows the prepass state).
void enterHudDrawState();
// Flushes and switches native depth use back on.
void leaveHudDrawState();

// Enters the HUD state for its lifetime and leaves it on every way out, an error's included.
class HudDrawScope {
public:
    HudDrawScope() { enterHudDrawState(); }
    ~HudDrawScope() { leaveHudDrawState(); }
    HudDrawScope(const HudDrawScope&) = delete;
    HudDrawScope& operator=(const HudDrawScope&) = delete;
};

} // namespace cx::platform
