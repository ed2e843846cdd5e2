// Where and how the window's mix stamps the picture. The Placement dialog writes it on the
// user-interface thread; the job control copies it there, in the step that starts a mix, so that
// the worker never reads it; the preview and the dialog's command line read it. It starts as the
// window's own mix (top-left, no margin, full strength, own size), and nothing of it is kept
// between runs.
#pragma once

#include "engine/mix_engine.h"

namespace PicturePlacement {

// User-interface thread only.
extern engine::Placement placement;

// Back to the start, for tests.
void ResetForTests();

}  // namespace PicturePlacement
