#include "engine/audio_copy.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "engine/mix_errors.h"
#include "platform/avi/avi_file.h"

namespace engine {

namespace {

using platform::Error;

// The source's audio as the copy takes it: its header and format, read before the output is
// touched, so that an output never gets an audio stream it cannot describe.
struct SourceAudio {
  avi::StreamHandle stream;
  avi::StreamInfo header;
  std::unique_ptr<std::uint8_t[]> format;
  long formatSize = 0;
};

// The output reopened for adding a stream, and the stream added.
struct AddedAudio {
  avi::FileHandle file;
  avi::StreamHandle stream;
};

std::uint32_t LoadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// What a format that describes no sound says, for the note: its size, or its channels and rate.
std::string FormatFacts(const std::uint8_t* format, long size) {
  if (size < 14) return "a format of " + std::to_string(size) + (size == 1 ? " byte" : " bytes");
  const unsigned channels = format[2] | format[3] << 8;
  return std::to_string(channels) + (channels == 1 ? " channel at " : " channels at ") +
         std::to_string(LoadU32(format + 4)) + " Hz";
}

// The source's n-th audio stream and what the new stream needs. False, with the note or warning
// told, when there is none to copy.
bool OpenSourceAudio(MixRun& run, int n, SourceAudio* audio) {
  platform::Result<avi::StreamHandle> opened = run.source->AudioStream(n);
  if (!opened) {
    run.Warn(opened.error().Within("the audio cannot be copied, the source does not open again").As(MIX_W_AUDIO_SOURCE));
    return false;
  }
  audio->stream = std::move(*opened);
  avi::StreamHandle& stream = audio->stream;
  if (!stream) {
    if (n == 0) run.Note(Error(MIX_N_NO_AUDIO, "has no audio; the output has video only"));
    return false;
  }
  if (avi::Status info = stream->Info(&audio->header); !info.ok()) {
    run.Note(info.error().Within("has an audio stream whose header cannot be read; the output has video only").As(MIX_W_AUDIO_INFO));
    return false;
  }
  const long start = stream->Start();
  if (avi::Status size = stream->ReadFormat(start, nullptr, &audio->formatSize); !size.ok()) {
    run.Note(Error(MIX_W_AUDIO_FORMAT, "has an audio stream without a format; the output has video only"));
    return false;
  }
  audio->format.reset(new (std::nothrow) std::uint8_t[static_cast<size_t>(std::max(audio->formatSize, 1L))]);
  if (!audio->format) {
    run.Warn(Error(MIX_W_AUDIO_FORMAT_MEMORY, "not enough memory for the audio's format; the output has video only"));
    return false;
  }
  if (avi::Status read = stream->ReadFormat(start, audio->format.get(), &audio->formatSize); !read.ok()) {
    run.Note(read.error().Within("has an audio format that cannot be read; the output has video only").As(MIX_W_AUDIO_FORMAT));
    return false;
  }
  if (!AudioFormatDescribesSound(audio->format.get(), audio->formatSize)) {
    run.Note(Error(MIX_W_AUDIO_FORMAT, "has an audio stream whose format describes no sound (" +
                                           FormatFacts(audio->format.get(), audio->formatSize) +
                                           "); the output has video only"));
    return false;
  }
  return true;
}

// The completed output reopened for adding a stream, and the stream, with the audio's header and
// format. An Error filed under the step that failed: the output keeps its video only, and the
// user must not take it for a complete mix.
platform::Status AddAudioStream(const MixRun& run, SourceAudio* audio, AddedAudio* added) {
  TRY(avi::FileOpen(&added->file, run.request.outputPath, avi::OF_WRITE),
      .Within("cannot add the audio to the output").As(MIX_E_AUDIO_OUTPUT));
  TRY(added->file.CreateStream(&added->stream, audio->header),
      .Within("cannot add the audio stream to the output").As(MIX_E_AUDIO_STREAM));
  avi::Status formatSet = added->stream->SetFormat(0, audio->format.get(), audio->formatSize);
  audio->format.reset();
  TRY(formatSet, .Within("the output does not take the audio's format").As(MIX_E_AUDIO_FORMAT_SET));
  return platform::Ok();
}

// How the chunk loop ended.
struct Copied {
  bool written = true;  // every chunk read was written
  bool whole = true;    // to the stream's end
};

// The audio cut short where a read failed: told with the code the read failed with (the window
// shows it); the message says where the audio ends.
void TellCut(MixRun& run, Error why, Copied* copied) {
  // A file cut off while it was mixed ends there: said as such, not as the sample it ends at.
  if (why.cause() == avi::AVIERR_CUTOFF && run.source->CutOffSinceOpened())
    why = Error(avi::AVIERR_CUTOFF, "the file is cut off").As(avi::AVIERR_FILEREAD);
  const long chunks = run.outcome.audioChunks;
  run.Warn(why.Within("the audio is cut short after " + std::to_string(chunks) + (chunks == 1 ? " chunk" : " chunks"))
               .As(MIX_W_AUDIO_READ));
  run.outcome.audioCut = true;
  copied->whole = false;
}

// The chunks of the source's stream, from its own first sample (the position its format and its
// end are counted from, so that a stream that does not start at 0 is copied whole and in place),
// each read and written byte for byte, until its end, a stop, a read that fails or a write that
// fails.
Copied CopyChunks(MixRun& run, avi::Stream& source, avi::Stream& added) {
  Copied copied;
  const long start = source.Start();
  const long end = start + source.Length();
  // Numbered on from the streams copied before this one: the progress never goes back.
  long chunk = run.outcome.audioChunks + 1;
  std::unique_ptr<std::uint8_t[]> buffer;
  long capacity = 0;
  for (long p = start; end > 0 && p < end;) {
    if (run.Stopping()) {
      run.Stopped();
      copied.whole = false;
      break;
    }
    long bytes = 0, samples = 0;
    const avi::Status query = source.Read(p, avi::AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples);
    run.observer.OnAudioChunk(chunk++);
    if (!query.ok()) {
      TellCut(run, query.error(), &copied);
      break;
    }
    // A chunk of no samples would never move the copy on: it is the end of what can be read.
    if (samples <= 0) break;
    if (bytes > capacity) {
      buffer.reset(new (std::nothrow) std::uint8_t[static_cast<size_t>(bytes)]);
      if (!buffer) {
        run.Warn(Error(MIX_W_AUDIO_BUFFER, "not enough memory for audio chunk " + std::to_string(chunk - 1) + " (" +
                                               std::to_string(bytes) + " bytes); the audio ends before it"));
        run.outcome.audioCut = true;
        copied.whole = false;
        break;
      }
      capacity = bytes;
    }
    // A chunk that cannot be read is not written: the copy ends with what it has.
    if (avi::Status read = source.Read(p, samples, buffer.get(), bytes, nullptr, nullptr); !read.ok()) {
      TellCut(run, read.error(), &copied);
      break;
    }
    if (avi::Status put = added.Write(p, samples, buffer.get(), bytes, avi::AVIIF_KEYFRAME, nullptr, nullptr);
        !put.ok()) {
      run.Fail(put.error().With("while writing audio chunk " + std::to_string(chunk - 1)).As(MIX_E_AUDIO_WRITE));
      copied.written = false;
      break;
    }
    ++run.outcome.audioChunks;
    p += samples;
  }
  return copied;
}

}  // namespace

// WAVEFORMATEX: wFormatTag (2 bytes), nChannels (2), nSamplesPerSec (4), ...
bool AudioFormatDescribesSound(const std::uint8_t* format, long size) {
  if (format == nullptr || size < 14) return false;
  const unsigned channels = format[2] | format[3] << 8;
  const std::uint32_t rate = LoadU32(format + 4);
  return channels >= 1 && rate >= 1 && rate <= 0x7FFFFFFF;
}

void CopyAudio(MixRun& run, int n) {
  if (run.Stopping()) {  // stopped during the video
    run.Stopped();
    return;
  }
  SourceAudio audio;
  if (!OpenSourceAudio(run, n, &audio)) return;
  run.outcome.audioBegan = true;
  AddedAudio added;
  if (platform::Status made = AddAudioStream(run, &audio, &added); !made.ok()) {
    run.Fail(made.error());
    return;
  }
  Copied copied = CopyChunks(run, *audio.stream, *added.stream);
  added.stream.Release();
  if (avi::Status completed = added.file.Release(); !completed.ok() && copied.written) {
    run.Fail(completed.error().Within("cannot complete the output with its audio").As(MIX_E_AUDIO_WRITE));
    copied.written = false;
  }
  // Every stream copied whole: the first sets it, the others can only take it back.
  run.outcome.audioCopied = (n == 0 || run.outcome.audioCopied) && copied.written && copied.whole;
}

}  // namespace engine
