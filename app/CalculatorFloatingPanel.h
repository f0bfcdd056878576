#pragma once

#include <QPainterPath>
#include <QRect>
#include <QWidget>

/// The popover's window: frameless, translucent, above other windows, without a taskbar
/// entry. It takes the keyboard while shown.
class CalculatorFloatingPanel : public QWidget
{
    Q_OBJECT
public:
    explicit CalculatorFloatingPanel(QWidget *parent = nullptr);

    /// Hosts content, at the content rect.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    /// Places the panel, its content inside it and the arrow above the content's card, arrowX
    /// from the content's left edge. The rest of the panel is left transparent (masked away
    /// without a compositor).
    void place(const QRect &frame, const QRect &content, double arrowX);
    QRect contentRect() const { return m_contentRect; }
    /// The card with its arrow, in the panel's coordinates.
    QPainterPath shape() const;
    /// Clips the panel to shape() (see platform::FramelessSurface::updateMask()).
    void updateMask();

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
    QRect m_contentRect;
    double m_arrowX = 0;
    bool m_geometryPending = false;
    bool m_wasActivated = false;
};
