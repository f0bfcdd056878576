// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing the app's calculator panel at the window size (320 × 385), offscreen.
#include "CalculatorPanel.h"
#include "Desktop.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

const QSize panelSize(320, 385);

std::unique_ptr<CalculatorPanel> makePanel()
{
    auto panel = std::make_unique<CalculatorPanel>(CalculatorPanel::Mode::App);
    panel->setColorScheme(platform::ColorScheme::Light);
    panel->setSkin(QStringLiteral("warm"));
    panel->resize(panelSize);
    panel->show();
    return panel;
}

Calculator midCalculation()
{
    Calculator calculator;
    for (const char *key : { "1", "2", "+", "3", "4", "×", "5" })
        calculator.press(QString::fromUtf8(key));
    return calculator;
}

// A panel built and drawn for the first time.
void BM_PanelFirstDraw(benchmark::State &state)
{
    QImage image(panelSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        auto panel = makePanel();
        panel->setCalculator(midCalculation());
        panel->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PanelFirstDraw)->Unit(benchmark::kMicrosecond);

// The whole panel drawn again, as after an exposure.
void BM_PanelDraw(benchmark::State &state)
{
    auto panel = makePanel();
    panel->setCalculator(midCalculation());
    QImage image(panelSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        panel->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PanelDraw)->Unit(benchmark::kMicrosecond);

// One key: the new state handed in, then the whole panel drawn.
void BM_RedrawAfterKey(benchmark::State &state)
{
    auto panel = makePanel();
    Calculator calculator = midCalculation();
    QImage image(panelSize, QImage::Format_ARGB32_Premultiplied);
    int digit = 0;
    for (auto _ : state) {
        calculator.press(QString::number(digit++ % 10));
        panel->setCalculator(calculator);
        panel->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_RedrawAfterKey)->Unit(benchmark::kMicrosecond);

// One key with only what it changes drawn: the caption line and the display.
void BM_RedrawAfterKeyChangedArea(benchmark::State &state)
{
    auto panel = makePanel();
    Calculator calculator = midCalculation();
    QImage image(panelSize, QImage::Format_ARGB32_Premultiplied);
    const QRegion changed(QRect(0, 0, 320, 107));
    int digit = 0;
    for (auto _ : state) {
        calculator.press(QString::number(digit++ % 10));
        panel->setCalculator(calculator);
        panel->render(&image, QPoint(), changed);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_RedrawAfterKeyChangedArea)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
