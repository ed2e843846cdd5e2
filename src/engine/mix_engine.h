// The mix engine: one mix of one source into one output, from values alone. It decodes every
// sample of the source's first video stream, blends the picture over it where the placement
// says, compresses the frames into a new AVI at the source's rate, then copies the source's
// first audio stream unchanged. It holds no process-wide state: any number of mixes may run at
// once in one process, each on a thread of its caller's. The window and `kelvane-mix` are its
// two front ends; it knows neither of them, and shows nothing itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/codec/compressors.h"

namespace imaging {
class Bitmap;
}

namespace engine {

// Where the picture goes. Offsets count from the named corner (or from the centre) towards the
// inside of the frame; a picture partly or wholly outside the frame is clipped.
enum class Anchor { TopLeft, TopRight, BottomLeft, BottomRight, Center };

struct Placement {
  Anchor anchor = Anchor::TopLeft;
  int marginX = 0;
  int marginY = 0;
  int opacityPercent = 100;  // multiplies the picture's own alpha; 0..100
  int pictureWidth = 0;      // > 0: the picture is scaled to this width once, aspect kept
  int pictureWidthPercent = 0;  // > 0: ... or to this share of the frame's width
};

struct MixRequest {
  std::string sourcePath;
  std::string outputPath;
  // The picture, decoded by the caller (imaging::Bitmap::FromFile); null: frames as they are.
  // Read only; shared by any number of mixes at once.
  std::shared_ptr<const imaging::Bitmap> picture;
  // The compressor and its settings; empty: the observer is asked at the point the window asks
  // its compression dialog (after the output file is created).
  std::optional<codec::CompressOptions> compression;
  Placement placement;
  // Polled before every frame and every audio chunk; true ends the mix there ("stopped").
  const std::atomic<bool>* stopRequested = nullptr;
};

// What the mix tells its front end as it goes. Every call comes on the mix's own thread.
class MixObserver {
 public:
  virtual ~MixObserver() = default;
  virtual void OnFrame(long /*n*/, long /*total*/) {}    // before frame n (1-based) of total
  virtual void OnAudioChunk(long /*n*/) {}               // before audio chunk n (1-based)
  // A notice in the window's words, with the icon the window shows it with (ui::MB_* bits);
  // the mix goes on or ends as its outcome says.
  virtual void OnNotice(const std::string& /*text*/, unsigned /*icon*/) {}
  // Asked only when the request has no compression; empty: the user cancelled.
  virtual std::optional<codec::CompressOptions> ChooseCompression() { return std::nullopt; }
};

enum class MixStatus { Done, Stopped, Failed };

struct MixOutcome {
  MixStatus status = MixStatus::Failed;
  std::string reason;            // for Failed: one line, in the words of the notice shown
  long framesWritten = 0;
  long framesTotal = 0;
  long audioChunks = 0;
  long videoMs = 0, audioMs = 0;  // how long each part took
  bool audioCopied = false;       // the output has the source's audio stream
};

MixOutcome RunMix(const MixRequest& request, MixObserver& observer);

}  // namespace engine
