#pragma once

#include <QAccessible>

class QWidget;

namespace PanelAccessibility {

/// Installs the panel's accessibility elements and the bus notices the toolkit leaves out.
/// Called by every panel; safe to call again.
void install();

/// Keeps a purely decorative widget (backgrounds, drawn layers) out of the accessibility
/// tree: it reports itself invisible and without children. Call before the widget is shown.
void hide(QWidget *widget);
bool isHidden(const QWidget *widget);

/// Makes container an element of role whose part can be concealed, concealed from the start
/// or not; call before it is first shown. While concealed it
/// reports itself invisible and without children, and no control below it acts on an
/// accessibility action, though it may still be drawn (a column folding away).
void setConcealable(QWidget *container, QAccessible::Role role, bool concealed);
void setConcealed(QWidget *container, bool concealed);
bool isConcealed(const QWidget *container);

/// Whether a control may act on an accessibility action: shown, enabled and not inside a
/// concealed container, as a click would need.
bool canAct(const QWidget *control);

} // namespace PanelAccessibility
