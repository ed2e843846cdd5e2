#include "platform/error.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using platform::Error;
using platform::Result;
using platform::Status;

constexpr platform::HRESULT kOpen = platform::MakeResult(0x80040001);
constexpr platform::HRESULT kStep = platform::MakeResult(0x80040002);

Result<std::unique_ptr<int>> Made(bool ok) {
  if (!ok) return Error(kOpen, "no such file");
  return std::make_unique<int>(7);
}
Status Checked(bool ok) { return ok ? platform::Ok() : Status(Error(kOpen, "refused")); }

// The value comes through; a failure leaves at once, with whatever the caller adds.
Result<int> Twice(bool ok, bool* reachedEnd) {
  std::unique_ptr<int> n = TRY(Made(ok));
  *reachedEnd = true;
  return *n * 2;
}
Result<int> TwiceFiled(bool ok) {
  std::unique_ptr<int> n = TRY(Made(ok), .Within("cannot open the source").As(kStep));
  return *n * 2;
}
Status Both(bool first, bool second, int* steps) {
  TRY(Checked(first));
  ++*steps;
  TRY(Checked(second), .With("(the second)"));
  ++*steps;
  return platform::Ok();
}

TEST(TryTest, PassesValuesOnAndReturnsFailuresWithTheCallersContext) {
  bool reached = false;
  Result<int> good = Twice(true, &reached);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 14);
  EXPECT_TRUE(reached);

  reached = false;
  Result<int> bad = Twice(false, &reached);
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(reached);
  EXPECT_EQ(bad.error(), Error(kOpen, "no such file"));

  Result<int> filed = TwiceFiled(false);
  ASSERT_FALSE(filed.ok());
  EXPECT_EQ(filed.error().code(), kStep);
  EXPECT_EQ(filed.error().cause(), kOpen);
  EXPECT_EQ(filed.error().message(), "cannot open the source: no such file");

  struct Case {
    bool first, second;
    int steps;
    const char* message;  // null: success
  } cases[] = {{true, true, 2, nullptr}, {false, true, 0, "refused"}, {true, false, 1, "refused (the second)"}};
  for (const Case& c : cases) {
    int steps = 0;
    const Status s = Both(c.first, c.second, &steps);
    EXPECT_EQ(steps, c.steps);
    if (c.message) {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().message(), c.message);
    } else {
      EXPECT_TRUE(s.ok());
    }
  }
}

}  // namespace
