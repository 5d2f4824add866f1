/*
 * Counts ticks on an optional background thread. Hal_Sys_InitialiseCore prepares gTimer and starts
 * the thread, Hal_Sys_IntrThread adds to the atomic count until the stop flag is set, and
 * Hal_Sys_StopCore sets that flag and joins. The thread pointer doubles as the running marker that
 * start, stop and the running query test without a lock, so these calls must not overlap.
 */
#include "platform/hal/frame/hal_interrupt_timer.h"

#include "platform/hal/hal_log.h"
#include "platform/hal/render/hal_render_settings.h"

#include <SDL2/SDL.h>
#include <atomic>

namespace {

struct InterruptTimer {
    SDL_mutex* mutex = nullptr;
    SDL_Thread* thread = nullptr;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> ticks{0};
    // The tick rate, fixed when the thread starts.
    std::uint64_t ticksPerSecond = 60;
};

InterruptTimer gTimer;

} // namespace

bool Hal_Sys_InitialiseCore() {
    if (!Hal_RenderSettings.interruptTimer || gTimer.thread != nullptr) {
        return true;
    }
    gTimer.mutex = SDL_CreateMutex();
    if (gTimer.mutex == nullptr) {
        Hal_Log_Error("[Corvane] [%s] - SDL_CreateMutex failed: %s\n", "Hal_Sys_InitialiseCore", SDL_GetError());
        return false;
    }
    // Set before the thread exists: it reads the rate once on entry, and a stop flag left from an
    // earlier run would end it at once.
    gTimer.stop.store(false);
    gTimer.ticks.store(0);
    gTimer.ticksPerSecond = Hal_RenderSettings.palTiming ? 50 : 60;
    gTimer.thread = SDL_CreateThread(Hal_Sys_IntrThread, "hal_intr", nullptr);
    if (gTimer.thread == nullptr) {
        Hal_Log_Error("[Corvane] [%s] - SDL_CreateThread failed: %s\n", "Hal_Sys_InitialiseCore", SDL_GetError());
        SDL_DestroyMutex(gTimer.mutex);
        gTimer.mutex = nullptr;
        return false;
    }
    return true;
}

void Hal_Sys_StopCore() {
    if (gTimer.thread == nullptr) {
        return;
    }
    gTimer.stop.store(true);
    // Joined before the mutex is destroyed, because the thread may still be about to lock it.
    SDL_WaitThread(gTimer.thread, nullptr);
    gTimer.thread = nullptr;
    SDL_DestroyMutex(gTimer.mutex);
    gTimer.mutex = nullptr;
}

int Hal_Sys_IntrThread(void*) {
    const std::uint64_t frequency = SDL_GetPerformanceFrequency();
    // Counter steps per tick: a counter of 1,000,000 a second at 60 Hz gives 16,666.
    const std::uint64_t interval = frequency / gTimer.ticksPerSecond;
    std::uint64_t reference = SDL_GetPerformanceCounter();
    while (!gTimer.stop.load()) {
        const std::uint64_t now = SDL_GetPerformanceCounter();
        if (now - reference > interval) {
            SDL_LockMutex(gTimer.mutex);
            gTimer.ticks.fetch_add(1);
            SDL_UnlockMutex(gTimer.mutex);
            reference = now;
        }
        SDL_Delay(1);
    }
    return 0;
}

bool Hal_Sys_IntrThreadRunning() { return gTimer.thread != nullptr; }

std::uint64_t Hal_Sys_IntrTicks() { return gTimer.ticks.load(); }
