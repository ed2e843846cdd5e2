/*
 * Turns one engine error into the text and icon of a message box, through a single switch on the
 * error's code. Most texts are fixed or name the request's source or output path. A few also draw
 * on the error's own message, on its cause or on the outcome's frame count. Nothing is displayed
 * and no state is kept here, so the caller decides when a box appears, and an empty result tells
 * it to show none.
 */
#include "mix/mix_messages.h"

#include <cctype>
#include <cstdio>

#include "dialogs/messages.h"
#include "engine/mix_errors.h"
#include "platform/avi/avi_types.h"
#include "platform/ui/dialog_services.h"

namespace {

using namespace engine;

// The number the audio copy shows for the code its read failed with.
int ReadErrorNumber(platform::HRESULT code) {
  // Takes the cause of the error, not its code. A failed read and data that ends early share
  // number 3, and whatever has no number of its own becomes 4.
  if (code == avi::AVIERR_BUFFERTOOSMALL) return 1;
  if (code == avi::AVIERR_MEMORY) return 2;
  if (code == avi::AVIERR_FILEREAD || code == avi::AVIERR_CUTOFF) return 3;
  return 4;
}

// An error's own message as a box shows it: a sentence.
std::string AsSentence(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // the bytes of non-ASCII text give where char is signed. Only the first byte changes, and an
  // empty message stays empty.
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

std::optional<MixMessage> MessageFor(const platform::Error& error, const MixRequest& request,
                                     const MixOutcome& outcome) {
  const unsigned info = ui::MB_ICONINFORMATION;
  const std::string& source = request.sourcePath;
  const std::string& output = request.outputPath;
  switch (error.code()) {
    // The video.
    case MIX_E_SOURCE_OPEN: return MixMessage{FormatText("Unable to open %s", source), info};
    case MIX_E_NO_VIDEO: return MixMessage{FormatText("Cannot get AVI video stream for %s", source), info};
    case MIX_E_FORMAT_SIZE: return MixMessage{"Unable to determine stream size", info};
    case MIX_E_STREAM_INFO: return MixMessage{"Cannot get AVI Stream Info", info};
    case MIX_E_NO_DECODER: return MixMessage{"Cannot get decompression handle for input stream", info};
    case MIX_E_FRAME_BUFFER: return MixMessage{"Cannot allocate memory for AVI read frame buffer", info};
    case MIX_E_OUTPUT_CREATE:
      return MixMessage{FormatText("Unable to create %s", output) + "\nError is: " + error.message(), info};
    case MIX_E_OUTPUT_STREAM: return MixMessage{"Failed to create stream", info};
    case MIX_E_CANCELLED: return MixMessage{"AVISaveOptions failed", info};
    case MIX_E_COMPRESSOR: return MixMessage{"Couldn't create compressed stream", info};
    case MIX_E_INPUT_FORMAT: return MixMessage{"Failed to set stream format.\nError is: " + error.message(), info};
    case MIX_E_FRAME_WRITE: {
      // The one case that reads the outcome. framesWritten counts the frames already finished, so
      // the one that failed is the next: after 41 written frames the box names frame 42. A very
      // long path is cut to what fits the buffer, its NUL included.
      char text[640];
      std::snprintf(text, sizeof text, "Unable to write frame %ld to %s", outcome.framesWritten + 1, output.c_str());
      return MixMessage{text, info};
    }
    case MIX_E_OUTPUT_COMPLETE: return MixMessage{FormatText("Unable to write %s", output), info};
    // A frame that cannot be decoded, and a source that ends early because its data does.
    case MIX_W_FRAME_REPEATED: return MixMessage{"AVIStreamRead failed", info};
    case MIX_W_SOURCE_CUT:
      if (error.cause() != avi::AVIERR_CUTOFF) return std::nullopt;  // no frame failed: nothing to show
      return MixMessage{"AVIStreamRead failed", info};
    // The audio.
    case MIX_N_NO_AUDIO: return MixMessage{FormatText("Cannot get AVI audio stream for %s", source), info};
    case MIX_W_AUDIO_SOURCE: return MixMessage{FormatText("Unable to open %s", source), info};
    // Icon 0 leaves the box plain; the caller adds its button flags to whatever icon stands here.
    case MIX_W_AUDIO_INFO: return MixMessage{"no audio info", 0};
    case MIX_W_AUDIO_FORMAT: return MixMessage{"unable to set stream read format", 0};
    case MIX_W_AUDIO_FORMAT_MEMORY: return MixMessage{"unable to allocate memory for format", 0};
    case MIX_W_AUDIO_READ: {
      char text[64];
      // The number comes from the cause beneath the warning: AVIERR_MEMORY, for example, ends the
      // text with "error code=2". It is a single digit, so the text fits the buffer.
      std::snprintf(text, sizeof text, "AVIStreamRead failed, error code=%d", ReadErrorNumber(error.cause()));
      return MixMessage{text, ui::MB_ICONWARNING};
    }
    case MIX_W_AUDIO_BUFFER: return MixMessage{"unable to allocate audio read buffer", 0};
    case MIX_E_AUDIO_OUTPUT: return MixMessage{FormatText("Unable to open %s", output), info};
    case MIX_E_AUDIO_STREAM: return MixMessage{"Failed to create stream", info};
    case MIX_E_AUDIO_FORMAT_SET: return MixMessage{"Failed to set stream format.", info};
    case MIX_E_AUDIO_WRITE: return MixMessage{FormatText("Unable to write the audio to %s", output), info};
    // A code without a case still gets a box, so an error added to the engine is shown even before
    // it has a text here.
    default: return MixMessage{AsSentence(error.message()), info};
  }
}
