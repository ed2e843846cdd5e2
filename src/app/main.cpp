// Kelvane: stamps a picture over the top-left corner of every frame of an AVI video.
// `kelvane FILE` opens FILE as Open main AVI does (how "Open with" starts it); the window holds
// one source, so further arguments are named and left alone.
#include <cstdio>

#include "app/application.h"

int main(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) std::fprintf(stderr, "kelvane: one file at a time; '%s' is not opened\n", argv[i]);
  return KelvaneMain(argv[0], argc > 1 ? argv[1] : nullptr);
}
