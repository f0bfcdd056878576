// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace platform {

/// The general pasteboard: the desktop clipboard, plain UTF-8 text.
class Pasteboard
{
public:
    virtual ~Pasteboard() = default;

    /// Replaces the whole clipboard content with text; false when no clipboard could be
    /// reached (for example without a display).
    virtual bool setString(const QString &text) = 0;
    /// The current plain text, empty when there is none.
    virtual QString string() const = 0;

    /// The process's clipboard: the one installed with setGeneral() (a fake in tests, the
    /// command line's hand-off), else the desktop's once SystemPasteboard::install() ran,
    /// else one that copies nothing.
    static Pasteboard &general();
    static void setGeneral(Pasteboard *pasteboard);
    static void setSystem(Pasteboard *pasteboard);
};

} // namespace platform
