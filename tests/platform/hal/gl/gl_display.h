#pragma once

#include <string>

namespace cx::test {

// Makes sure SDL can give this process an OpenGL 3.3 core context, once per process, and says how:
// "offscreen" (SDL's offscreen video driver, EGL on Mesa's llvmpipe, no display needed) or "xvfb" (a private
// Xvfb server started for this process and stopped when it ends, used only when the offscreen driver cannot
// give such a context). Returns an empty string, with the reason in why, when neither works.
//
// The choice is handed to child processes through the environment, so a death test's child uses its parent's
// display. CX_GL_TEST_DISPLAY=xvfb skips the offscreen driver, to try the fallback by hand.
std::string ensureGlDisplay(std::string& why);

} // namespace cx::test
