// What the window shows for what a mix tells: each failure, note and warning of the engine
// (engine/mix_errors.h) with the text and icon its step of the window has always shown. A code
// this table does not know shows the error's own message.
#pragma once

#include <optional>
#include <string>

#include "engine/mix_engine.h"

struct MixMessage {
  std::string text;
  unsigned icon = 0;  // ui::MB_ICON*, 0 for a plain box
};

// The box for `error` in a mix of `request` that got as far as `outcome`; none for what the
// window does not show.
std::optional<MixMessage> MessageFor(const platform::Error& error, const engine::MixRequest& request,
                                     const engine::MixOutcome& outcome);
