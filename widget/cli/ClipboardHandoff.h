// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Pasteboard.h"

#include <QString>

/// The pasteboard of a short-lived process. An X11 clipboard lives only as long as the
/// program that owns it, so the text is handed to a detached copy of this program that
/// takes the clipboard, confirms it, and serves the text until another program takes the
/// clipboard over.
class ClipboardHandoff final : public platform::Pasteboard
{
public:
    /// The hidden argument that starts the owner.
    static constexpr const char *ownerArgument = "--serve-clipboard";

    /// True once the owner confirmed that it holds the clipboard with text.
    bool setString(const QString &text) override;
    /// The text this process last handed over; this process never reads the clipboard.
    QString string() const override { return m_text; }

    /// Why the last setString() failed.
    QString errorString() const { return m_error; }

    /// The owner's side: reads the text from standard input, takes the clipboard, writes
    /// "ok" (or "error <why>") to standard output and serves until it loses the clipboard.
    static int runOwner(int argc, char **argv);

private:
    QString m_text;
    QString m_error;
};
