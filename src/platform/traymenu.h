#pragma once

class QMenu;
class QSystemTrayIcon;

namespace vorlane {

// Gives the tray icon its popup menu, opened by the right button at the pointer. On Windows the
// menu opens once the click has taken the foreground from the program (traymenu_win.cpp).
void attachTrayMenu(QSystemTrayIcon *tray, QMenu *menu);

} // namespace vorlane
