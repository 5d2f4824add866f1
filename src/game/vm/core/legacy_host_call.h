#pragma once

#include <functional>

namespace cx::game {

class LegacyGameplayVm;

// The one argument of every host call.
struct LegacyHostCallContext {
    LegacyGameplayVm* vm = nullptr; // the VM whose guest reached the bound address
    bool ok = true;                 // cleared: the run loop stops with "unsupported instruction"
    bool runOriginal = false;       // set: the guest instruction at the bound address executes after the call
};

// Host code bound at a guest address. A replacing call (runOriginal left false) does the routine's work and
// the guest resumes at RA; an observing call (runOriginal set) lets the routine run after it. It runs on the
// thread that runs the VM and never runs guest code itself.
using LegacyHostCall = std::function<void(LegacyHostCallContext&)>;

} // namespace cx::game
