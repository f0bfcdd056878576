// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

/// The notices for screen readers that Qt 6.4's AT-SPI bridge leaves out or sends in a form
/// clients reject, sent over the bridge's own connection to the accessibility bus. Nothing
/// is sent while no client listens.
namespace AccessibilityBus {

/// Whether a Qt version is one the notices were checked against: they speak for Qt's bridge,
/// on its private connection and with its object paths, which another Qt may change. On any
/// other version (qVersion() at run time) they stay off.
bool isCheckedQt(const char *version);
bool isActive();

/// From now on, a widget shown or hidden, and an element that turns visible or invisible,
/// also tell clients their "visible" (and "showing") state.
void installNotices();

/// Tells clients that the container's child widgets were added to it (revealed) or removed
/// from it (concealed) as far as they can see.
void sendChildren(QWidget *container, bool removed);

} // namespace AccessibilityBus
