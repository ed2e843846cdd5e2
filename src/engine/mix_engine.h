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

// The one filter pictures are scaled with: swscale's Lanczos (ffmpeg's `scale=W:-1:flags=lanczos`
// on BGRA gives the same pixels). The height is the width's share of the picture's height,
// rounded to the nearest pixel.
inline constexpr const char* kScaleFilter = "lanczos";

// Icons of notices, as the window's message boxes number them.
inline constexpr unsigned kNoticeNoIcon = 0x00;
inline constexpr unsigned kNoticeWarning = 0x30;
inline constexpr unsigned kNoticeInformation = 0x40;

struct MixRequest {
  std::string sourcePath;
  std::string outputPath;
  // The output must be a new file: nothing is deleted first, and a path that exists (a link
  // included) is refused. For names chosen in a shared folder, such as a batch's temporary files.
  bool outputMustBeNew = false;
  // The picture, decoded by the caller (imaging::Bitmap::FromFile); null: frames as they are.
  // Read only; shared by any number of mixes at once. It must own its pixels (FromFile, or
  // FromScan0 without memory of the caller's): each mix reads it once, into a copy of its own.
  std::shared_ptr<const imaging::Bitmap> picture;
  // The file the picture was decoded from, if the caller has one: held for reading while the mix
  // runs, as the source is, so that neither can become the output under any of its names.
  std::string picturePath;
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
  // A notice in the window's words, with the icon the window shows it with (kNotice*, the same
  // numbers as ui::MB_ICON*); the mix goes on or ends as its outcome says.
  virtual void OnNotice(const std::string& /*text*/, unsigned /*icon*/) {}
  // Asked only when the request has no compression; empty: the user cancelled.
  virtual std::optional<codec::CompressOptions> ChooseCompression() { return std::nullopt; }
  // Polled with the request's stop flag, for a front end whose stop request lives elsewhere.
  virtual bool StopRequested() { return false; }
  // Developer diagnostics: "R" before each frame is decoded, "W" before it is written.
  virtual void OnDiagnostic(const char* /*text*/) {}
};

enum class MixStatus { Done, Stopped, Failed };

struct MixOutcome {
  MixStatus status = MixStatus::Failed;
  std::string reason;            // for Failed: the first failure, in the words of its notice
  long framesWritten = 0;        // frames in the output, in order from the first; after a failed
                                 // write, the ones before the first frame lost
  long framesTotal = 0;
  long audioChunks = 0;           // audio chunks copied
  long videoMs = 0, audioMs = 0;  // how long each part took
  // The output has the source's audio stream (whole unless stopped). A source without audio, or
  // whose audio cannot be read, gives a notice and a mix that is still Done, without it.
  bool audioCopied = false;
  // The source's audio could not be read to its end (a failed read, no memory for a chunk): the
  // output holds what was copied before, and the window says so in a box; a batch must not take
  // the file for a complete mix.
  bool audioCut = false;
  // The frames began: from here on a failure leaves a partial output behind. Before it, a failed
  // mix has written no frame (the output may exist, empty, or be gone).
  bool framesBegan = false;
};

// Runs the whole mix on the calling thread: Done when it ran to its end, Stopped when a stop
// request ended it at a frame or audio chunk boundary (what was written stays a complete file),
// Failed when something went wrong (told to the observer first). The source is only read.
MixOutcome RunMix(const MixRequest& request, MixObserver& observer);

}  // namespace engine
