#pragma once

#include "platform/hal/render/effects/gr_skybox_view.h"

// The mission skybox pass: a mission's equirectangular 2:1 panorama drawn by one depth-free full-screen
// triangle into the frame's draw target, behind the world drawn afterwards. No camera translation reaches it,
// so the sky behaves as an infinitely distant dome. When the program is unavailable the retail clear colour
// shows instead. Main thread only, with the GL context current.

struct GR_SkyboxUniforms {
    int viewport = -1;
    int rayScale = -1;
    int right = -1;
    int down = -1;
    int forward = -1;
    int tintExposure = -1;
    int horizon = -1;
    int horizonShape = -1;
};

struct GR_SkyboxState {
    unsigned program = 0;
    GR_SkyboxUniforms uniforms;
    unsigned vertexArray = 0; // empty: the triangle's corners come from the vertex index
    // The program linked and the vertex array exists; the sky loader reads it.
    bool enabled = false;
};

GR_SkyboxState& GR_Skybox();

// Builds the program from GR_SkyboxSource() and its vertex array and logs whether the pass is enabled; a
// program that does not link is deleted and the pass stays off.
void GR_CreateSkybox();

// Deletes the program and the vertex array and clears the enabled flag.
void GR_FreeSkybox();

// The source the program is built from; it starts as the built-in one. A test may put another in (and the
// built-in one back) to see how start-up handles a program that does not build.
const char*& GR_SkyboxSource();
const char* GR_BuiltInSkyboxSource();

// Draws the sky texture for the view into the presentation rectangle of the frame's draw target. Does nothing
// unless the pass is enabled, the texture is not 0, params is given and describes a drawable view. Every GL
// state it changes is put back.
void GR_DrawMissionSkybox(unsigned skyTexture, const GR_MissionSkyboxParams* params);
