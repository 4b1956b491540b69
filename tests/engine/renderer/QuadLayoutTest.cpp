#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <vector>

#include "engine/renderer/GLCalls.h"
#include "engine/renderer/QuadLayout.h"
#include "tests/engine/renderer/RenderTestSupport.h"

using namespace engine;

namespace {

constexpr GLsizeiptr kBytes = 256;

// The driver's unmap, after which the store is wiped and the unmap says so, as GL allows when
// the contents were lost while mapped.
GLboolean unmapLosingTheContents(GLenum target)
{
    static const auto real = reinterpret_cast<PFNGLUNMAPBUFFEROESPROC>(eglGetProcAddress("glUnmapBufferOES"));
    real(target);
    const std::vector<unsigned char> zeros(kBytes, 0);
    glBufferSubData(target, 0, kBytes, zeros.data());
    return GL_FALSE;
}

class QuadLayoutTest : public render_test::GLTest
{
};

TEST_F(QuadLayoutTest, ABufferWhoseUnmapLostTheContentsIsUploadedAgain)
{
    if (!gles::hasMapBufferFunctions())
        GTEST_SKIP() << "no buffer mapping in this GL";
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    std::vector<unsigned char> data(kBytes);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i + 1);

    gles::overrideUnmapBuffer(unmapLosingTheContents);
    gles::resetCallCounts();
    refillArrayBuffer(buffer, kBytes, data.data(), kBytes);
    gles::overrideUnmapBuffer(nullptr);
    EXPECT_EQ(gles::callCount(gles::Call::MapBuffer), 1u);
    EXPECT_EQ(gles::callCount(gles::Call::UnmapBuffer), 1u);
    EXPECT_EQ(gles::callCount(gles::Call::BufferSubData), 1u) << "the lost contents were not uploaded again";

    // An unmap that kept them needs no second upload.
    gles::resetCallCounts();
    refillArrayBuffer(buffer, kBytes, data.data(), kBytes);
    EXPECT_EQ(gles::callCount(gles::Call::MapBuffer), 1u);
    EXPECT_EQ(gles::callCount(gles::Call::BufferSubData), 0u);
    glDeleteBuffers(1, &buffer);
}

} // namespace
