#pragma once

class QWidget;

namespace PanelAccessibility {

/// Keeps a purely decorative widget (backgrounds, drawn layers) out of the accessibility
/// tree: it reports itself invisible and without children. Call before the widget is shown.
void hide(QWidget *widget);
bool isHidden(const QWidget *widget);

} // namespace PanelAccessibility
