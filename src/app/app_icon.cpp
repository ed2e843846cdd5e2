#include "app/app_icon.h"

// The pictures are compiled into a static library, whose resources must be registered by hand.
static void RegisterIconResources() { Q_INIT_RESOURCE(kelvane); }

QIcon AppIcon() {
  static const bool registered = (RegisterIconResources(), true);
  (void)registered;
  QIcon icon;
  icon.addFile(QStringLiteral(":/icons/kelvane-16.png"), QSize(16, 16));
  icon.addFile(QStringLiteral(":/icons/kelvane-32.png"), QSize(32, 32));
  return icon;
}
