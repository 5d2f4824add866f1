#pragma once

// The one compiler of the renderer's GL programs. Each program is written as a single GLSL source that serves
// both stages: a prelude makes it compile as GLSL 1.40 and "#define VERTEX" or "#define FRAGMENT" tells it
// which half it is. The fragment stage also sees "#define BILINEAR_FILTER" (bilinear or anisotropic filtering
// on) and
// "#define TRILINEAR_FILTER" (trilinear filtering on), as the settings stand when the program is compiled.
//
// Primitive programs (the ones that draw PlayStation primitives from the vertex batch) bring only their
// fragment stage; their vertex stage is the shared one, and both stages see the shared varyings.
//
// Every attribute of the vertex batch is bound to its location before linking, in every program:
// a_position 0, a_page_clut 1, a_zw 2, a_texcoord 3, a_color 4, a_extra 5, a_texbounds 6, a_precise_uv 7.
//
// Failures are logged at error level and the program is handed back anyway: callers that need to know ask
// GR_Shader_IsLinked. Main thread only, with the GL context current.

// Compiles and links source; with primitive set, source is the fragment stage of a primitive program. Returns
// the program name even when a stage failed to compile or the program to link, after logging
// "Failed to compile Vertex Shader!", "Failed to compile Fragment Shader!" or "Failed to link Shader!".
unsigned GR_Shader_Compile(const char* source, bool primitive);

// True when the shader compiled; otherwise logs the driver's info log (when it says more than 8 characters)
// and returns false.
bool GR_Shader_CheckShaderStatus(unsigned shader);

// True when the program linked; otherwise logs the driver's info log (when it says more than 8 characters)
// and returns false.
bool GR_Shader_CheckProgramStatus(unsigned program);

// True when the program linked; logs nothing.
bool GR_Shader_IsLinked(unsigned program);
