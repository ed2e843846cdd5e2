/*
 * Holds the one shared placement, which the reset overwrites with a default-constructed one.
 */
#include "mix/picture_placement.h"

namespace PicturePlacement {

engine::Placement placement;

void ResetForTests() { placement = engine::Placement(); }

}  // namespace PicturePlacement
