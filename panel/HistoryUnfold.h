// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGraphicsEffect>
#include <QImage>
#include <QRectF>
#include <QTransform>

class QPainter;
struct Palette;

/// The fold of the app's history sidebar block: at progress 0 it is turned by −68 degrees
/// about its right edge, blurred by 1.4 points, shaded and transparent; it is opaque from
/// progress 0.25 and flat, sharp and unshaded at 1. Under reduce motion none of it applies.
struct HistoryUnfold
{
    static constexpr double perspective = 0.35;
    static constexpr double foldAngle = -68;
    static constexpr double foldBlur = 1.4;
    static constexpr double shadeBlack = 0.16;
    static constexpr double shadeWhite = 0.10;
    static constexpr double cardRadius = 16;
    static constexpr double cardOpacity = 0.035;

    double progress = 1;
    bool reduceMotion = false;

    /// How much of the fold is applied: 0 flat … 1 fully folded.
    double strength() const { return reduceMotion ? 0.0 : 1.0 - progress; }
    double opacity() const;
    double angle() const { return foldAngle * strength(); }
    double blurRadius() const { return foldBlur * strength(); }
    double shadingBlack() const { return shadeBlack * strength(); }
    double shadingWhite() const { return shadeWhite * strength(); }
    bool isIdentity() const { return strength() == 0 && opacity() == 1; }

    /// The turn about the middle of the right edge of a block of this size.
    QTransform transform(const QSizeF &size) const;

    /// The sidebar card: frame inset 7 left, 3 right, 7 top and bottom.
    static QRectF cardRect(const QRectF &frame);
    /// The card behind the content.
    static void paintCard(QPainter &painter, const QRectF &frame, const Palette &palette);
    /// The shading in front of the content.
    void paintShading(QPainter &painter, const QRectF &frame) const;
};

/// A Gaussian blur of standard deviation radius, letting the edges fade into transparency.
QImage blurred(const QImage &image, double radius);

/// Applies HistoryUnfold to the sidebar block it is set on.
class HistoryUnfoldEffect : public QGraphicsEffect
{
    Q_OBJECT
public:
    explicit HistoryUnfoldEffect(QObject *parent = nullptr);

    void setUnfold(const HistoryUnfold &unfold);
    const HistoryUnfold &unfold() const { return m_unfold; }

    QRectF boundingRectFor(const QRectF &rect) const override;

protected:
    void draw(QPainter *painter) override;

private:
    void updateFolded(const QImage &flat, const QRectF &frame);
    const QImage &mixed(double strength);

    HistoryUnfold m_unfold;
    QImage m_flat; // the block as drawn: sharp, unshaded
    QImage m_folded; // shaded and blurred as at the full fold
    QImage m_mixed;
};
