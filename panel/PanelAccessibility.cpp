#include "PanelAccessibility.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace PanelAccessibility {

namespace {

const char hiddenProperty[] = "beadgridAccessibleHidden";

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

QAccessibleInterface *factory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (widget && widget->property(hiddenProperty).toBool())
        return new HiddenElement(widget);
    return nullptr;
}

} // namespace

void hide(QWidget *widget)
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(hiddenProperty, true);
}

bool isHidden(const QWidget *widget)
{
    return widget && widget->property(hiddenProperty).toBool();
}

} // namespace PanelAccessibility
