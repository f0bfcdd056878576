#pragma once

#include <QString>

/// Writes count records into the app's store under dataHome (an XDG_DATA_HOME), as the app
/// itself would write them, the newest now and each spacing seconds before the one after it.
void storeHistory(const QString &dataHome, int count, double spacing);
