#pragma once

// The window and its OpenGL context. GR_InitialiseRender creates both inside Hal_Initialise; they live until
// Hal_Shutdown. Main thread only: the context is current on it from creation to shutdown.

struct SDL_Window;

// The swap interval before any frame set one, so that the first frame always sets it.
inline constexpr int kGR_SwapIntervalUnset = -1000;

struct GR_WindowState {
    SDL_Window* window = nullptr;
    void* glContext = nullptr; // SDL_GLContext

    // The size asked for at creation (0 or less on a side: desktop fullscreen).
    int createdWidth = 0;
    int createdHeight = 0;

    // The size in pixels of what GL draws into, at least 1 x 1; GR_UpdateDrawableSize keeps it current.
    int drawableWidth = 1;
    int drawableHeight = 1;

    // The last value given to SDL_GL_SetSwapInterval. Setting it to 0 makes the next frame apply the VSync
    // setting again.
    int swapInterval = kGR_SwapIntervalUnset;

    // Limits the driver reported at start: the largest texture anisotropy (1 without the extension) and the
    // largest MSAA sample count.
    float maxAnisotropy = 1.0f;
    int driverMaxSamples = 0;
};

GR_WindowState& GR_Window();

// Creates the window titled name (width or height 0 or less: desktop fullscreen) with an OpenGL 3.3 core
// context, falling back to 3.2 and 3.1, checks the GL entry points, logs the adapter, and clamps the MSAA
// setting to what the driver offers. On failure it logs why, leaves no window behind and returns false.
bool GR_InitialiseRender(const char* name, int width, int height);

// After a resize or a switch between windowed and fullscreen: reads the drawable size again and resets the
// swap interval to 0, so that the next frame applies the VSync setting again.
void GR_UpdateDrawableSize();

// Deletes the context and destroys the window (the end of Hal_Shutdown, after GR_Shutdown freed the GL
// objects). Does nothing when there is no window.
void GR_CloseWindow();
