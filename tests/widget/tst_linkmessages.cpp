#include "shell/linkmessages.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

#ifdef Q_OS_LINUX
#include <grp.h>
#include <pwd.h>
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
    // a device the user may not open, who may: its group when the group may read and write it,
    // otherwise only its owner.
    void settingsNeeded_data()
    {
        QTest::addColumn<int>("cause");
        QTest::addColumn<int>("mode"); // the device's permissions
        QTest::addColumn<QString>("hint"); // "group", "owner" or empty
        QTest::newRow("refused") << int(LineError::Cause::Refused) << 0660 << "";
        QTest::newRow("denied, the group may read and write")
            << int(LineError::Cause::NoPermission) << 0660 << "group";
        QTest::newRow("denied, owner only")
            << int(LineError::Cause::NoPermission) << 0600 << "owner";
        QTest::newRow("denied, the group may only read")
            << int(LineError::Cause::NoPermission) << 0640 << "owner";
        QTest::newRow("denied, the group may only write")
            << int(LineError::Cause::NoPermission) << 0620 << "owner";
        QTest::newRow("denied, nobody may") << int(LineError::Cause::NoPermission) << 0 << "owner";
    }
    void settingsNeeded()
    {
        QFETCH(int, cause);
        QFETCH(int, mode);
        QFETCH(QString, hint);
        QTemporaryDir dir;
#ifdef Q_OS_WIN
        // A port is a COM number there; the message names it as the windows show it.
        const std::string port = "7";
        const std::string device = "COM7";
        Q_UNUSED(mode);
#else
        const std::string device = dir.filePath("ttyUSB7").toStdString();
        const std::string port = device;
        std::ofstream(device) << "";
        QCOMPARE(::chmod(device.c_str(), mode_t(mode)), 0);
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
        const group *owners = ::getgrgid(info.st_gid);
        const passwd *owner = ::getpwuid(info.st_uid);
        QVERIFY(owners && owner);
        const QString groupHint = QStringLiteral("You may need to be in the group \"%1\" that "
                                                 "owns the device")
                                      .arg(owners->gr_name);
        const QString ownerHint
            = QStringLiteral("Only the device's owner \"%1\" may open it.").arg(owner->pw_name);
        QVERIFY2(m_told[0].contains(groupHint) == (hint == "group"), qPrintable(m_told[0]));
        QVERIFY2(m_told[0].contains(ownerHint) == (hint == "owner"), qPrintable(m_told[0]));
        if (hint != "group")
            QVERIFY2(!m_told[0].contains(QStringLiteral("group")), qPrintable(m_told[0]));
#else
        // Only Linux has a group to name.
        Q_UNUSED(hint);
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
