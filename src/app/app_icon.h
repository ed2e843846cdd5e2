// The application icon: the window's icon and the About box's picture.
#pragma once

#include <QIcon>

// 16 x 16 and 32 x 32 pictures of our own.
QIcon AppIcon();
