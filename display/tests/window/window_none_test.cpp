// Built without SDL2 there is no desktop window to test (display/CMakeLists.txt
// builds this file instead of window_sdl_test.cpp): the skip says so.
#include <gtest/gtest.h>

namespace {

TEST(WindowTest, NeedsSdl) {
  GTEST_SKIP() << "built without SDL2";
}

}  // namespace
