// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakePasteboard.h"

bool FakePasteboard::setString(const QString &text)
{
    // A failed write leaves both the text and the record as they were.
    if (!reachable)
        return false;
    m_text = text;
    writes.append(text);
    return true;
}
