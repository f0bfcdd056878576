// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuietIdle.h"

#include <QLibraryInfo>
#include <QPixmapCache>
#include <QThreadPool>
#include <QVersionNumber>

namespace platform {

bool isFillPoolKnown()
{
    const QVersionNumber qt = QLibraryInfo::version();
    return qt.majorVersion() == 6 && qt.minorVersion() == 4;
}

void quietIdleToolkit()
{
    // Our views keep what they draw themselves (PaintCache, SymbolIcons); the global cache
    // would only hold second copies, and its trimming timer wakes the program 30 s later.
    QPixmapCache::setCacheLimit(0);
    // Qt 6.4.2 splits a fill of many spans across the global pool, whose threads each wake
    // 30 s after their last fill just to end. Idle ones now wait for work without a deadline.
    if (isFillPoolKnown())
        QThreadPool::globalInstance()->setExpiryTimeout(-1);
}

} // namespace platform
