// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CalculateIntent.h"
#include "CopyResultIntent.h"

#include <variant>

/// The intent a widget control carries, fixed when the widget is drawn.
using AppIntent = std::variant<CalculateIntent, CopyResultIntent>;

IntentOutcome perform(const AppIntent &intent);

/// Whoever performs the intents of a drawn widget: the widget host performs them in-process,
/// tests record them.
class IntentPerformer
{
public:
    virtual ~IntentPerformer() = default;
    virtual void perform(const AppIntent &intent) = 0;
};
