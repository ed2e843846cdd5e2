// Start and stop of the imaging services, and decoding and drawing on two threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "image_fixtures.h"
#include "platform/gdi/device_context.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/graphics.h"
#include "platform/imaging/imaging_startup.h"

namespace imaging {
namespace {

using platform::Status;

using imagetest::Decode;

// Holding and running are separate states: Start begins the services, and only the removal that
// brings the count to 0 ends them. The count here goes 1, 2, 1, 0 and then stays at 0.
TEST(ImagingStartup, StartsOnceAndStopsWhenTheLastHolderGoes) {
  ImagingStartup state;  // a fresh one, not the process's
  state.AddHolder();     // the overlay record, from program start
  EXPECT_FALSE(state.Running()) << "holding does not start the services; the first load does";
  ASSERT_EQ(state.Start(), Ok);
  const ImagingStartup::Token token = state.CurrentToken();
  EXPECT_NE(token, 0u);
  ASSERT_EQ(state.Start(), Ok);
  EXPECT_EQ(state.CurrentToken(), token) << "a second start keeps the running services";

  state.AddHolder();
  state.RemoveHolder();
  EXPECT_TRUE(state.Running()) << "one holder is left";
  state.RemoveHolder();
  EXPECT_FALSE(state.Running());
  EXPECT_EQ(state.CurrentToken(), 0u);
  state.RemoveHolder();  // one too many: nothing happens
  EXPECT_EQ(state.Holders(), 0);

  // The count is still 0, so this shows both that a stopped object can start again and that
  // starting needs no holder.
  ASSERT_EQ(state.Start(), Ok);
  EXPECT_NE(state.CurrentToken(), 0u);
}

// A hold is one holder of the process's services for its lifetime, moved or not; the last one
// to go stops them.
TEST(ImagingStartup, AHoldKeepsTheServicesRunningUntilItGoes) {
  ImagingStartup& state = ImagingStartup::Instance();
  const int before = state.Holders();
  {
    platform::Result<ImagingHold> hold = StartImaging();
    ASSERT_TRUE(hold.ok());
    EXPECT_TRUE(state.Running());
    EXPECT_EQ(state.Holders(), before + 1);
    const ImagingHold moved = std::move(*hold);
    EXPECT_EQ(state.Holders(), before + 1);
  }
  EXPECT_EQ(state.Holders(), before);
  EXPECT_EQ(state.Running(), before > 0);
  ASSERT_EQ(state.Start(), Ok);  // for the tests that follow
}

TEST(ImagingStartup, ConcurrentStartsShareOneToken) {
  ImagingStartup state;
  // Sized before the threads start, so the references they hold stay valid. Each thread writes its
  // own element, and the joins come before the reads.
  std::vector<ImagingStartup::Token> tokens(8);
  std::vector<std::thread> threads;
  for (auto& t : tokens) threads.emplace_back([&state, &t] {
    state.Start();
    t = state.CurrentToken();
  });
  for (auto& t : threads) t.join();
  for (auto t : tokens) EXPECT_EQ(t, tokens[0]);
  EXPECT_NE(tokens[0], 0u);
}

// Works on the process-wide instance because decoding depends on that one. The holder added here
// must be the only one, or removing it would not stop the services.
TEST(ImagingStartup, DecodingIsRefusedWhileStopped) {
  ImagingStartup& state = ImagingStartup::Instance();
  const std::string path = imagetest::Image(imagetest::Kind::RgbaPng);
  state.AddHolder();
  ASSERT_EQ(state.Start(), Ok);
  // Begins as an error so that Ok afterwards proves Decode wrote it.
  Status status = GenericError;
  EXPECT_TRUE(Decode(path, &status));
  EXPECT_EQ(status, Ok);
  state.RemoveHolder();  // the last holder: the services stop
  ASSERT_FALSE(state.Running());
  EXPECT_FALSE(Decode(path, &status));
  EXPECT_EQ(status, NotStarted);
  ASSERT_EQ(state.Start(), Ok);  // for the tests that follow
}

// The mix worker decodes the overlay and draws it frame after frame while the UI thread may
// load another picture: separate bitmaps on separate threads.
TEST(ImagingThreads, AWorkerDecodesAndDrawsWhileAnotherThreadLoads) {
  ASSERT_EQ(ImagingStartup::Instance().Start(), Ok);
  const std::string overlay = imagetest::RgbaPicture(80, 60);
  // Everything it draws with is local to the call, so two threads running it share no bitmap or
  // device context.
  auto drawOnce = [&](std::vector<std::uint8_t>* out) {
    std::unique_ptr<Bitmap> picture = Decode(overlay);
    if (!picture) return false;
    auto section = gdi::DibSection::Create(gdi::MakeHeader(64, 48, 24));
    // A fixed background makes the result repeatable: transparent columns leave it visible, and
    // the five draws blend the partly transparent ones over it again and again.
    std::memset(section->Bits(), 0x33, static_cast<size_t>(section->ImageSize()));
    auto dc = gdi::DeviceContext::CreateCompatible();
    dc->SelectObject(section.get());
    for (int frame = 0; frame < 5; ++frame) Graphics::FromHdc(dc.get())->DrawImage(picture.get(), 0, 0, 80, 60);
    out->assign(section->Bits(), section->Bits() + section->ImageSize());
    return true;
  };
  // Drawn before the worker exists, as the undisturbed result that each of its rounds must match
  // byte for byte.
  std::vector<std::uint8_t> reference;
  ASSERT_TRUE(drawOnce(&reference));

  // Failures are counted rather than asserted while the worker runs: a fatal assertion would
  // return from the test and destroy a thread not yet joined, which ends the program.
  std::atomic<int> workerFailures{0};
  std::thread worker([&] {
    std::vector<std::uint8_t> result;
    for (int i = 0; i < 100; ++i)
      if (!drawOnce(&result) || result != reference) ++workerFailures;
  });
  const std::pair<imagetest::Kind, PixelFormat> others[] = {
      {imagetest::Kind::Gif, PixelFormat8bppIndexed},
      {imagetest::Kind::RgbaTiff, PixelFormat32bppPARGB},
      {imagetest::Kind::Jpeg, PixelFormat24bppRGB},
      {imagetest::Kind::Rgba64Png, PixelFormat64bppARGB},
  };
  int uiFailures = 0;
  for (int i = 0; i < 100; ++i) {
    const auto& [kind, format] = others[i % 4];
    std::unique_ptr<Bitmap> b = Decode(imagetest::Image(kind));
    if (!b || b->GetPixelFormat() != format) ++uiFailures;
  }
  worker.join();
  EXPECT_EQ(workerFailures.load(), 0);
  EXPECT_EQ(uiFailures, 0);
}

}  // namespace
}  // namespace imaging
