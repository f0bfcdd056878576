// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Calculator.h"
#include "CalculatorPanel.h"

#include <QObject>
#include <QString>

#include <optional>

/// What the rail's audio buttons choose: key clicks, spoken keys, or neither.
enum class AudioMode { Off, Keys, Speech };

/// What the workspace views show and send: the app's calculator and the presentation around
/// the panel. The app's session is the one implementation; the views depend only on this, so
/// that the workspace needs nothing of the app.
class WorkspaceModel : public QObject
{
    Q_OBJECT
public:
    static constexpr double historyOpenWidth = CalculatorPanel::sidebarBlockWidth;
    static constexpr double railOpenWidth = 44;
    static constexpr double panelColumnWidth = CalculatorPanel::faceColumnWidth;

    using QObject::QObject;

    virtual const Calculator &calculator() const = 0;
    virtual bool settingsOpen() const = 0;
    virtual double railWidth() const = 0;
    virtual double historyWidth() const = 0;
    virtual double menuArrowX() const = 0;
    virtual const std::optional<QString> &activeSymbol() const = 0;
    virtual bool showingAbout() const = 0;
    virtual qint64 feedbackToken() const = 0;
    virtual bool copiedFeedback() const = 0;
    /// 320 + historyWidth + railWidth: the whole strip.
    double panelWidth() const { return panelColumnWidth + historyWidth() + railWidth(); }
    /// Whether docking the window hides it behind a tray icon; without a tray it minimises.
    bool docksToTray() const { return m_docksToTray; }
    void setDocksToTray(bool docks)
    {
        if (m_docksToTray == docks)
            return;
        m_docksToTray = docks;
        Q_EMIT docksToTrayChanged(docks);
    }

    virtual void setShowingAbout(bool showing) = 0;
    /// Handles one key of the panel, the sidebar or the history button.
    virtual void press(const QString &key) = 0;
    /// Stores mode as the settings keySound and speakCalculation.
    virtual void setAudioMode(AudioMode mode) = 0;
    /// Opens or closes the settings rail.
    virtual void toggleSettings() = 0;

Q_SIGNALS:
    void calculatorChanged();
    /// The records or the cleared records changed; comes just before calculatorChanged.
    void historyChanged();
    void settingsOpenChanged(bool open);
    void railWidthChanged(double width);
    void historyWidthChanged(double width);
    void menuArrowXChanged(double x);
    void activeSymbolChanged();
    void showingAboutChanged(bool showing);
    /// copiedFeedback is already set when this arrives.
    void feedbackTokenChanged(qint64 token);
    void copiedFeedbackChanged(bool copied);
    /// Any published field changed; views that draw several of them listen here.
    void changed();
    void docksToTrayChanged(bool docks);

private:
    bool m_docksToTray = true;
};
