/*
 * Checks how a failure travels from the function that finds it to the caller that reads it. Made
 * and Checked succeed or fail on demand; Twice, TwiceFiled and Both send them through TRY, which
 * yields the value or returns from the enclosing function with whatever context was added. The
 * tests then read the code, cause and message that come out. The CodeTest cases need no TRY: they
 * turn codes into Status values and compare the modules' codes with each other.
 */
#include "platform/error.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "cli/cli_codes.h"
#include "engine/mix_errors.h"
#include "platform/avi/avi_types.h"
#include "platform/codec/codec_results.h"
#include "platform/media/media_errors.h"
#include "platform/imaging/imaging_status.h"

namespace {

using platform::Error;
using platform::Result;
using platform::Status;

// Two different values, so that TwiceFiled's result shows which one ended up as the code and which
// as the cause.
constexpr platform::HRESULT kOpen = platform::MakeResult(0x80040001);
constexpr platform::HRESULT kStep = platform::MakeResult(0x80040002);

// A unique_ptr cannot be copied, so Twice and TwiceFiled compile only while TRY moves the value
// out of the Result.
Result<std::unique_ptr<int>> Made(bool ok) {
  if (!ok) return Error(kOpen, "no such file");
  return std::make_unique<int>(7);
}
Status Checked(bool ok) { return ok ? platform::Ok() : Status(Error(kOpen, "refused")); }

// The value comes through; a failure leaves at once, with whatever the caller adds.
Result<int> Twice(bool ok, bool* reachedEnd) {
  // On failure this line returns from Twice, so *reachedEnd keeps what the caller put there.
  std::unique_ptr<int> n = TRY(Made(ok));
  *reachedEnd = true;
  return *n * 2;
}
Result<int> TwiceFiled(bool ok) {
  // Within puts its text and a colon before the message; As makes kStep the code while kOpen stays
  // readable as the cause.
  std::unique_ptr<int> n = TRY(Made(ok), .Within("cannot open the source").As(kStep));
  return *n * 2;
}
// *steps counts the checks that passed: 0 when the first fails, 1 when the second does, 2 on
// success.
Status Both(bool first, bool second, int* steps) {
  TRY(Checked(first));
  ++*steps;
  // With appends its text after a space, so "refused" becomes "refused (the second)"; a failure of
  // the first check stays plain.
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

  // The call above set this to true; without the reset, the check below could not tell whether the
  // failing call got past TRY.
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

// A code alone is a failure with its own text, and a Status still reads as its code.
TEST(CodeTest, AStatusOfACodeAloneCarriesItsText) {
  const Status bad = avi::AVIERR_BADPARAM;
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), Error(avi::AVIERR_BADPARAM, "an invalid parameter was passed"));
  EXPECT_TRUE(bad == avi::AVIERR_BADPARAM);
  EXPECT_FALSE(bad == avi::AVIERR_OK);
  EXPECT_TRUE(Status(avi::AVIERR_OK) == avi::AVIERR_OK);
  EXPECT_TRUE(Status(platform::S_OK).ok());

  Status reused = codec::CODEC_E_NOFORMAT;
  // Assigning a success code has to clear the failure held before, and the next assignment has to
  // bring its own text, not that of CODEC_E_NOFORMAT.
  reused = avi::AVIERR_OK;
  EXPECT_TRUE(reused.ok());
  reused = platform::E_OUTOFMEMORY;
  EXPECT_EQ(reused.error().message(), "not enough memory");

  // Codes are taken where numbers are: a switch, a table's keys.
  auto name = [](platform::HRESULT code) {
    // Case labels must be constant expressions, so this compiles only while a code converts to the
    // switch's type at compile time.
    switch (code) {
      case avi::AVIERR_NODATA: return "no data";
      case engine::MIX_E_NO_VIDEO: return "no video";
      default: return "other";
    }
  };
  EXPECT_STREQ(name(Status(avi::AVIERR_NODATA).code()), "no data");
  EXPECT_STREQ(name(engine::MIX_E_NO_VIDEO), "no video");
}

// Each module names its own codes; no two of them may share a value, or a caller that branches
// on one would take the other for it (the window would show another step's text).
TEST(CodeTest, TheModulesCodesAreDistinctAndSayWhatTheyMean) {
  // The list is kept by hand: a new code is compared with the others only once it is added here.
  const platform::Code codes[] = {
      avi::AVIERR_UNSUPPORTED, avi::AVIERR_BADFORMAT, avi::AVIERR_MEMORY, avi::AVIERR_INTERNAL,
      avi::AVIERR_BADFLAGS, avi::AVIERR_BADPARAM, avi::AVIERR_BADSIZE, avi::AVIERR_BADHANDLE,
      avi::AVIERR_FILEREAD, avi::AVIERR_FILEWRITE, avi::AVIERR_FILEOPEN, avi::AVIERR_COMPRESSOR,
      avi::AVIERR_NOCOMPRESSOR, avi::AVIERR_READONLY, avi::AVIERR_NODATA, avi::AVIERR_BUFFERTOOSMALL,
      avi::AVIERR_CANTCOMPRESS, avi::AVIERR_USERABORT, avi::AVIERR_ERROR, avi::AVIERR_CUTOFF, avi::AVIERR_NOTAVI,
      codec::CODEC_E_BADSIZE, codec::CODEC_E_ENCODE, codec::CODEC_E_NOFORMAT, codec::CODEC_E_NODECODER,
      codec::CODEC_E_DECODE, platform::E_FAIL, platform::E_OUTOFMEMORY,
      imaging::GenericError, imaging::InvalidParameter, imaging::OutOfMemory, imaging::ObjectBusy,
      imaging::InsufficientBuffer, imaging::NotImplemented, imaging::Win32Error, imaging::WrongState,
      imaging::Aborted, imaging::FileNotFound, imaging::ValueOverflow, imaging::AccessDenied,
      imaging::UnknownImageFormat, imaging::NotStarted, cli::CLI_E_USAGE, cli::CLI_E_SOURCE, cli::CLI_E_OUTPUT,
      engine::MIX_E_SOURCE_OPEN, engine::MIX_E_NO_VIDEO, engine::MIX_E_FORMAT_SIZE, engine::MIX_E_STREAM_INFO,
      engine::MIX_E_NO_DECODER, engine::MIX_E_FRAME_BUFFER, engine::MIX_E_PICTURE, engine::MIX_E_OUTPUT_CREATE,
      engine::MIX_E_OUTPUT_STREAM, engine::MIX_E_CANCELLED, engine::MIX_E_COMPRESSOR, engine::MIX_E_INPUT_FORMAT,
      engine::MIX_E_FRAME_WRITE, engine::MIX_E_OUTPUT_COMPLETE, engine::MIX_E_AUDIO_OUTPUT,
      engine::MIX_E_AUDIO_STREAM, engine::MIX_E_AUDIO_FORMAT_SET, engine::MIX_E_AUDIO_WRITE, engine::MIX_E_CONTAINER,
      engine::MIX_N_NO_AUDIO, engine::MIX_W_AUDIO_SOURCE, engine::MIX_W_AUDIO_INFO, engine::MIX_W_AUDIO_FORMAT,
      engine::MIX_W_AUDIO_FORMAT_MEMORY, engine::MIX_W_AUDIO_READ, engine::MIX_W_AUDIO_BUFFER,
      engine::MIX_W_FRAME_REPEATED, engine::MIX_W_SOURCE_CUT, engine::MIX_N_CONSTANT_RATE, engine::MIX_W_TIME_GAPS,
      engine::MIX_W_SOURCE_INDEX, engine::MIX_N_QUARTER_TURN, engine::MIX_E_MEMORY, engine::MIX_E_SYSTEM,
      media::MEDIA_E_OPEN, media::MEDIA_E_NOT_VIDEO, media::MEDIA_E_DAMAGED, media::MEDIA_E_NO_STREAM,
      media::MEDIA_E_PICTURE_SIZE, media::MEDIA_E_MEMORY, media::MEDIA_E_CREATE, media::MEDIA_E_WRITE,
      media::MEDIA_E_UNSUPPORTED,
  };
  std::map<platform::HRESULT, std::string> seen;
  for (const platform::Code& code : codes) {
    SCOPED_TRACE(code.text);
    EXPECT_NE(code.value, platform::S_OK.value);
    EXPECT_TRUE(code.text && *code.text);
    // emplace leaves an existing entry alone and returns it, so on a clash at->second is the text
    // of the code listed earlier, while the trace names the later one.
    const auto [at, added] = seen.emplace(code.value, code.text);
    EXPECT_TRUE(added) << "the value of \"" << at->second << "\"";
  }
}

}  // namespace
