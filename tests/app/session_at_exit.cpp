// Builds the shared session before anything has touched the system clock, presses an
// operator, which schedules the end of its highlight, and ends at once, through the
// destructors of the program's statics.
#include "CalculatorSession.h"
#include "Defaults.h"

#include <QApplication>

int main(int argc, char **argv)
{
    CalculatorSession::preload(QStringLiteral("beadgrid"));
    QApplication app(argc, argv);
    platform::Defaults::setProcessDomain(QStringLiteral("beadgrid"));
    CalculatorSession::shared().press(QStringLiteral("×"));
    return 0;
}
