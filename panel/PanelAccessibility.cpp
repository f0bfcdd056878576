// SPDX-License-Identifier: GPL-3.0-or-later
#include "PanelAccessibility.h"

#include "AccessibilityBus.h"
#include "CalculatorKey.h"
#include "FormulaCaption.h"
#include "HistoryFace.h"
#include "NativePlainButton.h"
#include "ResultDisplay.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QVariant>
#include <QWidget>

namespace {

// State is kept in dynamic properties on the widgets. factory() reads some of them to choose a
// widget's element, which the toolkit then keeps, so those have to be set before a client first
// asks for the widget. Others, such as the concealed and expanded marks, are read by the elements
// at each query and may change at any time, with an event to tell clients.
const char hiddenProperty[] = "beadgridAccessibleHidden";
// The int of a QAccessible::Role. Its presence is what makes factory() build a ConcealableElement.
const char concealableProperty[] = "beadgridAccessibleRole";
const char concealedProperty[] = "beadgridAccessibleConcealed";
const char textProperty[] = "beadgridAccessibleText";
// The focus policy a control had before concealment took it away, kept only until the container
// opens again.
const char tabFocusProperty[] = "beadgridTabFocus";
// The tooltip text last made known to screen readers, against which ToolTipFollower compares.
const char hintProperty[] = "beadgridAccessibleHint";
// Absent until setExpanded() is first called, so that a button which opens nothing is not reported
// as collapsed.
const char expandedProperty[] = "beadgridAccessibleExpanded";
const char announcementName[] = "beadgridAnnouncement";

class HiddenElement : public QAccessibleWidget
{
public:
    explicit HiddenElement(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::NoRole)
    { }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
};

// Reads the concealed mark at every query, so folding needs no new element. The child count, child
// lookup and index lookup have to switch together, or a client could be given an index that leads
// to no child.
class ConcealableElement : public QAccessibleWidget
{
public:
    ConcealableElement(QWidget *widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    { }

    int childCount() const override { return concealed() ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface *child(int index) const override
    {
        return concealed() ? nullptr : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return concealed() ? -1 : QAccessibleWidget::indexOfChild(child);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (concealed())
            s.invisible = true;
        return s;
    }

private:
    bool concealed() const { return PanelAccessibility::isConcealed(widget()); }
};

/// The panel's buttons: pressed at once (the toolkit's own element animates a click for a
/// tenth of a second), never while out of reach of a click, and named by their tooltip when
/// they carry no name of their own.
class ControlElement : public QAccessibleWidget
{
public:
    explicit ControlElement(QAbstractButton *button)
        : QAccessibleWidget(button, QAccessible::Button)
    { }

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        // Only the name has a fallback: first the name the toolkit finds, then the button's text,
        // then its tooltip. Other kinds of text stay as the toolkit gives them.
        if (t == QAccessible::Name && text.isEmpty()) {
            text = button()->text();
            if (text.isEmpty())
                text = button()->toolTip();
        }
        return text;
    }
    QAccessible::Role role() const override
    {
        return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (button()->isCheckable()) {
            s.checkable = true;
            s.checked = button()->isChecked();
        }
        if (button()->isDown())
            s.pressed = true;
        // An invalid value means the button opens nothing; a valid false means it is expandable
        // and closed now.
        const QVariant expanded = button()->property(expandedProperty);
        if (expanded.isValid()) {
            s.expandable = true;
            s.expanded = expanded.toBool();
        }
        return s;
    }
    QStringList actionNames() const override
    {
        return QStringList { pressAction() } + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // click() checks only that the button is enabled, so visibility and concealment are
        // checked here. A press that may not act is dropped silently.
        if (PanelAccessibility::canAct(button()))
            button()->click();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
};

/// A text said once: Orca 43 speaks an element of the notification role as it turns showing,
/// wherever the focus is (its name changing on a control that is not the focus it ignores).
class AnnouncementElement : public QAccessibleWidget
{
public:
    explicit AnnouncementElement(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Notification)
    { }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }
};

/// A line of text: the caption, and the texts the faces only paint.
class TextElement : public QAccessibleWidget
{
public:
    explicit TextElement(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::StaticText)
    { }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }
};

// One instance serves all followed widgets. It only watches: returning false lets the event go on
// to the widget.
class ToolTipFollower : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (event->type() != QEvent::ToolTipChange || !widget
            || !widget->accessibleDescription().isEmpty())
            return false;
        const QString hint = widget->toolTip();
        // The toolkit sends ToolTipChange even when the same text is set again; comparing with the
        // stored hint keeps such a repeat from being announced.
        if (widget->property(hintProperty).toString() != hint) {
            widget->setProperty(hintProperty, hint);
            QAccessibleEvent changed(widget, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&changed);
        }
        return false;
    }
};

// The classes by their meta-objects: a renamed class stays matched, a removed one fails to
// compile, rather than dropping out of the screen reader's tree.
template <typename... Classes> bool isOneOf(const QString &className)
{
    // Names are compared exactly, but a subclass is still matched: the toolkit asks the factory
    // again with the name of each base class in turn.
    return ((className == QLatin1String(Classes::staticMetaObject.className())) || ...);
}

// Classes listed here have to derive from QAbstractButton, because factory() casts their widgets
// to it without a check.
bool isControlClass(const QString &className)
{
    return isOneOf<CalculatorKey, NativePlainButton, HistoryRecordButton,
        HistoryRecordDetailsButton, ResultDisplay>(className);
}

/// Return and Enter press a focused button, as Space does.
class ReturnPresses : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || (key != Qt::Key_Return && key != Qt::Key_Enter))
            return false;
        // The key is consumed even if the button is disabled, so it does not travel on to a parent
        // that might act on it.
        if (button->isEnabled())
            button->click();
        return true;
    }
};

// The order of the tests is the precedence: a key marked hidden becomes a HiddenElement, although
// its class would make it a control. Returning null leaves the widget to the toolkit's own
// element.
QAccessibleInterface *factory(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    if (widget->property(hiddenProperty).toBool())
        return new HiddenElement(widget);
    if (widget->objectName() == QLatin1String(announcementName))
        return new AnnouncementElement(widget);
    const QVariant role = widget->property(concealableProperty);
    if (role.isValid())
        return new ConcealableElement(widget, QAccessible::Role(role.toInt()));
    if (widget->property(textProperty).toBool() || isOneOf<FormulaCaption>(className))
        return new TextElement(widget);
    if (isControlClass(className))
        return new ControlElement(static_cast<QAbstractButton *>(widget));
    return nullptr;
}

} // namespace

namespace PanelAccessibility {

void install()
{
    // The initialiser of a local static runs once, so later calls cost nothing and install nothing
    // twice.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        AccessibilityBus::installNotices();
        return true;
    }();
    Q_UNUSED(installed);
}

void hide(QWidget *widget)
{
    install();
    widget->setProperty(hiddenProperty, true);
}

bool isHidden(const QWidget *widget)
{
    return widget && widget->property(hiddenProperty).toBool();
}

// Sets the marks only; it sends no event and leaves focus policies alone. Controls passed to
// makeFocusable() after this call find the concealed mark and hold back their Tab focus.
void setConcealable(QWidget *container, QAccessible::Role role, bool concealed)
{
    install();
    container->setProperty(concealableProperty, int(role));
    container->setProperty(concealedProperty, concealed);
}

void setConcealed(QWidget *container, bool concealed)
{
    // Without a real change, clients would be sent notices for nothing.
    if (isConcealed(container) == concealed)
        return;
    // Written before the events below, since clients answer them by querying the elements, which
    // read this mark.
    container->setProperty(concealedProperty, concealed);
    for (QWidget *part : container->findChildren<QWidget *>()) {
        // The test is for the Tab bit, so a StrongFocus control is included and later gets its
        // whole policy back, clicks too. A control that takes focus by click alone is left as it
        // is.
        if (concealed && (part->focusPolicy() & Qt::TabFocus)) {
            part->setProperty(tabFocusProperty, int(part->focusPolicy()));
            part->setFocusPolicy(Qt::NoFocus);
            // Changing the policy does not take focus from a control that already has it.
            part->clearFocus();
        } else if (!concealed && part->property(tabFocusProperty).isValid()) {
            part->setFocusPolicy(Qt::FocusPolicy(part->property(tabFocusProperty).toInt()));
            // Cleared once used, so that a later opening does not bring back an outdated policy.
            part->setProperty(tabFocusProperty, QVariant());
        }
    }
    // The event names the flag that changed, not its new value, so it is the same for concealing
    // and revealing; clients read the value from state().
    QAccessible::State invisible;
    invisible.invisible = true;
    QAccessibleStateChangeEvent state(container, invisible);
    QAccessible::updateAccessibility(&state);
    AccessibilityBus::sendChildren(container, concealed);
}

void makeFocusable(QWidget *control)
{
    install();
    control->setFocusPolicy(Qt::TabFocus);
    // Made inside a concealed container (a row of a folded list), it waits for it to open.
    for (const QWidget *w = control->parentWidget(); w; w = w->parentWidget()) {
        if (isConcealed(w)) {
            // Stored under the property setConcealed() uses, so opening the container restores it
            // like the rest.
            control->setProperty(tabFocusProperty, int(Qt::TabFocus));
            control->setFocusPolicy(Qt::NoFocus);
            break;
        }
    }
    if (qobject_cast<QAbstractButton *>(control)) {
        // Shared by all buttons and owned by the application. Installing it on the same button
        // again does not make a key press count twice.
        static ReturnPresses *filter = new ReturnPresses(qApp);
        control->installEventFilter(filter);
    }
}

void setExpanded(QWidget *control, bool expanded)
{
    install();
    const QVariant before = control->property(expandedProperty);
    if (before.isValid() && before.toBool() == expanded)
        return;
    control->setProperty(expandedProperty, expanded);
    // The first call only establishes the state. For example, false, true, true sends one event,
    // at the second call.
    if (!before.isValid())
        return;
    QAccessible::State change;
    change.expanded = true;
    QAccessibleStateChangeEvent event(control, change);
    QAccessible::updateAccessibility(&event);
}

void followToolTip(QWidget *widget)
{
    install();
    static ToolTipFollower *follower = new ToolTipFollower(qApp);
    // The present text is the starting point, so only a later, different one is announced.
    widget->setProperty(hintProperty, widget->toolTip());
    widget->installEventFilter(follower);
}

void chainTabs(const QList<QWidget *> &controls)
{
    QList<Qt::FocusPolicy> policies;
    for (QWidget *control : controls) {
        policies << control->focusPolicy();
        // setTabOrder() ignores a widget without a focus policy, so each control gets one for the
        // moment and its own back at the end.
        control->setFocusPolicy(Qt::TabFocus);
    }
    // Links neighbours from the front: for a, b, c it places b after a, then c after b. With fewer
    // than two controls nothing is linked.
    for (qsizetype i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1], controls[i]);
    for (qsizetype i = 0; i < controls.size(); ++i)
        controls[i]->setFocusPolicy(policies[i]);
}

QWidget *addText(QWidget *parent, const QString &text)
{
    install();
    auto *element = new QWidget(parent);
    element->setProperty(textProperty, true);
    element->setAttribute(Qt::WA_TransparentForMouseEvents);
    element->setAccessibleName(text);
    // A child added to a parent already on screen stays hidden until shown. The parent owns it.
    element->show();
    return element;
}

void announce(QWidget *host, const QString &text)
{
    if (!QAccessible::isActive())
        return;
    install();
    // One element per host is reused, so repeated announcements do not pile up widgets.
    QWidget *element = announcement(host);
    if (!element) {
        element = new QWidget(host);
        element->setObjectName(QLatin1String(announcementName));
        element->setAttribute(Qt::WA_TransparentForMouseEvents);
        element->setFocusPolicy(Qt::NoFocus);
        element->resize(1, 1);
    }
    // Hidden and shown again, so that a result equal to the last is said as well.
    element->hide();
    // Changed while hidden, so that the element already carries the new text when it turns
    // showing.
    element->setAccessibleName(text);
    element->show();
}

QWidget *announcement(const QWidget *host)
{
    // Direct children only, so that an announcement belonging to a host nested inside is not
    // mistaken for this one's.
    return host
        ? host->findChild<QWidget *>(QLatin1String(announcementName), Qt::FindDirectChildrenOnly)
        : nullptr;
}

// Looks at this one widget, not its ancestors; canAct() and makeFocusable() walk up themselves.
// Null counts as not concealed.
bool isConcealed(const QWidget *container)
{
    return container && container->property(concealedProperty).toBool();
}

bool canAct(const QWidget *control)
{
    if (!control || !control->isVisible() || !control->isEnabled())
        return false;
    // Needed besides isVisible(), since a concealed container may still be drawn while it folds.
    for (const QWidget *w = control; w; w = w->parentWidget()) {
        if (isConcealed(w))
            return false;
    }
    return true;
}

} // namespace PanelAccessibility
