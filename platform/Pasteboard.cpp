// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pasteboard.h"

namespace platform {

namespace {

/// What a process without a desktop clipboard copies to: nothing.
class NoPasteboard final : public Pasteboard
{
public:
    bool setString(const QString &) override { return false; }
    QString string() const override { return {}; }
};

Pasteboard *installed = nullptr;
Pasteboard *desktop = nullptr;

} // namespace

Pasteboard &Pasteboard::general()
{
    static NoPasteboard none;
    if (installed)
        return *installed;
    return desktop ? *desktop : none;
}

void Pasteboard::setGeneral(Pasteboard *pasteboard)
{
    installed = pasteboard;
}

void Pasteboard::setSystem(Pasteboard *pasteboard)
{
    desktop = pasteboard;
}

} // namespace platform
