// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for the tray app at rest: the least a Qt Widgets program does to keep an icon in
// the tray and a 320 × 418 window, shown, or with --hidden only the icon.
#include <QApplication>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::black);
    QSystemTrayIcon icon((QIcon(pixmap)));
    icon.show();
    QWidget window;
    window.resize(320, 418);
    if (!app.arguments().contains(QStringLiteral("--hidden")))
        window.show();
    return app.exec();
}
