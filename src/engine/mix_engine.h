// The mix engine: one mix of one source into one output, from values alone. It decodes every
// frame of the source's video stream (an AVI file's, or any container's FFmpeg reads), blends
// the picture over it where the placement says, compresses the frames into the output (an AVI
// at the source's rate, or MKV, MP4, MOV or WebM keeping the frames' times), and copies the
// source's audio unchanged. It holds no process-wide state: any number of mixes may run at
// once in one process, each on a thread of its caller's. The window and `kelvane-mix` are its
// two front ends; it knows neither of them, and shows nothing itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/codec/compressors.h"
#include "platform/error.h"
#include "platform/media/containers.h"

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
  // The compressor and its settings; empty: the observer is asked, before the output is touched.
  std::optional<codec::CompressOptions> compression;
  Placement placement;
  // The output's container: AVI (our writer, at a constant frame rate), or MKV, MP4, MOV, WebM.
  media::Container container = media::Container::Avi;
  // Which of the source's video streams is stamped (from 0), and which audio goes with it.
  int videoStream = 0;
  enum class Audio { First, All, None };
  Audio audio = Audio::First;
  // The mix goes on while this reads 1, and ends at the next frame or audio chunk once it does
  // not ("stopped"); null: to its end. The window's job flag, or a batch's.
  const std::atomic<std::uint8_t>* running = nullptr;
};

// Something the user should know that does not end the mix: a note (the source has no audio), or
// a warning (a frame repeated for one that cannot be decoded, the source cut off, the audio cut
// short). The Error's code says which (engine/mix_errors.h), its message says it in the user's
// words.
enum class NoticeKind { Note, Warning };

// What the mix tells its front end as it goes. Every call comes on the mix's own thread.
class MixObserver {
 public:
  virtual ~MixObserver() = default;
  virtual void OnFrame(long /*n*/, long /*total*/) {}    // before frame n (1-based) of total
  virtual void OnAudioChunk(long /*n*/) {}               // before audio chunk n (1-based)
  virtual void OnNotice(const platform::Error& /*notice*/, NoticeKind /*kind*/) {}
  // Asked only when the request has no compression; empty: the user cancelled.
  virtual std::optional<codec::CompressOptions> ChooseCompression() { return std::nullopt; }
  // Developer diagnostics: "R" before each frame is decoded, "W" before it is written.
  virtual void OnDiagnostic(const char* /*text*/) {}
};

enum class MixStatus { Done, Stopped, Failed };

struct MixOutcome {
  MixStatus status = MixStatus::Failed;
  // For Failed: what failed (its code one of engine/mix_errors.h's MIX_E_*) and why.
  std::optional<platform::Error> error;
  long framesWritten = 0;        // frames in the output, in order from the first; after a failed
                                 // write, the ones before the first frame lost
  long framesTotal = 0;          // frames the source has
  long audioChunks = 0;          // audio chunks copied
  long videoMs = 0, audioMs = 0;  // how long each part took
  // The frames began: from here on a failure leaves a partial output behind. Before it, a failed
  // mix has touched no existing file (the output may exist, new and empty).
  bool framesBegan = false;
  // The audio copy began (every frame was written): a stop from here on stopped the audio.
  bool audioBegan = false;
  // Into a constant frame rate (AVI) from a source whose frames come at their own times: the
  // frames written twice or more to fill a time, and those left out where two fell in one slot.
  long framesRepeated = 0, framesDropped = 0;
  // The output has the source's audio stream whole (unless stopped during the audio).
  bool audioCopied = false;
  // The source's audio could not be read to its end: the output holds what was copied before.
  bool audioCut = false;
  int warnings = 0;  // warnings told to the observer
};

// Runs the whole mix on the calling thread: Done when it ran to its end, Stopped when the
// request's flag ended it at a frame or audio chunk boundary (what was written stays a complete
// file), Failed when something went wrong (the outcome's error says what). The source is only
// read.
MixOutcome RunMix(const MixRequest& request, MixObserver& observer);

}  // namespace engine
