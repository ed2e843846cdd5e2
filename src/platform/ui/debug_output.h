// Diagnostics for a developer watching the program: silent unless a sink is installed (tests
// install one to read them). Safe from any thread.
#pragma once

#include <functional>
#include <string_view>

namespace ui {

void OutputDebugString(std::string_view text);

using DebugOutputSink = std::function<void(std::string_view text)>;
void SetDebugOutputSink(DebugOutputSink sink);

}  // namespace ui
