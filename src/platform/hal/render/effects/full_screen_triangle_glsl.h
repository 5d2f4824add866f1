#pragma once

// The vertex stage of the full-screen effect passes: one triangle from the vertex index alone (no vertex
// buffer) that covers the whole viewport; the fragment stages work from gl_FragCoord.
inline constexpr char kGR_FullScreenTriangleGlsl[] = R"glsl(
#ifdef VERTEX
void main()
{
    vec2 corner = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
#endif
)glsl";
