// A source file as its readers share it: opened once, held with a shared lock (others may read it
// but not write it) until its last reader lets go, and read by each at a position of its own
// through the one descriptor, never by its name again.
#pragma once

#include <memory>
#include <string>

#include "platform/avi/locked_file.h"
#include "platform/error.h"

namespace media {

using SourceFile = std::shared_ptr<const avi::LockedFile>;

// The file at `path`, open for reading. An Error (MEDIA_E_OPEN) with the system's reason.
platform::Result<SourceFile> OpenSourceFile(const std::string& path);

}  // namespace media
