#include "platform/traymenu.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace vorlane {

void attachTrayMenu(QSystemTrayIcon *tray, QMenu *menu)
{
    // The toolkit opens it at the pointer (or hands it to the desktop's own tray).
    tray->setContextMenu(menu);
}

} // namespace vorlane
