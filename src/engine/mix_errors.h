// The codes under which a mix files what went wrong, one for each point its front ends tell
// apart: the window shows each with the text and icon its step has always had, the command line
// shows the message that comes with it. An Error filed under one of these keeps the code it had
// where it happened as its cause (the audio copy's read failures are told by that code). Each
// code's text says what it means where nothing more was said.
#pragma once

#include "platform/result.h"

namespace engine {

using platform::Code;
using platform::HRESULT;
using platform::MakeResult;

// Failures: the mix ends, MixStatus::Failed.
inline constexpr Code MIX_E_SOURCE_OPEN{MakeResult(0x8004F100), "the source does not open"};
inline constexpr Code MIX_E_NO_VIDEO{MakeResult(0x8004F101), "the source has no video stream"};
inline constexpr Code MIX_E_FORMAT_SIZE{MakeResult(0x8004F102), "the video's format is unreadable"};
inline constexpr Code MIX_E_STREAM_INFO{MakeResult(0x8004F103), "the video's header is unreadable"};
inline constexpr Code MIX_E_NO_DECODER{MakeResult(0x8004F104), "no decoder takes the video"};
inline constexpr Code MIX_E_FRAME_BUFFER{MakeResult(0x8004F105), "no memory for the frame"};
inline constexpr Code MIX_E_PICTURE{MakeResult(0x8004F106), "the picture cannot be prepared"};
inline constexpr Code MIX_E_OUTPUT_CREATE{MakeResult(0x8004F107), "the output cannot be created"};
inline constexpr Code MIX_E_OUTPUT_STREAM{MakeResult(0x8004F108), "the output's video stream cannot be made"};
inline constexpr Code MIX_E_CANCELLED{MakeResult(0x8004F109), "no compressor was chosen"};
inline constexpr Code MIX_E_COMPRESSOR{MakeResult(0x8004F10A), "the compressor is not there"};
inline constexpr Code MIX_E_INPUT_FORMAT{MakeResult(0x8004F10B), "the compressor refuses the frames"};
inline constexpr Code MIX_E_FRAME_WRITE{MakeResult(0x8004F10C), "a frame cannot be written"};
inline constexpr Code MIX_E_OUTPUT_COMPLETE{MakeResult(0x8004F10D), "the output cannot be completed"};
inline constexpr Code MIX_E_AUDIO_OUTPUT{MakeResult(0x8004F10E), "the output does not reopen for the audio"};
inline constexpr Code MIX_E_AUDIO_STREAM{MakeResult(0x8004F10F), "the output's audio stream cannot be made"};
inline constexpr Code MIX_E_AUDIO_FORMAT_SET{MakeResult(0x8004F110), "the output's audio stream takes no format"};
inline constexpr Code MIX_E_AUDIO_WRITE{MakeResult(0x8004F111), "the audio cannot be written"};
inline constexpr Code MIX_E_CONTAINER{MakeResult(0x8004F112), "the output's container refuses a codec"};
inline constexpr Code MIX_E_MEMORY{MakeResult(0x8004F113), "memory ran out on the way"};
inline constexpr Code MIX_E_SYSTEM{MakeResult(0x8004F114), "the system refused a thread or a lock"};

// Notes and warnings: told to the observer as they happen, the mix goes on.
inline constexpr Code MIX_N_NO_AUDIO{MakeResult(0x0004F200), "the source has no audio stream"};
inline constexpr Code MIX_W_AUDIO_SOURCE{MakeResult(0x0004F201), "the source does not reopen for its audio"};
inline constexpr Code MIX_W_AUDIO_INFO{MakeResult(0x0004F202), "the audio's header is unreadable"};
inline constexpr Code MIX_W_AUDIO_FORMAT{MakeResult(0x0004F203), "the audio has no readable format"};
inline constexpr Code MIX_W_AUDIO_FORMAT_MEMORY{MakeResult(0x0004F204), "no memory for the audio's format"};
inline constexpr Code MIX_W_AUDIO_READ{MakeResult(0x0004F205), "an audio chunk cannot be read"};
inline constexpr Code MIX_W_AUDIO_BUFFER{MakeResult(0x0004F206), "no memory for an audio chunk"};
inline constexpr Code MIX_W_FRAME_REPEATED{MakeResult(0x0004F207), "a frame is not decoded: the one before repeated"};
inline constexpr Code MIX_W_SOURCE_CUT{MakeResult(0x0004F208), "the source ends before its last frame"};
inline constexpr Code MIX_N_CONSTANT_RATE{MakeResult(0x0004F209), "frames repeated or dropped for AVI's constant rate"};
inline constexpr Code MIX_W_TIME_GAPS{MakeResult(0x0004F20A), "gaps of more than a second filled for AVI's rate"};
inline constexpr Code MIX_W_SOURCE_INDEX{MakeResult(0x0004F20B), "a part of the source's index is not followed"};
inline constexpr Code MIX_N_QUARTER_TURN{MakeResult(0x0004F20C), "a display matrix's turn rounded to a quarter turn"};

}  // namespace engine
