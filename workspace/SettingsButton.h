#pragma once

#include "NativePlainButton.h"

class CalculatorSession;

/// The gear at the header's right end: opens or closes the settings rail, orange while open.
class SettingsButton : public NativePlainButton
{
    Q_OBJECT
public:
    explicit SettingsButton(CalculatorSession &session, QWidget *parent = nullptr);

private:
    void refresh();

    CalculatorSession &m_session;
};
