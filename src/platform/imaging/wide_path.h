// Narrow paths to the UTF-16 paths the imaging services take.
//
// The narrow text of paths is UTF-8 in this program, for the whole process: Qt 6, which makes
// every path the user picks and opens every file, encodes file names as UTF-8 on Linux whatever
// the locale says (even under LANG=C), so the locale's codeset could only disagree with the
// bytes we are given. The choice is therefore made once and never changes.
#pragma once

#include <string>
#include <string_view>

namespace imaging {

// Strict UTF-8 to UTF-16 (characters above U+FFFF become surrogate pairs). False for bytes
// that are not UTF-8 (stray continuation bytes, overlong forms, surrogates, values above
// U+10FFFF, a cut-off sequence): such a path could only name another file than the one meant.
bool NarrowPathToWide(std::string_view narrow, std::u16string* wide);

// The other way: UTF-16 to UTF-8. False for an unpaired surrogate.
bool WidePathToNarrow(std::u16string_view wide, std::string* narrow);

}  // namespace imaging
