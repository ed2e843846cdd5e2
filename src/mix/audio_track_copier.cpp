#include "mix/audio_track_copier.h"

#include <cstdio>
#include <memory>
#include <new>

#include "dialogs/messages.h"
#include "mix/mix_job.h"
#include "mix/status_line.h"
#include "platform/avi/avi_file.h"
#include "platform/ui/dialog_services.h"
#include "preview/source_video.h"

namespace {

void Show(const std::string& text, unsigned type) { ShowMessage(text, type | ui::MB_OK); }

// The number a failed read is shown with.
int ReadErrorCode(avi::HRESULT result) {
  if (result == avi::AVIERR_BUFFERTOOSMALL) return 1;
  if (result == avi::AVIERR_MEMORY) return 2;
  if (result == avi::AVIERR_FILEREAD) return 3;
  return 4;
}

void ShowReadFailure(avi::HRESULT result) {
  char text[64];
  std::snprintf(text, sizeof text, "AVIStreamRead failed, error code=%d", ReadErrorCode(result));
  Show(text, ui::MB_ICONWARNING);
}

}  // namespace

bool CopyAudioTrack(const std::string& outputPath) {
  if (MixJob::running.load() == 0) return true;  // stopped during the video part

  const std::string sourcePath = SourceVideo::Instance().path.data();
  avi::FileHandle source;
  if (avi::FileOpen(&source, sourcePath, avi::OF_SHARE_DENY_WRITE) != avi::AVIERR_OK) {
    Show(FormatText("Unable to open %s", sourcePath), ui::MB_ICONINFORMATION);
    return true;
  }
  avi::StreamHandle audio;
  if (source.GetStream(&audio, avi::streamtypeAUDIO, 0) != avi::AVIERR_OK || !audio) {
    Show(FormatText("Cannot get AVI audio stream for %s", sourcePath), ui::MB_ICONINFORMATION);
    source.Release();
    return true;
  }
  const bool written = CopyAudioStream(audio, outputPath);
  audio.Release();
  source.Release();
  return written;
}

bool CopyAudioStream(const avi::StreamHandle& sourceAudio, const std::string& outputPath) {
  avi::FileHandle output;
  if (avi::FileOpen(&output, outputPath, avi::OF_WRITE) != avi::AVIERR_OK) {
    // The output keeps its video only: the user must not take it for a complete mix.
    Show(FormatText("Unable to open %s", outputPath), ui::MB_ICONINFORMATION);
    return false;
  }
  avi::StreamInfo header;
  if (sourceAudio->Info(&header) != avi::AVIERR_OK) {
    Show("no audio info", 0);
    output.Release();
    return true;
  }
  avi::StreamHandle added;
  if (output.CreateStream(&added, header) != avi::AVIERR_OK || !added) {
    Show("Failed to create stream", ui::MB_ICONINFORMATION);
    output.Release();
    return false;
  }

  const long start = sourceAudio->Start();
  const long end = start + sourceAudio->Length();

  long formatSize = 0;
  if (sourceAudio->ReadFormat(start, nullptr, &formatSize) != avi::AVIERR_OK) {
    Show("unable to set stream read format", 0);
    added.Release();
    output.Release();
    return true;
  }
  std::unique_ptr<std::uint8_t[]> format(new (std::nothrow) std::uint8_t[static_cast<size_t>(std::max(formatSize, 1L))]);
  if (!format) {
    Show("unable to allocate memory for format", 0);
    added.Release();
    output.Release();
    return true;
  }
  if (sourceAudio->ReadFormat(start, format.get(), &formatSize) != avi::AVIERR_OK) {
    Show("unable to set stream read format", 0);
    format.reset();
    added.Release();
    output.Release();
    return true;
  }
  const avi::HRESULT formatSet = added->SetFormat(0, format.get(), formatSize);
  format.reset();
  if (formatSet != avi::AVIERR_OK) {
    Show("Failed to set stream format.", ui::MB_ICONINFORMATION);
    added.Release();
    output.Release();
    return false;
  }

  // The copy walks the stream from its own first sample, the position its format and its end
  // are counted from, so that a stream that does not start at 0 is copied whole and in place.
  bool written = true;
  long chunk = 1;
  std::unique_ptr<std::uint8_t[]> buffer;
  long capacity = 0;
  for (long p = start; end > 0 && p < end;) {
    if (MixJob::running.load() != 1) break;

    long bytes = 0, samples = 0;
    const avi::HRESULT query = sourceAudio->Read(p, avi::AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples);
    char status[64];
    std::snprintf(status, sizeof status, "Audio chunk %ld", chunk++);
    ui::SetWindowText(StatusLine::control, status);
    if (query != avi::AVIERR_OK) {
      ShowReadFailure(query);
      break;
    }
    // A chunk of no samples would never move the copy on: it is the end of what can be read.
    if (samples <= 0) break;

    if (bytes > capacity) {
      buffer.reset(new (std::nothrow) std::uint8_t[static_cast<size_t>(bytes)]);
      if (!buffer) {
        Show("unable to allocate audio read buffer", 0);
        added.Release();
        output.Release();
        return true;
      }
      capacity = bytes;
    }
    // A chunk that cannot be read is not written: the copy ends with what it has.
    const avi::HRESULT read = sourceAudio->Read(p, samples, buffer.get(), bytes, nullptr, nullptr);
    if (read != avi::AVIERR_OK) {
      ShowReadFailure(read);
      break;
    }
    if (added->Write(p, samples, buffer.get(), bytes, avi::AVIIF_KEYFRAME, nullptr, nullptr) != avi::AVIERR_OK) {
      Show(FormatText("Unable to write the audio to %s", outputPath), ui::MB_ICONINFORMATION);
      written = false;
      break;
    }
    p += samples;
  }

  buffer.reset();
  added.Release();
  if (output.Release() != avi::AVIERR_OK && written) {
    Show(FormatText("Unable to write the audio to %s", outputPath), ui::MB_ICONINFORMATION);
    written = false;
  }
  return written;
}
