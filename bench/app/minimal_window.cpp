// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for the tray app's start: the least a Qt Widgets program does to put a
// 320 × 418 window on screen.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(320, 418);
    window.show();
    return app.exec();
}
