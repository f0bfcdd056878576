// The yardstick for the tray app's first click: the least a Qt Widgets program does to answer a
// click on a 320 × 418 window, a push button that counts its clicks in its label.
#include <QApplication>
#include <QPushButton>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QPushButton button(QStringLiteral("0"));
    int clicks = 0;
    QObject::connect(
        &button, &QPushButton::clicked, [&] { button.setText(QString::number(++clicks)); });
    button.resize(320, 418);
    button.show();
    return app.exec();
}
