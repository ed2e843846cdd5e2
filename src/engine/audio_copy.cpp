#include "engine/audio_copy.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "engine/mix_errors.h"
#include "engine/source_audio.h"
#include "platform/avi/avi_file.h"

namespace engine {

namespace {

using platform::Error;

// The source's audio as the copy takes it: its header and format, read before the output is
// touched, so that an output never gets an audio stream it cannot describe.
struct SourceAudio {
  SourceAudioStream source;
  avi::StreamInfo header;
  std::unique_ptr<std::uint8_t[]> format;
  long formatSize = 0;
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

// Opens the source's audio and reads what the new stream needs. False, with the note or warning
// told, when there is none to copy.
bool OpenSourceAudio(MixRun& run, int n, SourceAudio* audio) {
  platform::Result<SourceAudioStream> opened = OpenSourceAudioStream(run, n);
  if (!opened) {
    run.Warn(opened.error().Within("the audio cannot be copied, the source does not open again").As(MIX_W_AUDIO_SOURCE));
    return false;
  }
  audio->source = std::move(*opened);
  avi::StreamHandle& stream = audio->source.stream;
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

// The samples of the source's n-th audio stream in the file as it was opened when the mix began
// (0 when unknown).
long LengthAtStart(const MixRun& run, int n) {
  avi::StreamHandle audio;
  if (!run.aviSourceFile || run.aviSourceFile->GetStream(&audio, avi::streamtypeAUDIO, n) != avi::AVIERR_OK || !audio)
    return 0;
  return audio->Length();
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

  avi::FileHandle output;
  if (avi::Status opened = avi::FileOpen(&output, run.request.outputPath, avi::OF_WRITE); !opened.ok()) {
    // The output keeps its video only: the user must not take it for a complete mix.
    run.Fail(opened.error().Within("cannot add the audio to the output").As(MIX_E_AUDIO_OUTPUT));
    return;
  }
  avi::StreamHandle added;
  if (avi::Status created = output.CreateStream(&added, audio.header); !created.ok() || !added) {
    run.Fail((created.ok() ? Error(avi::AVIERR_INTERNAL, "no stream") : created.error())
                 .Within("cannot add the audio stream to the output")
                 .As(MIX_E_AUDIO_STREAM));
    return;
  }
  const avi::Status formatSet = added->SetFormat(0, audio.format.get(), audio.formatSize);
  audio.format.reset();
  if (!formatSet.ok()) {
    run.Fail(formatSet.error().Within("the output does not take the audio's format").As(MIX_E_AUDIO_FORMAT_SET));
    return;
  }

  // The copy walks the stream from its own first sample, the position its format and its end
  // are counted from, so that a stream that does not start at 0 is copied whole and in place.
  avi::Stream& source = *audio.source.stream;
  const long start = source.Start();
  const long end = start + source.Length();
  bool written = true, whole = true;
  // Numbered on from the streams copied before this one: the progress never goes back.
  long chunk = run.outcome.audioChunks + 1;
  std::unique_ptr<std::uint8_t[]> buffer;
  long capacity = 0;
  auto cut = [&](const avi::Status& why) {
    // The window shows the code the read failed with; the message says where the audio ends.
    const long copied = run.outcome.audioChunks;
    run.Warn(why.error()
                 .Within("the audio is cut short after " + std::to_string(copied) + (copied == 1 ? " chunk" : " chunks"))
                 .As(MIX_W_AUDIO_READ));
    run.outcome.audioCut = true;
    whole = false;
  };
  for (long p = start; end > 0 && p < end;) {
    if (run.Stopping()) {
      run.Stopped();
      whole = false;
      break;
    }
    long bytes = 0, samples = 0;
    const avi::Status query = source.Read(p, avi::AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples);
    run.observer.OnAudioChunk(chunk++);
    if (!query.ok()) {
      cut(query);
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
        whole = false;
        break;
      }
      capacity = bytes;
    }
    // A chunk that cannot be read is not written: the copy ends with what it has.
    if (avi::Status read = source.Read(p, samples, buffer.get(), bytes, nullptr, nullptr); !read.ok()) {
      cut(read);
      break;
    }
    if (avi::Status put = added->Write(p, samples, buffer.get(), bytes, avi::AVIIF_KEYFRAME, nullptr, nullptr);
        !put.ok()) {
      run.Fail(put.error().With("while writing audio chunk " + std::to_string(chunk - 1)).As(MIX_E_AUDIO_WRITE));
      written = false;
      break;
    }
    ++run.outcome.audioChunks;
    p += samples;
  }

  // A file cut off since the mix began reads whole as far as it goes now: shorter than it was.
  if (whole && written && !run.Stopping() && end - start < LengthAtStart(run, n))
    cut(avi::Error(avi::AVIERR_CUTOFF, "the file is cut off").As(avi::AVIERR_FILEREAD));
  buffer.reset();
  added.Release();
  if (avi::Status completed = output.Release(); !completed.ok() && written) {
    run.Fail(completed.error().Within("cannot complete the output with its audio").As(MIX_E_AUDIO_WRITE));
    written = false;
  }
  // Every stream copied whole: the first sets it, the others can only take it back.
  run.outcome.audioCopied = (n == 0 || run.outcome.audioCopied) && written && whole;
}

}  // namespace engine
