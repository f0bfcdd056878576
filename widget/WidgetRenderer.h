// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Desktop.h"
#include "Entry.h"

#include <QImage>

#include <optional>

/// Draws one widget entry offscreen: the card of the large widget size, transparent outside
/// its rounded corners.
namespace WidgetRenderer {

/// environment is the scheme "system" stands for; nothing takes the desktop's.
QImage render(const Entry &entry, std::optional<platform::ColorScheme> environment,
    qreal devicePixelRatio = 1.0);

} // namespace WidgetRenderer
