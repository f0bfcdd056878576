// SPDX-License-Identifier: GPL-3.0-or-later
#include "TimeOfDay.h"

namespace TimeOfDay {

QString format(const QTime &time, const QLocale &locale)
{
    // The C locale's short format carries seconds; a time of day here never does.
    if (locale.language() == QLocale::C)
        return time.toString(QStringLiteral("HH:mm"));
    return locale.toString(time, QLocale::ShortFormat);
}

} // namespace TimeOfDay
