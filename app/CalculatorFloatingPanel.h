#pragma once

#include <QRect>
#include <QWidget>

/// The popover's window: frameless, translucent, above other windows, without a taskbar
/// entry. It takes the keyboard while shown.
class CalculatorFloatingPanel : public QWidget
{
    Q_OBJECT
public:
    explicit CalculatorFloatingPanel(QWidget *parent = nullptr);

    /// Hosts content, filling the panel.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    /// Places the panel. The frame is kept here, since a frameless window's pos() can read
    /// (0, 0) after hide, move and show; it is applied again whenever the panel is shown.
    void setFrame(const QRect &frame);
    QRect frame() const { return m_frame; }
    /// Whether the panel held the focus since it was last shown.
    bool wasActivated() const { return m_wasActivated; }

    /// Shows, raises and focuses the panel at its frame.
    void present();

Q_SIGNALS:
    void deactivated();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_content = nullptr;
    QRect m_frame;
    bool m_wasActivated = false;
};
