/*
 * Checks the OpenGL entry points that depend on the calling thread's current context, and the
 * search for a name in an extension list. The list and no-context tests need no OpenGL; the others
 * make a headless context first and are skipped where there is none. They drive a pixel buffer
 * object through the function table, read errors back through glGetError, and check that the table
 * is seen only while and where a context is current.
 */
#include "platform/GlContext.h"

#include <gtest/gtest.h>

#include <thread>

#include "testing/HeadlessGl.h"

namespace {

using GetIntegervFn = void (*)(GLenum, GLint*);

// Only a whole entry of the list counts: a longer name that starts or ends with it does not.
TEST(GlContextTest, ExtensionListMatchesWholeNamesOnly) {
  constexpr const char* kName = "GL_ARB_pixel_buffer_object";
  const struct {
    const char* list;
    bool found;
  } cases[] = {
      {nullptr, false},
      {"", false},
      {"GL_ARB_pixel_buffer_object", true},
      {"GL_EXT_a GL_ARB_pixel_buffer_object GL_EXT_b", true},
      {"GL_EXT_a GL_ARB_pixel_buffer_object", true},
      {"GL_ARB_pixel_buffer_object_ext GL_EXT_a", false},
      {"XGL_ARB_pixel_buffer_object", false},
      {"GL_ARB_pixel_buffer_objectX GL_ARB_pixel_buffer_object", true},
      {"GL_ARB_pixel_buffer", false},
  };
  // In the row that lists the name with an X added before the exact name, the search must go on
  // after the first, partial hit.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list ? c.list : "(null)");
    EXPECT_EQ(platform::HasGlExtension(c.list, kName), c.found);
  }
}

TEST(GlContextTest, NoCurrentContextGivesNoTable) {
  EXPECT_EQ(platform::glewGetContext(), nullptr);
  // Without a context the call must still be harmless and report no error.
  EXPECT_EQ(platform::glGetError(), GL_NO_ERROR);
}

TEST(GlContextTest, CurrentContextGivesBufferObjectTable) {
  MAKE_HEADLESS_GL_OR_SKIP(gl);
  const platform::GlContextTable* table = platform::glewGetContext();
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->pixelBufferObject);
  ASSERT_NE(table->glGenBuffers, nullptr);
  ASSERT_NE(table->glBindBuffer, nullptr);
  ASSERT_NE(table->glBufferData, nullptr);
  ASSERT_NE(table->glDeleteBuffers, nullptr);
  ASSERT_NE(table->glMapBuffer, nullptr);
  ASSERT_NE(table->glUnmapBuffer, nullptr);

  // The entry points reach the context: a buffer object is made, bound, filled and mapped.
  GLuint name = 0;
  table->glGenBuffers(1, &name);
  ASSERT_NE(name, 0u);
  table->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, name);
  GLint bound = 0;
  // Asks the context directly, not through the table, so the binding is confirmed by a separate
  // path.
  gl.Proc<GetIntegervFn>("glGetIntegerv")(GL_PIXEL_UNPACK_BUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), name);
  // Gives the buffer its 64 bytes of storage, which it needs before it can be mapped. With null
  // data the contents are undefined, which is enough here.
  table->glBufferData(GL_PIXEL_UNPACK_BUFFER, 64, nullptr, GL_STREAM_DRAW);
  EXPECT_EQ(platform::glGetError(), GL_NO_ERROR);
  EXPECT_NE(table->glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY), nullptr);
  EXPECT_EQ(table->glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER), 1);
  table->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  table->glDeleteBuffers(1, &name);
  EXPECT_EQ(platform::glGetError(), GL_NO_ERROR);
}

TEST(GlContextTest, GlGetErrorReportsAndClearsTheContextsError) {
  MAKE_HEADLESS_GL_OR_SKIP(gl);
  platform::glewGetContext()->glBindBuffer(0x1234, 0);  // not a buffer target
  EXPECT_EQ(platform::glGetError(), GL_INVALID_ENUM);
  EXPECT_EQ(platform::glGetError(), GL_NO_ERROR);
}

TEST(GlContextTest, TableBelongsToTheThreadWithTheCurrentContext) {
  MAKE_HEADLESS_GL_OR_SKIP(gl);
  ASSERT_NE(platform::glewGetContext(), nullptr);
  // Starts as a non-null marker that is never dereferenced, so a null afterwards proves that the
  // thread ran and got null. The join makes its write visible before the check.
  const platform::GlContextTable* other = reinterpret_cast<const platform::GlContextTable*>(1);
  std::thread([&] { other = platform::glewGetContext(); }).join();
  EXPECT_EQ(other, nullptr);
  gl.Destroy();
  EXPECT_EQ(platform::glewGetContext(), nullptr);
}

}  // namespace
