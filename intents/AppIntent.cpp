// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppIntent.h"

// Runs whichever intent the variant holds and hands back its outcome.
IntentOutcome perform(const AppIntent &intent)
{
    return std::visit([](const auto &concrete) { return concrete.perform(); }, intent);
}
