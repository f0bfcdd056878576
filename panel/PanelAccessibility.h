// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessible>
#include <QList>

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
/// reports itself invisible and without children, no control below it acts on an
/// accessibility action and none takes focus by Tab, though it may still be drawn (a column
/// folding away).
void setConcealable(QWidget *container, QAccessible::Role role, bool concealed);
void setConcealed(QWidget *container, bool concealed);
bool isConcealed(const QWidget *container);

/// Lets a control take keyboard focus by Tab (never by a click), a button then pressed by
/// Space or Return. Nothing is drawn for the focus: the control paints as before.
void makeFocusable(QWidget *control);

/// Gives a button that opens and closes something (a sidebar, a rail) the expanded state
/// screen readers announce, and tells them when it changes.
void setExpanded(QWidget *control, bool expanded);

/// Tells screen readers when the widget's tooltip, which they read as its hint when it has no
/// description, changes to another text (the toolkit sets it without a word).
void followToolTip(QWidget *widget);

/// Puts the controls into the Tab order one after the other, whether or not each takes focus
/// just now (the toolkit leaves a control that takes none where it was).
void chainTabs(const QList<QWidget *> &controls);

/// A text that is only painted, as an element of its own: a child of parent that draws
/// nothing and takes no clicks, named text; the caller places it over the painted text.
QWidget *addText(QWidget *parent, const QString &text);

/// Has screen readers say text once, without moving the focus: a notification element of
/// host, shown with the text until the next one. Nothing happens while no client listens.
void announce(QWidget *host, const QString &text);
QWidget *announcement(const QWidget *host);

/// Whether a control may act on an accessibility action: shown, enabled and not inside a
/// concealed container, as a click would need.
bool canAct(const QWidget *control);

} // namespace PanelAccessibility
