// What the platform layer tells of the machine.
#include "system/platform.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#endif

namespace {

#ifdef __linux__
TEST(UsableCores, FollowTheAffinityMask) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(usable_cores(), static_cast<unsigned>(CPU_COUNT(&all)));
  cpu_set_t some;
  CPU_ZERO(&some);
  int allowed = 0;
  // The mask grows to one core and then, where allowed, to two, so a count remembered from the
  // first call would fail.
  for (int cpu = 0; cpu < CPU_SETSIZE && allowed < 2; ++cpu) {
    if (!CPU_ISSET(cpu, &all)) continue;
    CPU_SET(cpu, &some);
    ++allowed;
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(usable_cores(), static_cast<unsigned>(allowed));
  }
  // Without this the thread would keep the narrow mask for later tests.
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}
#endif

}  // namespace
