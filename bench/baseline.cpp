// The baseline of the benchmarks: a Qt program that shows a tray icon and runs its event loop.
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char *argv[])
{
    QApplication::setApplicationName(QStringLiteral("VorlaneBaseline"));
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(247, 190, 30));
        p.drawEllipse(QRectF(2, 1, 12, 12));
    }
    QSystemTrayIcon tray { QIcon(pixmap) };
    tray.setToolTip(QStringLiteral("VorlaneBaseline"));
    tray.show();
    return app.exec();
}
