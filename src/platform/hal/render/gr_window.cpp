#include "platform/hal/render/gr_window.h"

#include "platform/hal/hal_log.h"
#include "platform/hal/render/gr_presentation.h"
#include "platform/hal/render/hal_render_settings.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <epoxy/gl.h>

namespace {

GR_WindowState gWindow;

struct ContextVersion {
    int major;
    int minor;
};

// The renderer's shaders are GLSL 1.40, which needs OpenGL 3.1; a 3.0 context could not compile them, so the
// ladder ends at 3.1.
constexpr ContextVersion kContextVersions[] = {{3, 3}, {3, 2}, {3, 1}};
constexpr int kMinimumGlVersion = 31; // libepoxy's encoding: major * 10 + minor

void logContextFailure() {
    Hal_Log_Error("[Corvane] [%s] - Failed to Initialise GL Context!\n", "GR_InitialiseRender");
}

// The window and the first context of the ladder that the driver gives.
bool initialiseGlContext(const char* name, int width, int height) {
    // SDL_WINDOWS_DPI_AWARENESS is left out: it is a Windows setting, and on Linux the drawable size already
    // tells the pixels of a scaled display.
    SDL_SetHint("SDL_ALLOW_TOPMOST", "0");
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 1);

    Uint32 flags = SDL_WINDOW_OPENGL;
    flags |= (width <= 0 || height <= 0) ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_RESIZABLE;
    gWindow.window = SDL_CreateWindow(name, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, std::max(width, 0),
                                      std::max(height, 0), flags);
    if (gWindow.window == nullptr) {
        Hal_Log_Error("[Corvane] [%s] - Failed to initialise SDL window!\n", "GR_InitialiseGLContext");
        return false;
    }

    for (const ContextVersion version : kContextVersions) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, version.major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, version.minor);
        gWindow.glContext = SDL_GL_CreateContext(gWindow.window);
        if (gWindow.glContext != nullptr) {
            return true;
        }
    }
    Hal_Log_Error("[Corvane] [%s] - Failed to initialise - OpenGL 3.x is not supported. Please update video "
                  "drivers.\n",
                  "GR_InitialiseGLContext");
    return false;
}

const char* glText(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text != nullptr ? text : "";
}

} // namespace

GR_WindowState& GR_Window() { return gWindow; }

bool GR_InitialiseRender(const char* name, int width, int height) {
    gWindow.createdWidth = width;
    gWindow.createdHeight = height;
    gWindow.drawableWidth = std::max(width, 1);
    gWindow.drawableHeight = std::max(height, 1);

    if (!initialiseGlContext(name, width, height)) {
        logContextFailure();
        // No window is left behind, so Hal_Shutdown makes no GL call without a context.
        GR_CloseWindow();
        return false;
    }

    // libepoxy resolves every entry point on first use from the current context; what can fail is a context
    // that is not desktop OpenGL of the version the renderer needs.
    if (!epoxy_is_desktop_gl() || epoxy_gl_version() < kMinimumGlVersion) {
        Hal_Log_Error("[Corvane] [%s] - Failed to Intialise GL extensions\n", "GR_InitialiseRender");
        GR_CloseWindow();
        return false;
    }

    Hal_Log("[Corvane] *Video adapter: %s by %s\n", glText(GL_RENDERER), glText(GL_VENDOR));
    Hal_Log("[Corvane] *OpenGL version: %s\n", glText(GL_VERSION));
    Hal_Log("[Corvane] *GLSL version: %s\n", glText(GL_SHADING_LANGUAGE_VERSION));

    gWindow.maxAnisotropy = 1.0f;
    if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic")) {
        GLfloat maximum = 1.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maximum);
        gWindow.maxAnisotropy = std::max(maximum, 1.0f);
    }
    Hal_Log("[Corvane] *Hardware anisotropy: %.0fx\n", static_cast<double>(gWindow.maxAnisotropy));

    GLint driverMaximum = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &driverMaximum);
    gWindow.driverMaxSamples = driverMaximum;
    const int requested = Hal_RenderSettings.msaaSamples;
    Hal_RenderSettings.msaaSamples = GR_ClampMsaaSamples(requested, driverMaximum);
    if (requested > 1 && requested != Hal_RenderSettings.msaaSamples) {
        Hal_Log_Warning("[Corvane] Requested %dx MSAA, using %dx (driver maximum: %d)\n", requested,
                        Hal_RenderSettings.msaaSamples, driverMaximum);
    }
    Hal_Log("[Corvane] *MSAA samples: %d\n", Hal_RenderSettings.msaaSamples);
    return true;
}

void GR_UpdateDrawableSize() {
    int width = gWindow.createdWidth;
    int height = gWindow.createdHeight;
    if (gWindow.window != nullptr) {
        SDL_GL_GetDrawableSize(gWindow.window, &width, &height);
    }
    gWindow.drawableWidth = std::max(width, 1);
    gWindow.drawableHeight = std::max(height, 1);
    if (gWindow.glContext != nullptr) {
        SDL_GL_SetSwapInterval(0);
    }
    gWindow.swapInterval = 0;
}

void GR_CloseWindow() {
    if (gWindow.glContext != nullptr) {
        SDL_GL_DeleteContext(gWindow.glContext);
        gWindow.glContext = nullptr;
    }
    if (gWindow.window != nullptr) {
        SDL_DestroyWindow(gWindow.window);
        gWindow.window = nullptr;
    }
    gWindow.swapInterval = kGR_SwapIntervalUnset;
}
