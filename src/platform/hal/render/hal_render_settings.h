#pragma once

// The platform layer's renderer and frame settings. The host set-up writes them before Hal_Initialise; the
// overlay and the hot keys change some of them while the game runs. Main thread only.
struct Hal_RenderSettingsRecord {
    // Size of the native render target; 0 or less on either side means the window's drawable size, and the
    // target then follows the window when it is resized.
    int internalWidth = 0;
    int internalHeight = 0;

    // MSAA samples asked for: 0, 2, 4 or 8. GR_InitialiseRender clamps it to what the driver offers, and a
    // multisampled target that cannot be built sets it back to 0.
    int msaaSamples = 0;

    // SMAA 1x over the finished 3D scene; the host set-up holds MSAA at 0 while it is on, and the pass switches
    // it off for the run when it cannot be built or run.
    bool smaa = false;

    bool bilinearFiltering = false; // F3 flips it
    bool trilinearFiltering = false;
    bool anisotropicFiltering = false;

    // Present the whole target instead of the largest centred 4:3 rectangle, and scale 4:3 content so that it
    // stays undistorted.
    bool adaptiveAspect = false;

    // Vertical sync is held twice: the renderer's flag and the frame flag that the overlay changes. The swap
    // interval is 1 only while both are on.
    bool vsync = false;
    bool frameVsync = false;

    // Frames per second for the limiter, 0 (off) to 1000; Hal_Sys_ConfigureFrameLimiter applies a change.
    int frameLimit = 0;

    // The vertical-blank interrupt thread "hal_intr"; it also lowers the swap interval on displays slower than
    // the video timing. On by default as data, but every host switches it off before Hal_Initialise.
    bool interruptTimer = true;

    // Read the displayed VRAM area back at the end of every frame. On by default as data; every host switches
    // it off.
    bool displayReadback = true;

    // 50 Hz instead of 60 Hz video timing, for the interrupt thread and the refresh test.
    bool palTiming = false;

    // Draw fire, flame jets, explosions, smoke and lamp halos as depth-aware volumes instead of the retail
    // sprites, in frames where the volumetric pass is ready (GR_BeginVolumetricFrame).
    bool volumetricEffects = false;
};

extern Hal_RenderSettingsRecord Hal_RenderSettings;
