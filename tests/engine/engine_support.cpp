/*
 * Builds the engine tests' inputs and watches their mixes. Clips and pictures are generated
 * through MakeClip, and LoadPicture turns a picture's path into a shared bitmap. A Recorder handed
 * to a mix keeps the latest counts and the notices, and can ask for a stop from inside a callback.
 */
#include "engine_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/imaging/bitmap.h"
#include "platform/imaging/imaging_startup.h"
#include "platform/imaging/wide_path.h"
#include "support/fixtures.h"

namespace enginetest {

std::string RawSource(int frames) {
  return testsupport::MakeClip(
      {{"testsrc2=size=64x48:rate=25"}, {"-frames:v", std::to_string(frames), "-c:v", "rawvideo", "-pix_fmt", "bgr24"}});
}

std::string MjpegPcmSource(int frames) {
  // The sine source has no end of its own and -frames:v limits just the video, so -t ends the
  // sound: 20 frames give 0.8 s.
  return testsupport::MakeClip({{"testsrc2=size=64x48:rate=25", "sine=frequency=330:sample_rate=22050"},
                                {"-frames:v", std::to_string(frames), "-c:v", "mjpeg", "-q:v", "3", "-t",
                                 std::to_string(frames / 25.0), "-c:a", "pcm_s16le"}});
}

std::string SoftPicture() {
  // Alpha is capped at 255: the last pixel (24,16) would reach 264 + 48 = 312.
  return testsupport::MakeClip(
      {{"color=c=0x3080E0:s=25x17,format=rgba"},
       {"-vf", "geq=r='40+X*8':g='230-Y*9':b='b(X,Y)':a='min(255,X*11+Y*3)'", "-frames:v", "1"},
       "png"});
}

std::shared_ptr<const imaging::Bitmap> LoadPicture(const std::string& path) {
  // Runs once per process; later calls reuse the result, a failed start included.
  static const bool started = [] {
    imaging::ImagingStartup::Instance().AddHolder();
    return imaging::ImagingStartup::Instance().Start() == imaging::Ok;
  }();
  EXPECT_TRUE(started);
  std::u16string wide;
  EXPECT_TRUE(imaging::NarrowPathToWide(path, &wide));
  std::unique_ptr<imaging::Bitmap> bitmap;
  EXPECT_TRUE(imaging::Bitmap::FromFile(wide.c_str(), &bitmap).ok()) << path;
  return bitmap;
}

void Recorder::OnFrame(long n, long) {
  frames = n;
  // Takes effect only if the request's running points to this same flag.
  if (n == stopAtFrame && running) *running = 0;
}

void Recorder::OnAudioChunk(long n) {
  chunks = n;
  if (n == stopAtChunk && running) *running = 0;
}

void Recorder::OnNotice(const platform::Error& notice, engine::NoticeKind kind) {
  std::lock_guard lock(mutex);
  notices.push_back({notice, kind});
}

std::vector<Recorder::Notice> Recorder::Notices() const {
  // The copy is made under the lock, so callers can walk it while notices still arrive.
  std::lock_guard lock(mutex);
  return notices;
}

}  // namespace enginetest
