// SPDX-License-Identifier: GPL-3.0-or-later
#include "WidgetGallery.h"

#include "CalculatorWidgets.h"
#include "PanelFont.h"
#include "WidgetRenderer.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {
constexpr double previewScale = 0.4;
}

// Lays out three grid rows for each widget: the preview spans them in column 0, with name,
// description and button stacked in column 1.
WidgetGallery::WidgetGallery(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("添加小组件"));
    auto *grid = new QGridLayout(this);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(14);
    int row = 0;
    for (const CalculatorWidget *widget : CalculatorWidgets::widgets()) {
        auto *preview = new QLabel(this);
        // The gallery shows the user's real calculator, as a placed widget would.
        const QImage image = WidgetRenderer::render(
            widget->snapshot(AppearanceConfiguration()), std::nullopt, devicePixelRatioF());
        // Pixels become points before scaling: an image of 728 by 764 pixels at ratio 2 is 364 by
        // 382 points, and its preview 146 by 153.
        const QSize size
            = (QSizeF(image.size()) / image.devicePixelRatio() * previewScale).toSize();
        QPixmap pixmap = QPixmap::fromImage(image.scaled(
            size * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        // The pixmap was scaled to device pixels to stay sharp. Without its ratio, a screen at
        // ratio 2 would show it twice as large.
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        preview->setPixmap(pixmap);
        grid->addWidget(preview, row, 0, 3, 1);

        auto *name = new QLabel(widget->displayName(), this);
        name->setFont(PanelFont::system(14, QFont::DemiBold));
        grid->addWidget(name, row, 1);
        auto *description = new QLabel(widget->description(), this);
        description->setFont(PanelFont::system(12));
        description->setWordWrap(true);
        grid->addWidget(description, row + 1, 1);
        auto *add = new QPushButton(QStringLiteral("添加"), this);
        add->setAccessibleName(QStringLiteral("添加") + widget->displayName());
        const QString kind = widget->kind();
        connect(add, &QPushButton::clicked, this, [this, kind] {
            // Sent before the dialog closes. The kind is captured by value because the loop's
            // variables are gone when the button is clicked.
            Q_EMIT addRequested(kind);
            accept();
        });
        grid->addWidget(add, row + 2, 1, Qt::AlignLeft | Qt::AlignTop);
        row += 3;
    }
    auto *close = new QPushButton(QStringLiteral("完成"), this);
    // Leaves without addRequested, so closing this way places nothing.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    grid->addWidget(close, row, 1, Qt::AlignRight);
}
