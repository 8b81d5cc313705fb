#include "shell/linkmessages.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

#ifdef Q_OS_LINUX
#include <grp.h>
#include <sys/stat.h>
#endif

using namespace vorlane;

namespace {

QStringList warnings;

void keepWarning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        warnings << text;
}

// A port number as the messages name it: on Linux with the device it means.
QString com(int n)
{
#ifdef Q_OS_LINUX
    return QStringLiteral("COM%1, /dev/ttyS%2").arg(n).arg(n - 1);
#else
    return QStringLiteral("COM%1").arg(n);
#endif
}

} // namespace

// Each report of the link as one warning line, and the reports a user must see at the tray.
class TestLinkMessages : public QObject
{
    Q_OBJECT

private:
    QStringList m_told; // tray messages
    std::unique_ptr<LinkMessages> m_messages;

private slots:
    void init()
    {
        warnings.clear();
        m_told.clear();
        m_messages = std::make_unique<LinkMessages>(
            [this](const QString &text, QSystemTrayIcon::MessageIcon) { m_told << text; });
        qInstallMessageHandler(keepWarning);
    }
    void cleanup() { qInstallMessageHandler(nullptr); }

    void transitions()
    {
        m_messages->linkUp("2", "38400", 5, 80, false);
        m_messages->pollingStarted("3", "19200");
        m_messages->linkLost("/dev/ttyUSB0: the device went away");
        m_messages->linkUp("/dev/ttyUSB0", "38400", 0, 100, true);

        const QStringList lines
            = { "vorlane: link up on " + com(2) + " at 38400: state 5, brightness 80%",
                  "vorlane: polling: no answer from the controller on " + com(3)
                      + " at 19200, asking again every 2.5 s",
                  "vorlane: link lost: /dev/ttyUSB0: the device went away",
                  "vorlane: link up on /dev/ttyUSB0 at 38400: state 0, brightness 100%" };
        QCOMPARE(warnings, lines);
        // Nothing at the tray for a start that goes straight online.
        const QStringList tray = { "No answer from the controller on " + com(3)
                + " at 19200, still trying.",
            "The link to the controller is lost: /dev/ttyUSB0: the device went away. Looking for "
            "it again.",
            "The controller answers on /dev/ttyUSB0 at 38400." };
        QCOMPARE(m_told, tray);
    }

    // The dialog opened by a failure: the step, the port, the speed and the line's reason; for
    // a device the user may not open, the group that owns it.
    void settingsNeeded_data()
    {
        QTest::addColumn<int>("cause");
        QTest::addColumn<bool>("groupHint");
        QTest::newRow("refused") << int(LineError::Cause::Refused) << false;
        QTest::newRow("no permission") << int(LineError::Cause::NoPermission) << true;
    }
    void settingsNeeded()
    {
        QFETCH(int, cause);
        QFETCH(bool, groupHint);
        QTemporaryDir dir;
#ifdef Q_OS_WIN
        // A port is a COM number there; the message names it as the windows show it.
        const std::string port = "7";
        const std::string device = "COM7";
#else
        const std::string device = dir.filePath("ttyUSB7").toStdString();
        const std::string port = device;
        std::ofstream(device) << "";
#endif

        m_messages->settingsNeeded("opening the line", port, "38400",
            LineError(device + ": Permission denied", LineError::Cause(cause)));
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings[0],
            QString::fromStdString("vorlane: settings dialog opened: opening the line failed on "
                + device + " at 38400: " + device + ": Permission denied"));
        QCOMPARE(m_told.size(), 1);
        QVERIFY(m_told[0].contains(QString::fromStdString(device + ": Permission denied")));
#ifdef Q_OS_LINUX
        struct stat info
        { };
        QCOMPARE(::stat(device.c_str(), &info), 0);
        const group *owner = ::getgrgid(info.st_gid);
        QVERIFY(owner);
        const QString hint = QStringLiteral("the group \"%1\"").arg(owner->gr_name);
        QCOMPARE(m_told[0].contains(hint), groupHint);
#else
        // Only Linux has a group to name.
        Q_UNUSED(groupHint);
        QVERIFY(!m_told[0].contains(QStringLiteral("group")));
#endif
    }

    // The controller's adapter followed to another port, or found on two: on stderr and at the
    // tray, the ports as the dialog's box shows them.
    void adapterReports()
    {
        m_messages->adapterFollowed("7", "5");
        m_messages->adapterFollowed("/dev/ttyUSB1", "/dev/ttyUSB0");
        m_messages->adapterAmbiguous("5", { "7", "8" });
        const QStringList lines = { "vorlane: found the controller's adapter on COM7 (was COM5)",
            "vorlane: found the controller's adapter on /dev/ttyUSB1 (was /dev/ttyUSB0)",
            "vorlane: the controller's adapter is not on COM5, and adapters like it are on COM7, "
            "COM8: none of them is used" };
        QCOMPARE(warnings, lines);
        const QStringList tray = { "Found the controller's adapter on COM7 (was COM5).",
            "Found the controller's adapter on /dev/ttyUSB1 (was /dev/ttyUSB0).",
            "The controller's adapter is not on COM5, and adapters like it are on COM7, COM8: none "
            "of them is used. Choose the port in the settings." };
        QCOMPARE(m_told, tray);
    }
};

QTEST_MAIN(TestLinkMessages)
#include "tst_linkmessages.moc"
