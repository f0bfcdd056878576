// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>

/// Fonts of the views: Roboto for digits, operators and Latin text (the weights the views ask
/// for, digits of equal width), the desktop's UI font where it is missing, and "Noto Sans CJK
/// SC" named last, so that Chinese text never falls back to the Japanese face. Sizes are in points
/// (device-independent pixels), as the views are specified.
namespace PanelFont {

/// The UI font at pixelSize with the given weight. rounded asks for a rounded face where the
/// system has one (otherwise the UI font).
QFont system(qreal pixelSize, QFont::Weight weight = QFont::Normal, bool rounded = false);

/// The family list behind system(): the rounded faces (where asked for) by name, Roboto, the
/// family the UI font resolves to, then the CJK fallback.
QStringList families(bool rounded = false);

} // namespace PanelFont
