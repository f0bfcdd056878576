// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for the tray app's first click: the least a Qt Widgets program does to answer a
// click on a 320 × 418 window, a push button that counts its clicks in its label. With
// --report-clicks it prints the count 1.5 s after its start and quits.
#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QPushButton button(QStringLiteral("0"));
    int clicks = 0;
    QObject::connect(
        &button, &QPushButton::clicked, [&] { button.setText(QString::number(++clicks)); });
    button.resize(320, 418);
    button.show();
    if (app.arguments().contains(QStringLiteral("--report-clicks"))) {
        QTimer::singleShot(1500, &app, [&] {
            std::printf("%d\n", clicks);
            std::fflush(stdout);
            app.quit();
        });
    }
    return app.exec();
}
