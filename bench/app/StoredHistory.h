// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

/// Writes count records into the app's store under dataHome (an XDG_DATA_HOME), as the app
/// itself would write them, the newest now and each spacing seconds before the one after it;
/// with the note its saver leaves in runtimeDir (an XDG_RUNTIME_DIR).
void storeHistory(const QString &dataHome, const QString &runtimeDir, int count, double spacing);
/// The same for the widget's store.
void storeWidgetHistory(
    const QString &dataHome, const QString &runtimeDir, int count, double spacing);
