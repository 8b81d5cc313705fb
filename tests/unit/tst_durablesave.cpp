// A save killed at any moment leaves Settings.ini whole: the old content or the new one, never a
// mix of the two and never a half file. What killed saves leave beside it goes once it is stale.
#include "common/variables.h"
#include "settings/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "support/qtfiles.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#ifndef _WIN32
#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using vorlane::LoadSettings;
using vorlane::SaveSettings;
using vorlane::Variables;

using namespace vorlane::test;

namespace {

struct Pair
{
    std::string port;
    std::string speed;
    // Settings.ini as a save writes it into an empty folder, or over the other pair's file.
    QByteArray file() const
    {
        return QByteArray("[Port]\nCOM=") + port.c_str() + "\nSpeed=" + speed.c_str() + "\n";
    }
};

// Back-dates a file or folder by an hour.
void makeOld(const QString &path)
{
#ifdef Q_OS_WIN
    // The C run-time cannot change a folder's time there; the system call can.
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()),
        FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    QVERIFY(h != INVALID_HANDLE_VALUE);
    FILETIME now {};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t { { now.dwLowDateTime, now.dwHighDateTime } };
    t.QuadPart -= 36000000000ULL; // an hour, in 100 ns steps
    const FILETIME old { t.LowPart, t.HighPart };
    QVERIFY(SetFileTime(h, nullptr, nullptr, &old));
    CloseHandle(h);
#else
    namespace fs = std::filesystem;
    const fs::path p(QFile::encodeName(path).toStdString());
    fs::last_write_time(p, fs::last_write_time(p) - std::chrono::hours(1));
#endif
}

// A new file's line end: Windows programs write CRLF.
#ifdef Q_OS_WIN
constexpr const char *NewLine = "\r\n";
#else
constexpr const char *NewLine = "\n";
#endif

} // namespace

class TestDurableSave : public QObject
{
    Q_OBJECT

private slots:
    void killedSaveLeavesOldOrNew();
    void onlyStaleTemporariesGo_data();
    void onlyStaleTemporariesGo();
    void replacedWhileOpenForReading();
};

void TestDurableSave::killedSaveLeavesOldOrNew()
{
#ifdef _WIN32
    QSKIP("needs fork and SIGKILL");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString filePath = dir.filePath("Settings.ini");
    const std::string path = vorlane::settingsFilePath(QFile::encodeName(dir.path()).toStdString());

    // One short pair and one long enough that its file takes a while to write.
    const Pair pairs[2] = {
        { "2", "38400" },
        { "/dev/serial/by-id/usb-Vorlane_Controller_" + std::string(159, 'a'), "115200" },
    };
    QCOMPARE(pairs[1].port.size(), std::size_t(200));
    {
        QFile file(filePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(pairs[0].file()), qint64(pairs[0].file().size()));
    }

    const QRegularExpression temporary("^Settings\\.ini\\.[0-9a-f]{8}\\.tmp$");
    std::mt19937 random(20240601);
    constexpr int Kills = 200;
    int survived = 0;
    int changed = 0;
    int current = 0;
    for (int kill = 0; kill < Kills; ++kill) {
        const pid_t child = ::fork();
        QVERIFY2(child >= 0, "fork failed");
        if (child == 0) {
            // Saves for ever, the other pair first; only the kill ends this.
            Variables vars;
            for (int n = 1 - current;; n = 1 - n) {
                vars.Port = pairs[n].port;
                vars.Speed = pairs[n].speed;
                SaveSettings(vars, path);
            }
        }

        ::usleep(std::uniform_int_distribution<useconds_t>(0, 5000)(random));
        ::kill(child, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL,
            "the saving child ended on its own");

        const QByteArray bytes = readFile(filePath);
        const int now = bytes == pairs[0].file() ? 0 : bytes == pairs[1].file() ? 1 : -1;
        QVERIFY2(now >= 0,
            qPrintable(QString("kill %1 left Settings.ini as: %2").arg(kill).arg(bytes.left(80))));
        Variables vars;
        LoadSettings(vars, path);
        QCOMPARE(vars.Port, pairs[now].port);
        QCOMPARE(vars.Speed, pairs[now].speed);

        for (const QString &name :
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            QVERIFY2(name == "Settings.ini" || temporary.match(name).hasMatch(),
                qPrintable("stray file " + name));
        changed += now != current;
        current = now;
        ++survived;
    }

    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    qInfo("%d of %d kills survived; the content changed %d times; %d temporaries left behind",
        survived, Kills, changed, int(left.size()) - 1);

    // Once the killed saves' temporaries are old, the next save removes them.
    for (const QString &name : left)
        if (name != "Settings.ini")
            makeOld(dir.filePath(name));
    Variables vars;
    vars.Port = pairs[0].port;
    vars.Speed = pairs[0].speed;
    SaveSettings(vars, path);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { "Settings.ini" });
    QCOMPARE(readFile(filePath), pairs[0].file());
#endif
}

void TestDurableSave::onlyStaleTemporariesGo_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("old");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("removed");
    QTest::newRow("old temporary") << "Settings.ini.0123abcd.tmp" << true << false << true;
    QTest::newRow("fresh temporary, maybe a live save's")
        << "Settings.ini.0123abcd.tmp" << false << false << false;
    QTest::newRow("upper-case tag") << "Settings.ini.0123ABCD.tmp" << true << false << false;
    QTest::newRow("short tag") << "Settings.ini.0123abc.tmp" << true << false << false;
    QTest::newRow("another file's") << "Other.ini.0123abcd.tmp" << true << false << false;
    QTest::newRow("user's copy") << "Settings.ini.backup.tmp" << true << false << false;
    QTest::newRow("a folder of that name") << "Settings.ini.0123abcd.tmp" << true << true << false;
}

void TestDurableSave::onlyStaleTemporariesGo()
{
    QFETCH(QString, name);
    QFETCH(bool, old);
    QFETCH(bool, folder);
    QFETCH(bool, removed);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString other = dir.filePath(name);
    if (folder) {
        QVERIFY(QDir(dir.path()).mkdir(name));
    } else {
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Port]\nCOM=");
    }
    if (old)
        makeOld(other);

    Variables vars;
    vars.Port = "3";
    vars.Speed = "19200";
    SaveSettings(vars, vorlane::settingsFilePath(QFile::encodeName(dir.path()).toStdString()));
    QCOMPARE(readFile(dir.filePath("Settings.ini")),
        QByteArray("[Port]") + NewLine + "COM=3" + NewLine + "Speed=19200" + NewLine);
    QCOMPARE(QFileInfo::exists(other), !removed);
}

// Another program reads the file and keeps it open (an editor, a virus scanner): the save still
// lands, and the file never holds less than a whole version.
void TestDurableSave::replacedWhileOpenForReading()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("Settings.ini");
    QVERIFY(writeFile(file, "[Port]\r\nCOM=3\r\nSpeed=19200\r\n"));
#ifdef Q_OS_WIN
    // As most programs open a file to read it: others may read and write, but not delete it,
    // so it cannot be renamed over.
    const HANDLE reader = CreateFileW(reinterpret_cast<const wchar_t *>(file.utf16()),
        GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    QVERIFY(reader != INVALID_HANDLE_VALUE);
    const auto closeReader = qScopeGuard([&] { CloseHandle(reader); });
#else
    QFile reader(file);
    QVERIFY(reader.open(QIODevice::ReadOnly));
#endif
    Variables vars;
    vars.Port = "12";
    vars.Speed = "57600";
    QVERIFY(SaveSettings(vars, vorlane::settingsFilePath(QFile::encodeName(dir.path()).toStdString())));
    QCOMPARE(readFile(file), QByteArray("[Port]\r\nCOM=12\r\nSpeed=57600\r\n"));
    // No temporary file is left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "Settings.ini" });
}

QTEST_GUILESS_MAIN(TestDurableSave)
#include "tst_durablesave.moc"
