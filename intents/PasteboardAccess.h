// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "IntentOutcome.h"

#include <QString>

/// Clears the general pasteboard and puts text on it, on the main thread whatever thread
/// the intent runs on.
IntentOutcome copyToPasteboard(const QString &text);
