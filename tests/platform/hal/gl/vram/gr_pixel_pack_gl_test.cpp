/*
 * Drives a pixel pack set through its whole life on a real GL context: set-up, six downloads of a
 * texture whose grey value rises each time, a refused second set-up, shutdown and set-up again.
 * The set carries the state from call to call, so the order of the steps matters.
 */
#include "platform/hal/render/vram/gr_pixel_pack.h"

#include "platform/hal/gl/hal_gl_fixture.h"

#include <gtest/gtest.h>
#include <epoxy/gl.h>
#include <string>
#include <vector>

namespace {

using GrPixelPackGl = cx::test::HalGlTest;

constexpr std::size_t kBytes = 1024 * 512 * 4;

// Leaves the texture bound, which matters because the download that follows is handed only the
// set, not a texture name.
void fillTexture(GLuint texture, std::uint8_t value) {
    const std::vector<std::uint8_t> pixels(kBytes, value);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1024, 512, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
}

TEST_F(GrPixelPackGl, ADownloadDeliversThePixelsOfTheDownloadTwoEarlier) {
    ASSERT_TRUE(initialise());
    GR_PixelPackSet set;
    ASSERT_EQ(PBO_Init(set), 0);
    EXPECT_EQ(set.bufferCount, 2);
    EXPECT_EQ(set.bufferSize, kBytes);
    EXPECT_EQ(set.copy.size(), kBytes);

    GLuint texture = 0;
    glGenTextures(1, &texture);
    // The first two downloads leave the copy as it was; from the third on it holds the pixels of two earlier.
    const std::uint8_t expected[] = {0, 0, 10, 20, 30, 40};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // Pass 2 uploads 30 and expects 10, the value uploaded in pass 0.
        fillTexture(texture, static_cast<std::uint8_t>(10 * (i + 1)));
        PBO_Download(set);
        ASSERT_EQ(set.copy.front(), expected[i]) << i;
        ASSERT_EQ(set.copy.back(), expected[i]) << i;
    }
    EXPECT_EQ(set.reads, 3); // stops once past the two buffers
    GLint bound = -1;
    // A pack buffer left bound would make later glReadPixels calls take their pointer as an offset
    // into it.
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // A second initialisation is refused with one line that ends where it should.
    const std::array<unsigned, 2> buffers = set.buffers;
    EXPECT_EQ(PBO_Init(set), -1);
    EXPECT_EQ(set.buffers, buffers);
    // The marker directly after the message shows that it ends in exactly one newline.
    Hal_Log("[Corvane] next\n");
    const std::string log = logText();
    const std::string line = "[Corvane] [PBO_Init] - Already initialized. Not necessary to initialize again; or "
                             "shutdown first.\n[Corvane] next\n";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // First and last match coincide only if the message was logged once.
    EXPECT_EQ(log.find("Already initialized"), log.rfind("Already initialized"));

    PBO_Shutdown(set);
    EXPECT_FALSE(glIsBuffer(buffers[0]));
    EXPECT_EQ(PBO_Init(set), 0);
    PBO_Shutdown(set);
    glDeleteTextures(1, &texture);
}

} // namespace
