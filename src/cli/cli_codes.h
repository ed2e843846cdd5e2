// The codes of kelvane-mix's own failures, before and around the mixes, each with what it means
// where nothing more is said. The mixes' own are the engine's (engine/mix_errors.h).
#pragma once

#include "platform/result.h"

namespace cli {

// The command line cannot be carried out as given: said once, and the program ends with 2.
inline constexpr platform::Code CLI_E_USAGE{platform::MakeResult(0x8004F300), "the command line is not valid"};
// A source that is not mixed: it cannot be opened, or it is no regular file.
inline constexpr platform::Code CLI_E_SOURCE{platform::MakeResult(0x8004F301), "the source cannot be read"};
// An output that is not written, or not given its name: refused, or the system says why.
inline constexpr platform::Code CLI_E_OUTPUT{platform::MakeResult(0x8004F302), "the output cannot be written there"};

}  // namespace cli
