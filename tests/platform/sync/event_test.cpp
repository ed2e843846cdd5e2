/*
 * Tests the event's timeout, wake-up and automatic reset, and the lock's nesting, with real
 * threads and real time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/sync/event.h"
#include "platform/sync/lock.h"

namespace threading {
namespace {

using namespace std::chrono_literals;

TEST(Event, TimesOutWhenNotSetAndResetsAfterOneWait) {
  Event e;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(e.Wait(50), WAIT_TIMEOUT);
  // The bound lies 5 ms under the requested 50, leaving room for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 45ms);
  e.Set();
  EXPECT_EQ(e.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(e.Wait(0), WAIT_TIMEOUT);  // automatic reset
}

TEST(Event, SetFromAnotherThreadWakesTheWaiterAtOnce) {
  for (int i = 0; i < 200; ++i) {
    Event e;
    // Set may run before or after Wait begins; the repeated rounds give both orders a chance, and
    // both must succeed.
    std::thread t([&] { e.Set(); });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(e.Wait(5000), WAIT_OBJECT_0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    t.join();
  }
}

TEST(Lock, TheHolderMayEnterAgainAndOthersWait) {
  Lock lock;
  lock.Enter();
  lock.Enter();
  std::atomic<bool> entered{false};
  std::thread other([&] {
    std::lock_guard guard(lock);
    entered = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(entered);
  lock.Leave();
  // One Leave has answered two Enters, so the lock must still be held.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(entered);
  lock.Leave();
  other.join();
  EXPECT_TRUE(entered);
}

}  // namespace
}  // namespace threading
