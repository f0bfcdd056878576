#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace platform {

/// A picture of how a window will look when the program next starts, kept on disk so that the
/// window can show it from the moment it is mapped, before its widgets exist. It is only good
/// for the state it was made from: that state is summed up in a key, and an image is only
/// handed back for the key it was stored with.
namespace LaunchImage {

/// Where the program keeps its launch image: its folder under the user's cache.
QString standardPath();
/// The image stored at path for key, or a null image when there is none, it was stored for
/// another key, or the file is damaged.
QImage load(const QString &path, const QByteArray &key);
/// Stores image for key at path, replacing what was there; false when it could not.
bool save(const QString &path, const QByteArray &key, const QImage &image);

} // namespace LaunchImage

} // namespace platform
