// The result codes of the platform layer and of the records built on it: 32 bits, 0 for
// success, failures with the top bit set. Each module names its own codes in its own header (the
// AVI services' avi::AVIERR_*, the compressors' codec::CODEC_E_*, the imaging services', the
// mix's), each as a Code: its value and what it means when nothing more is said where it happens.
#pragma once

#include <cstdint>

namespace platform {

using HRESULT = std::int32_t;

constexpr HRESULT MakeResult(std::uint32_t code) { return static_cast<HRESULT>(code); }

// A code of this program with its own text, read after a colon ("an invalid parameter was
// passed"). It reads as its value wherever a code is taken (`switch`, `==`, an HRESULT), and a
// Status made from it alone carries its text: `return AVIERR_BADPARAM;`.
struct Code {
  HRESULT value;
  const char* text = "";
  constexpr operator HRESULT() const { return value; }  // NOLINT: a code is its value
};

// The system's general codes, where no service's own code fits.
inline constexpr Code S_OK{0, "the operation completed successfully"};
inline constexpr Code E_FAIL{MakeResult(0x80004005), "the operation failed"};
inline constexpr Code E_OUTOFMEMORY{MakeResult(0x8007000E), "not enough memory"};

}  // namespace platform
