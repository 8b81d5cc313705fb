#pragma once

#include <QtGlobal>

// The serial line the program uses on this platform. On Windows the line talks to the
// communications API itself: it reads exactly when the program looks, needs no event
// notifications from the device, and notices an unplugged adapter by its failing status call.
#ifdef Q_OS_WIN
#include "platform/winserialline.h"
namespace vorlane {
using SystemSerialLine = WinSerialLine;
}
#else
#include "platform/qtserialline.h"
namespace vorlane {
using SystemSerialLine = QtSerialLine;
}
#endif
