// Calls the library from a C translation unit.
#include "RingTestSupport.h"

extern "C" int vexilo_audio_ring_c_call(const char* path);

namespace vexilo::audio_ring::testing {
namespace {

using CInterfaceTest = RingTest;

TEST_F(CInterfaceTest, CallableFromC) {
    EXPECT_EQ(vexilo_audio_ring_c_call(ringPath().c_str()), 0);
}

}  // namespace
}  // namespace vexilo::audio_ring::testing
