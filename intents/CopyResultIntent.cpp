// SPDX-License-Identifier: GPL-3.0-or-later
#include "CopyResultIntent.h"

#include "PasteboardAccess.h"

IntentOutcome CopyResultIntent::perform() const
{
    // An empty text leaves the clipboard as it was.
    return result.isEmpty() ? IntentOutcome::Done : copyToPasteboard(result);
}
