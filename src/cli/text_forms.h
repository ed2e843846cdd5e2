// How kelvane-mix writes names and texts it did not choose: file names may hold any byte but '/'
// and NUL (newlines, escape sequences, bytes that are not UTF-8), and each line it prints must
// stay one line, and each JSON line strict UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsUtf8(std::string_view text);

// `text` with every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string ReplaceInvalidUtf8(std::string_view text);

// RFC 4648 base64, with padding.
std::string Base64(std::string_view bytes);

// A file name for a line of text: as it is when it holds nothing a terminal would act on;
// otherwise in the shell's $'...' quoting ($'a\nb.avi'), from which a shell gets the name back.
// Quoted are control characters (C0, DEL, C1), bytes that are not UTF-8, and a name that itself
// begins with $'.
std::string QuoteName(std::string_view name);

// A message kept on one line: control characters and bytes that are not UTF-8 written as C
// escapes (\n, \t, \r, \xHH), everything else as it is.
std::string OneLine(std::string_view text);

}  // namespace cli
