#pragma once

#include <QByteArray>

namespace platform {

/// While one exists, a display that Qt cannot open ends the program with a plain message on
/// standard error and exit status 1, instead of Qt's abort and its advice to reinstall. Qt's
/// own platform messages are held back meanwhile and passed on once the display is open.
class DisplayOpening
{
public:
    explicit DisplayOpening(QByteArray program);
    ~DisplayOpening();
    DisplayOpening(const DisplayOpening &) = delete;
    DisplayOpening &operator=(const DisplayOpening &) = delete;
};

} // namespace platform
