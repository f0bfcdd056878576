// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

/// The app's about face: the product name and version, what it does, the invitation to the
/// user-experience group and how to get back. It has no controls.
class AboutFace : public QWidget
{
    Q_OBJECT
public:
    static inline const QString fallbackVersion = QStringLiteral("0.4.0");

    /// The version is the build's short version (the fallback when it is empty).
    explicit AboutFace(QWidget *parent = nullptr);
    AboutFace(const std::optional<QString> &version, QWidget *parent = nullptr);

    /// "版本 " and the version, or the fallback when there is none or it is empty.
    static QString versionLine(const std::optional<QString> &version);

    QString version() const { return m_version; }
    /// The texts in the order they are shown.
    QStringList texts() const;
    /// Where the group row starts: right under the feature list in a short face, at the
    /// bottom in a tall one.
    qreal groupRowTop() const;
    qreal featureListBottom() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    /// Puts each line's accessible element over the line.
    void placeLines();
    struct Layout
    {
        qreal titleRow, version, tagline, divider, features, featureLine, groupRow, hint, bottom;
    };
    enum class Tone { Primary, Secondary, Tertiary };
    /// One drawn line of text: its box, font and colour.
    struct Line
    {
        QRectF rect;
        QFont font;
        Tone tone;
        QString text;
    };
    Layout layout() const;
    /// Every line of text in reading order.
    QList<Line> lines() const;
    /// The texts of lines(), without laying them out.
    QStringList lineTexts() const;

    QString m_version;
    /// The lines as elements of the accessibility tree, in the order of lines().
    QList<QWidget *> m_lineElements;
};
