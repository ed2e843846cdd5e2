// Readable descriptions of failures: the calling thread's last error description (left by a
// refused operation, taken once by the caller that reports it) and the message texts of the
// result codes this program defines.
#pragma once

#include <optional>
#include <string>

#include "platform/avi/avi_types.h"

namespace codec {

// Leaves `description` as the calling thread's error description, replacing an earlier one.
void SetThreadErrorDescription(std::string description);

// Forgets the calling thread's error description; operations that may leave one start with it,
// so that a description never outlives the failure it describes.
void ClearThreadErrorDescription();

// The calling thread's error description, if there is one; taking it clears it.
std::optional<std::string> TakeThreadErrorDescription();

// The message text of a result code: every AVIERR_* value and the codec's own codes have one,
// without a trailing line break; any other code has none.
std::optional<std::string> SystemMessageText(avi::HRESULT code);

}  // namespace codec
