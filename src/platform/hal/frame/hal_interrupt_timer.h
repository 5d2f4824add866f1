#pragma once

#include <cstdint>

// The vertical-blank interrupt thread "hal_intr": it ticks at the video rate (60 Hz, 50 Hz with PAL timing)
// under its own mutex. It runs only when the interrupt-timer setting is on, which every host switches off.

// Starts the thread when the interrupt-timer setting is on. False, with the error logged, when SDL could not
// create the mutex or the thread; nothing is left running then.
bool Hal_Sys_InitialiseCore();

// Stops the thread and destroys its mutex; does nothing when it does not run.
void Hal_Sys_StopCore();

// The thread's body.
int Hal_Sys_IntrThread(void* unused);

// Whether the thread runs, and how many ticks it counted since it started.
bool Hal_Sys_IntrThreadRunning();
std::uint64_t Hal_Sys_IntrTicks();
