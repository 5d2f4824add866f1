#pragma once

#include <epoxy/gl.h>
#include <string>
#include <vector>

namespace cx::test {

// Records the draw calls and debug groups that pass through libepoxy's entry points while it lives, each draw
// with the depth state GL held when it was issued. libepoxy resolves an entry point at its first call and
// stores it over the pointer, so the tap resolves them first and then puts itself in their place.
class GlCallTap {
public:
    struct Draw {
        GLint first = 0;
        GLsizei count = 0;
        bool depthTest = false;
        bool depthWrite = false;
        friend bool operator==(const Draw&, const Draw&) = default;
    };

    GlCallTap() {
        glDrawArrays(GL_TRIANGLES, 0, 0);
        glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 1, -1, "resolve");
        glPopDebugGroup();
        draws.clear();
        pushed.clear();
        pops = 0;
        drawArrays_ = epoxy_glDrawArrays;
        push_ = epoxy_glPushDebugGroup;
        pop_ = epoxy_glPopDebugGroup;
        epoxy_glDrawArrays = tapDrawArrays;
        epoxy_glPushDebugGroup = tapPush;
        epoxy_glPopDebugGroup = tapPop;
    }
    ~GlCallTap() {
        epoxy_glDrawArrays = drawArrays_;
        epoxy_glPushDebugGroup = push_;
        epoxy_glPopDebugGroup = pop_;
    }
    GlCallTap(const GlCallTap&) = delete;
    GlCallTap& operator=(const GlCallTap&) = delete;

    static inline std::vector<Draw> draws;
    static inline std::vector<std::string> pushed; // the messages of the groups pushed
    static inline int pops = 0;

private:
    static void GLAPIENTRY tapDrawArrays(GLenum mode, GLint first, GLsizei count) {
        GLboolean mask = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        draws.push_back({first, count, glIsEnabled(GL_DEPTH_TEST) == GL_TRUE, mask == GL_TRUE});
        drawArrays_(mode, first, count);
    }
    static void GLAPIENTRY tapPush(GLenum source, GLuint id, GLsizei length, const GLchar* message) {
        pushed.emplace_back(message, static_cast<std::size_t>(length));
        push_(source, id, length, message);
    }
    static void GLAPIENTRY tapPop() {
        ++pops;
        pop_();
    }

    static inline decltype(epoxy_glDrawArrays) drawArrays_ = nullptr;
    static inline decltype(epoxy_glPushDebugGroup) push_ = nullptr;
    static inline decltype(epoxy_glPopDebugGroup) pop_ = nullptr;
};

} // namespace cx::test
