// What an MP4 or QuickTime file's index would cost libavformat, read from its boxes before the
// file is opened: the mov demuxer builds an index entry for every sample its tables claim, and
// one more for every sample an edit list plays again, before it gives back a single packet. A
// table can claim billions of samples in a few bytes, and an edit list of a million entries
// replaying the whole stream makes a million copies of its index (gigabytes, minutes).
// Internal to platform/media.
#pragma once

#include <optional>
#include <string>

#include "platform/avi/locked_file.h"
#include "platform/error.h"

namespace media {

struct IndexBudget {
  // The file cannot be opened within a sane cost: why (MEDIA_E_DAMAGED).
  std::optional<platform::Error> refusal;
  // The edit lists are not followed (the mov demuxer's ignore_editlist): the frames come as
  // stored, each once; `warning` says which stream's list and why.
  bool ignoreEditLists = false;
  std::string warning;
};

// The budget of `file`; nothing to say for a file that is no MP4 or QuickTime file (or cannot be
// read: the demuxer says why).
IndexBudget CheckIndexBudget(const avi::LockedFile& file);

}  // namespace media
