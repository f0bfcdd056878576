// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Pasteboard.h"

#include <QStringList>

/// An in-memory clipboard that records every text put on it. Install it with
/// platform::Pasteboard::setGeneral(&pasteboard) (and put nullptr back when done).
class FakePasteboard final : public platform::Pasteboard
{
public:
    bool setString(const QString &text) override;
    QString string() const override { return m_text; }

    /// Every text successfully set, oldest first.
    QStringList writes;
    /// When false, setString fails as if no clipboard could be reached.
    bool reachable = true;

private:
    QString m_text;
};
