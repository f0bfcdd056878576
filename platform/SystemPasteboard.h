// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Pasteboard.h"

namespace platform {

/// The clipboard of a process that runs a QGuiApplication. It serves the text only while
/// the process lives; short-lived programs hand it to a longer-lived owner instead.
class SystemPasteboard final : public Pasteboard
{
public:
    bool setString(const QString &text) override;
    QString string() const override;

    /// Makes the desktop's clipboard the process's general pasteboard.
    static void install();
};

} // namespace platform
