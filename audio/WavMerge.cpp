// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorAudio.h"

#include <QtEndian>

namespace {

// Joins WAV clips in two passes. The first walks each clip's chunks to find its samples and adds
// up their sizes, giving up at the first malformed clip; the second writes a new header and copies
// the samples in list order. The helpers read and write little-endian numbers whatever the
// machine's byte order.
constexpr qsizetype canonicalHeaderSize = 44;

quint32 readU32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

bool hasTag(const QByteArray &bytes, qsizetype at, const char (&tag)[5])
{
    return bytes.size() >= at + 4 && std::memcmp(bytes.constData() + at, tag, 4) == 0;
}

void appendU32(QByteArray &out, quint32 value)
{
    char le[4];
    qToLittleEndian(value, le);
    out.append(le, 4);
}

void appendU16(QByteArray &out, quint16 value)
{
    char le[2];
    qToLittleEndian(value, le);
    out.append(le, 2);
}

} // namespace

std::optional<QByteArray> CalculatorAudio::mergeWAV(const QList<QByteArray> &clips)
{
    if (clips.isEmpty())
        return std::nullopt;

    // Where each clip's samples are; copied once the whole list is known to be sound.
    struct Span
    {
        const QByteArray *clip;
        qsizetype from;
        qsizetype size;
    };
    std::vector<Span> spans;
    spans.reserve(clips.size());
    qint64 total = 0;

    for (const QByteArray &clip : clips) {
        const qint64 length = clip.size();
        if (length < canonicalHeaderSize || !hasTag(clip, 0, "RIFF"))
            return std::nullopt;
        // The first chunk follows "RIFF", a 32-bit size and the form type, 12 bytes in all.
        qint64 p = 12;
        for (;;) {
            if (p + 8 > length)
                return std::nullopt;
            const qint64 s = readU32(clip, p + 4);
            // The check above keeps the left side from going negative, and 64-bit arithmetic
            // leaves room for any 32-bit chunk size.
            if (length - p - 8 < s)
                return std::nullopt;
            if (hasTag(clip, p, "data")) {
                spans.push_back({ &clip, qsizetype(p + 8), qsizetype(s) });
                total += s;
                break;
            }
            // Chunks are padded to an even length: a size of 5 moves on by 14 bytes. A 16-byte
            // "fmt " chunk at 12 puts the next one at 36 and its samples at 44.
            p += 8 + s + (s & 1);
        }
    }
    // The header holds 32-bit sizes.
    if (total > qint64(std::numeric_limits<quint32>::max()) - 36)
        return std::nullopt;

    QByteArray out;
    out.reserve(canonicalHeaderSize + total);
    out.append("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 on top of the samples;
    // 7200 sample bytes give 7236.
    appendU32(out, quint32(total + 36));
    out.append("WAVEfmt ", 8);
    appendU32(out, 16);
    appendU16(out, 1); // integer PCM
    appendU16(out, 1); // mono
    appendU32(out, 24000);
    // Bytes per second: 24000 samples of 2 bytes. The format is fixed here and not taken from the
    // clips, whose samples must already have it.
    appendU32(out, 48000);
    appendU16(out, 2);
    appendU16(out, 16);
    out.append("data", 4);
    appendU32(out, quint32(total));
    for (const Span &span : spans)
        out.append(span.clip->constData() + span.from, span.size);
    return out;
}
