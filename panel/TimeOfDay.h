// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>
#include <QString>
#include <QTime>

/// How every list of records, the app's sidebar and the widget's history face alike, shows
/// the time of day of a record: the locale's short time format, without seconds.
namespace TimeOfDay {

QString format(const QTime &time, const QLocale &locale);

} // namespace TimeOfDay
