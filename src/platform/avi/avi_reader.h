// Reading an AVI file's structure: its header, its streams and where each stream's chunks are.
#pragma once

#include "platform/avi/avi_layout.h"
#include "platform/avi/avi_types.h"
#include "platform/avi/locked_file.h"

namespace avi {

// Fills `layout` from the file. AVIERR_BADFORMAT when it is no AVI file or its header is
// unusable; AVIERR_FILEREAD when it cannot be read. Indexes come from the OpenDML indexes when
// every stream has a sound one, else from idx1, else from scanning the movi lists.
Status ReadAvi(const LockedFile& file, AviLayout* layout);

}  // namespace avi
