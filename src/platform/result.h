// The result codes of the platform layer and of the records built on it: 32 bits, 0 for
// success, failures with the top bit set. The AVI services (avi::AVIERR_*), the compressors
// (codec::CODEC_E_*) and the overlay loader all use this one type; imaging has its own Status.
#pragma once

#include <cstdint>

namespace platform {

using HRESULT = std::int32_t;

constexpr HRESULT MakeResult(std::uint32_t code) { return static_cast<HRESULT>(code); }

// The system's general codes, where no service's own code fits.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = MakeResult(0x80004005);
inline constexpr HRESULT E_OUTOFMEMORY = MakeResult(0x8007000E);

}  // namespace platform
