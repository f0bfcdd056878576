#include "CalculatorFloatingPanel.h"

#include "FramelessSurface.h"

#include <QEvent>
#include <QVBoxLayout>

CalculatorFloatingPanel::CalculatorFloatingPanel(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    FramelessSurface::setUp(this);
    setWindowTitle(QStringLiteral("珠格"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void CalculatorFloatingPanel::setContent(QWidget *content)
{
    if (m_content == content)
        return;
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (content)
        layout()->addWidget(content);
}

void CalculatorFloatingPanel::setFrame(const QRect &frame)
{
    m_frame = frame;
    if (geometry() != frame)
        setGeometry(frame);
}

void CalculatorFloatingPanel::present()
{
    m_wasActivated = false;
    show();
    FramelessSurface::skipTaskbar(this);
    setGeometry(m_frame);
    raise();
    activateWindow();
}

void CalculatorFloatingPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_frame.isValid() && geometry() != m_frame)
        setGeometry(m_frame);
}

void CalculatorFloatingPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (isActiveWindow())
        m_wasActivated = true;
    else if (isVisible())
        Q_EMIT deactivated();
}
