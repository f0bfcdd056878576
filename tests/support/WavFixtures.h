// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace wavfixtures {

inline QByteArray u32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

inline QByteArray u16(quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    return QByteArray(b, 2);
}

inline QByteArray chunk(const QByteArray &id, const QByteArray &payload, bool pad = true)
{
    QByteArray c = id + u32(quint32(payload.size())) + payload;
    if (pad && payload.size() % 2)
        c.append('\0');
    return c;
}

inline QByteArray fmtChunk(quint16 channels = 1, quint32 rate = 24000, quint16 bits = 16)
{
    const quint16 frame = quint16(channels * bits / 8);
    return chunk(
        "fmt ", u16(1) + u16(channels) + u32(rate) + u32(rate * frame) + u16(frame) + u16(bits));
}

/// A RIFF WAVE image of the given chunks (the RIFF size is filled in).
inline QByteArray riff(const QByteArray &chunks)
{
    return "RIFF" + u32(quint32(chunks.size() + 4)) + "WAVE" + chunks;
}

/// A canonical 16-bit mono 24 kHz image whose data chunk holds samples.
inline QByteArray canonical(const QByteArray &samples)
{
    return riff(fmtChunk() + chunk("data", samples));
}

/// Samples of a recognisable, non-silent pattern.
inline QByteArray pattern(qsizetype bytes, char seed)
{
    QByteArray b(bytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes; ++i)
        b[i] = char(seed + i * 7);
    return b;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace wavfixtures
