// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Desktop.h"
#include "Entry.h"

#include <QColor>
#include <QWidget>

#include <optional>

class CalculatorPanel;
class IntentPerformer;
class QPainter;

/// The content of both calculator widgets: the panel in widget mode, in the entry's scheme,
/// on the plain background (white, or a dark grey in the dark scheme, at 0.96) or the
/// entry's skin background. A pure function of the entry and the environment's scheme: with
/// the appearance "system" it follows the desktop's light or dark scheme while it is shown.
class WidgetCalculatorView : public QWidget
{
    Q_OBJECT
public:
    static constexpr double plainOpacity = 0.96;

    explicit WidgetCalculatorView(const Entry &entry, QWidget *parent = nullptr);
    ~WidgetCalculatorView() override;

    const Entry &entry() const { return m_entry; }
    /// Draws a new entry (the host's redraw after a reload).
    void setEntry(const Entry &entry);

    /// The environment's scheme; nothing (the default) follows the desktop's.
    void setEnvironmentScheme(std::optional<platform::ColorScheme> scheme);
    platform::ColorScheme environmentScheme() const;
    /// The scheme the panel and the background are drawn in.
    platform::ColorScheme scheme() const;

    /// Where the panel's controls send their intents; not owned.
    void setIntentPerformer(IntentPerformer *performer);
    CalculatorPanel *panel() const { return m_panel; }

    /// The flat background of the plain skin in a scheme.
    static QColor plainBackground(platform::ColorScheme scheme);
    /// Paints the container background for a skin's raw name into rect.
    static void paintBackground(
        QPainter &painter, const QRectF &rect, const QString &skin, platform::ColorScheme scheme);

    QSize sizeHint() const override;

Q_SIGNALS:
    void schemeChanged(platform::ColorScheme scheme);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyScheme();

    Entry m_entry;
    std::optional<platform::ColorScheme> m_environment;
    platform::ColorScheme m_applied = platform::ColorScheme::Light;
    CalculatorPanel *m_panel;
    bool m_followsScreenReader = false;
};
