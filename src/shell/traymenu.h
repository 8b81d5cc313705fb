#pragma once

class QMenu;
class QSystemTrayIcon;

namespace vorlane {

// Gives the tray icon its popup menu, opened by the right button at the pointer.
void attachTrayMenu(QSystemTrayIcon *tray, QMenu *menu);

} // namespace vorlane
