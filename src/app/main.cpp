// Kelvane: stamps a picture over the top-left corner of every frame of an AVI video.
#include "app/application.h"

int main(int, char** argv) { return KelvaneMain(argv[0]); }
