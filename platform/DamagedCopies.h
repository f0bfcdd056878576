// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

/// Copies of stored bytes that could not be decoded, kept beside the store ("<path>.damaged",
/// then "<path>.damaged.2", …) before anything replaces them, so that one bad write never
/// silently destroys what they may still hold.
namespace DamagedCopies {

/// Keeps bytes aside, once: bytes already kept under path are not copied again.
void keep(const QString &path, const QByteArray &bytes);
/// Moves a file that cannot be read at all aside whole (a rename needs no read access).
void moveAside(const QString &path);
/// Where the latest copy for path was kept ("<path>.damaged" when there is none yet).
QString latest(const QString &path);

} // namespace DamagedCopies

} // namespace platform
