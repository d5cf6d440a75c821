// The GL buffer-object mode of CPixelBuffer on a real headless context (Mesa's software renderer).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "buffers/PixelBuffer.h"
#include "buffers/tests/AllocatorBalance.h"
#include "buffers/tests/TestBytes.h"
#include "testing/HeadlessGl.h"

namespace {

using buffers::tests::Pattern;
using PixelBufferGlTest = buffers::tests::AllocatorBalanceTest;

using GetIntegervFn = void (*)(GLenum, GLint*);
using IsBufferFn = GLboolean (*)(GLuint);

// Gives the buffer name bound at a binding point. The start value of -1 keeps a query that wrote
// nothing from passing for 0, which means that no buffer is bound.
GLint Binding(::vorel::testing::HeadlessGl& gl, GLenum binding) {
  GLint name = -1;
  gl.Proc<GetIntegervFn>("glGetIntegerv")(binding, &name);
  return name;
}

TEST_F(PixelBufferGlTest, GlBufferIsMadeBoundMappedWrittenAndFreed) {
  MAKE_HEADLESS_GL_OR_SKIP(gl);
  struct Case {
    uint32_t flags;
    GLenum target;
    GLenum binding;
  };
  // The last case sets all three flags: unpack wins over pack for the target, and a GL flag wins
  // over PBF_HEAP, while m_flags keeps the whole combination.
  const Case cases[] = {{PBF_GL_PACK, GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING},
                        {PBF_GL_UNPACK, GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING},
                        {PBF_GL_PACK | PBF_GL_UNPACK | PBF_HEAP, GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING}};
  const std::vector<uint8_t> pattern = Pattern(4096, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    CPixelBuffer buffer;
    ASSERT_EQ(buffer.Allocate(4096, c.flags), S_OK);
    EXPECT_TRUE(buffer.IsGL());
    EXPECT_EQ(buffer.m_flags, c.flags);
    EXPECT_EQ(buffer.m_target, c.target);
    EXPECT_EQ(buffer.m_data, nullptr) << "GL memory is reached only while mapped";
    EXPECT_EQ(Live(blockalloc::TAG_PIXEL_MEMORY).blocks, 0u);
    // Copied because Free sets m_glName to 0, and the name is needed afterwards to ask GL whether
    // the object is gone.
    const GLuint name = buffer.m_glName;
    ASSERT_NE(name, 0u);

    ASSERT_TRUE(buffer.Bind(true));
    EXPECT_EQ(Binding(gl, c.binding), static_cast<GLint>(name));
    ASSERT_TRUE(buffer.Map(GL_WRITE_ONLY));
    ASSERT_NE(buffer.m_data, nullptr);
    EXPECT_TRUE(buffer.Write(pattern.data(), 0));
    EXPECT_TRUE(buffer.Unmap());
    EXPECT_EQ(buffer.m_data, nullptr);
    // With the mapping gone there is no memory to write to, and Write reports that with false.
    EXPECT_FALSE(buffer.Write(pattern.data(), 0));

    // Read back through a second mapping, which shows that the bytes reached the GL object and not
    // just the first mapping.
    ASSERT_TRUE(buffer.Map(GL_READ_ONLY));
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(buffer.m_data), static_cast<uint8_t*>(buffer.m_data) + 4096),
              pattern);
    EXPECT_TRUE(buffer.Bind(true)) << "binding a mapped buffer unmaps it";
    EXPECT_EQ(buffer.m_data, nullptr);
    // GL refuses to map an object that is already mapped, so this success shows that Bind did more
    // than clear m_data.
    ASSERT_TRUE(buffer.Map(GL_READ_WRITE)) << "the GL object is really unmapped";

    EXPECT_TRUE(buffer.Bind(true));
    EXPECT_TRUE(buffer.Orphan(GL_STREAM_DRAW));
    ASSERT_TRUE(buffer.Bind(false));
    EXPECT_EQ(Binding(gl, c.binding), 0);

    EXPECT_TRUE(buffer.Free());
    EXPECT_FALSE(gl.Proc<IsBufferFn>("glIsBuffer")(name));
    EXPECT_EQ(buffer.m_glName, 0u);
    EXPECT_EQ(buffer.m_flags, 0u);
    // GL keeps an error pending until it is read, so this one check covers the calls made before
    // it in this case.
    EXPECT_EQ(platform::glGetError(), GL_NO_ERROR);
  }
}

TEST_F(PixelBufferGlTest, UnbindingAMappedGlBufferUnmapsIt) {
  MAKE_HEADLESS_GL_OR_SKIP(gl);
  CPixelBuffer buffer;
  ASSERT_EQ(buffer.Allocate(256, PBF_GL_UNPACK), S_OK);
  ASSERT_TRUE(buffer.Map(GL_WRITE_ONLY));
  ASSERT_TRUE(buffer.Bind(false));
  EXPECT_EQ(buffer.m_data, nullptr);
  EXPECT_EQ(Binding(gl, GL_PIXEL_UNPACK_BUFFER_BINDING), 0);
  // Bound again first, since mapping acts on the buffer bound to the target. The Map that follows
  // would fail if the unbind had only forgotten the pointer.
  ASSERT_TRUE(buffer.Bind(true));
  EXPECT_TRUE(buffer.Map(GL_WRITE_ONLY)) << "the object was left mapped by the unbind";
  EXPECT_TRUE(buffer.Free());
}

TEST_F(PixelBufferGlTest, FailedCreateGlDeletesItsNameAndUnbinds) {
  MAKE_HEADLESS_GL_OR_SKIP(gl);
  struct Case {
    const char* what;
    GLenum target;
    GLenum usage;
  };
  // Each case spoils one argument. The bad usage comes with a valid target, so the new object can
  // already be bound when the failure shows, and the binding check below proves that it was
  // unbound again.
  const Case cases[] = {{"bad target", 0x1234, GL_DYNAMIC_READ}, {"bad usage", GL_PIXEL_PACK_BUFFER, 0x1234}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPixelBuffer buffer;
    EXPECT_EQ(buffer.CreateGL(64, c.target, c.usage), HRESULT_FROM_GL(GL_INVALID_ENUM));
    EXPECT_EQ(buffer.m_glName, 0u);
    EXPECT_FALSE(buffer.IsGL());
    EXPECT_EQ(Binding(gl, GL_PIXEL_PACK_BUFFER_BINDING), 0);
    // The error is carried by the returned HRESULT, so it must not stay pending for a later caller
    // to mistake for its own.
    EXPECT_EQ(platform::glGetError(), GL_NO_ERROR) << "no error left behind";
  }
}

TEST_F(PixelBufferGlTest, CreateGlClearsErrorsLeftByEarlierCalls) {
  MAKE_HEADLESS_GL_OR_SKIP(gl);
  // 0x1234 is not a buffer target. CreateGL must not take this older error for a failure of its
  // own calls.
  platform::glewGetContext()->glBindBuffer(0x1234, 0);  // leaves GL_INVALID_ENUM pending
  CPixelBuffer buffer;
  EXPECT_EQ(buffer.CreateGL(64, GL_PIXEL_PACK_BUFFER, GL_DYNAMIC_READ), S_OK);
  EXPECT_NE(buffer.m_glName, 0u);
  EXPECT_EQ(Binding(gl, GL_PIXEL_PACK_BUFFER_BINDING), static_cast<GLint>(buffer.m_glName))
      << "the new object stays bound";
  platform::glewGetContext()->glDeleteBuffers(1, &buffer.m_glName);
  // The object was deleted by hand just above, so the buffer must not go on naming it.
  buffer.m_glName = 0;
}

// On a thread where the context is not current the buffer is not a GL buffer there: its mapping
// must be forgotten, never handed to the block allocator.
TEST_F(PixelBufferGlTest, FreeWithoutTheContextNeverReleasesTheMappingToTheAllocator) {
  MAKE_HEADLESS_GL_OR_SKIP(gl);
  CPixelBuffer buffer;
  // PBF_HEAP is set too, so the flags alone would allow the heap way of freeing. The allocator
  // would then look for its header in front of a mapped pointer that it never handed out.
  ASSERT_EQ(buffer.Allocate(128, PBF_GL_PACK | PBF_HEAP), S_OK);
  ASSERT_TRUE(buffer.Map(GL_READ_WRITE));
  const GLuint name = buffer.m_glName;
  bool freed = false;
  // A GL context is current per thread and the new thread has none. The join comes before freed is
  // read, so the capture by reference cannot race.
  std::thread([&] { freed = buffer.Free(); }).join();
  EXPECT_TRUE(freed);
  EXPECT_EQ(buffer.m_data, nullptr);
  EXPECT_EQ(Live(blockalloc::TAG_PIXEL_MEMORY).blocks, 0u);
  // Free could not delete the GL object without a context, so the test does it here, on the thread
  // where the context is current, using the name saved earlier.
  GLuint leftover = name;
  platform::glewGetContext()->glDeleteBuffers(1, &leftover);
}

}  // namespace
