#include "common/variables.h"
#include "settings/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "support/qtfiles.h"

#include <functional>

#ifndef _WIN32
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using vorlane::chooseSettingsLocation;
using vorlane::LoadSettings;
using vorlane::SaveSettings;
using vorlane::SettingsLocation;
using vorlane::Variables;

using namespace vorlane::test;

namespace {

constexpr auto ReadOnlyFolder = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
constexpr auto OpenFolder
    = ReadOnlyFolder | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
constexpr auto EveryoneWrites = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
    | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
constexpr auto NobodyWrites = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;

// Runs step as a user that the folders' permissions bind: the test itself, or when it runs as
// root (who may write anything), a child process as "nobody". Returns what step returned.
bool asPlainUser(const std::function<bool()> &step)
{
#ifndef _WIN32
    if (::geteuid() == 0) {
        const pid_t child = ::fork();
        if (child == 0) {
            const gid_t nogroup = 65534;
            const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(nogroup) == 0
                && ::setuid(65534) == 0 && ::geteuid() != 0;
            ::_exit(dropped && step() ? 0 : 1);
        }
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)
            && WEXITSTATUS(status) == 0;
    }
#endif
    return step();
}

// A program folder and a home folder in a temporary folder that every user may enter; gives
// the program folder its write permission back at the end, so that all can be removed.
struct Folders
{
    Folders()
    {
        QFile::setPermissions(top.path(), ReadOnlyFolder | QFile::WriteOwner);
        QDir(top.path()).mkdir(QStringLiteral("program"));
        QDir(top.path()).mkdir(QStringLiteral("home"));
        QFile::setPermissions(home(), OpenFolder);
    }
    ~Folders() { QFile::setPermissions(program(), OpenFolder); }

    QString program() const { return top.filePath(QStringLiteral("program")); }
    QString home() const { return top.filePath(QStringLiteral("home")); }
    QString beside() const { return program() + QStringLiteral("/Settings.ini"); }
    QString userFolder() const { return home() + QStringLiteral("/config/Vorlane"); }
    QString userFile() const { return userFolder() + QStringLiteral("/Settings.ini"); }

    QTemporaryDir top;
};

} // namespace

class TestSettingsLocation : public QObject
{
    Q_OBJECT

private slots:
    void portableFolderKeepsTheFile_data();
    void portableFolderKeepsTheFile();
    void writableFileInReadOnlyFolderIsWrittenInPlace();
    void readOnlyProgramFolderFallsBackToTheUser_data();
    void readOnlyProgramFolderFallsBackToTheUser();
    void saveFollowsSymbolicLinks();
};

void TestSettingsLocation::portableFolderKeepsTheFile_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("no file yet") << false;
    QTest::newRow("file there") << true;
}

// A folder the user may write (a build folder, an unpacked zip): Settings.ini beside the program.
void TestSettingsLocation::portableFolderKeepsTheFile()
{
    QFETCH(bool, present);
    Folders f;
    QVERIFY(QFile::setPermissions(f.program(), OpenFolder));
    if (present)
        QVERIFY(writeFile(f.beside(), "[Port]\r\nCOM=4\r\n"));

    const SettingsLocation location
        = chooseSettingsLocation(toPath(f.program()), toPath(f.userFolder()));
    QCOMPARE(location.file, toPath(f.beside()));
    QCOMPARE(location.current(), toPath(f.beside()));
    QVERIFY(entries(f.program()) == (present ? QStringList { "Settings.ini" } : QStringList()));
}

// An installed program's folder that the user cannot write, holding a Settings.ini the user may
// write: the file stays where it is and is written in place, as the Windows profile calls do.
void TestSettingsLocation::writableFileInReadOnlyFolderIsWrittenInPlace()
{
#ifdef _WIN32
    QSKIP("Windows keeps no write permission on folders that a test could take away");
#endif
    Folders f;
    const QByteArray old = "; the shop's settings\r\n[Port]\r\nCOM=4\r\nSpeed=19200\r\n"
                           "[Other]\r\nkeep=me and all that follows, which is longer\r\n";
    QVERIFY(writeFile(f.beside(), old));
    QVERIFY(QFile::setPermissions(f.beside(), EveryoneWrites));
    QVERIFY(QFile::setPermissions(f.program(), ReadOnlyFolder));

    const std::string program = toPath(f.program());
    const std::string user = toPath(f.userFolder());
    const std::string beside = toPath(f.beside());
    QVERIFY(asPlainUser([&] {
        const SettingsLocation location = chooseSettingsLocation(program, user);
        Variables vars;
        vars.Port = "7";
        vars.Speed = "115200";
        std::string reason;
        return location.file == beside && location.current() == beside
            && SaveSettings(vars, location, &reason);
    }));

    QCOMPARE(readFile(f.beside()),
        QByteArray("; the shop's settings\r\n[Port]\r\nCOM=7\r\nSpeed=115200\r\n"
                   "[Other]\r\nkeep=me and all that follows, which is longer\r\n"));
    QCOMPARE(entries(f.program()), QStringList { "Settings.ini" });
    QVERIFY(!QFileInfo::exists(f.home() + "/config"));

    // A shorter content leaves nothing of the longer one behind it.
    QVERIFY(asPlainUser([&] {
        Variables vars;
        vars.Port = "7";
        vars.Speed = "1";
        return SaveSettings(vars, SettingsLocation(beside));
    }));
    QCOMPARE(readFile(f.beside()),
        QByteArray("; the shop's settings\r\n[Port]\r\nCOM=7\r\nSpeed=1\r\n"
                   "[Other]\r\nkeep=me and all that follows, which is longer\r\n"));
}

void TestSettingsLocation::readOnlyProgramFolderFallsBackToTheUser_data()
{
    QTest::addColumn<bool>("besidePresent");
    QTest::newRow("no file beside the program") << false;
    QTest::newRow("read-only file beside the program") << true;
}

// The program folder and its file (if any) are not the user's to write: the settings go to the
// user's own file, which starts from the file beside the program, that file left as it was.
void TestSettingsLocation::readOnlyProgramFolderFallsBackToTheUser()
{
#ifdef _WIN32
    QSKIP("Windows keeps no write permission on folders that a test could take away");
#endif
    QFETCH(bool, besidePresent);
    Folders f;
    const QByteArray old = "[Port]\r\nCOM=4\r\nSpeed=19200\r\n[Other]\r\nkeep=me\r\n";
    if (besidePresent) {
        QVERIFY(writeFile(f.beside(), old));
        QVERIFY(QFile::setPermissions(f.beside(), NobodyWrites));
    }
    QVERIFY(QFile::setPermissions(f.program(), ReadOnlyFolder));

    const std::string program = toPath(f.program());
    const std::string user = toPath(f.userFolder());
    const std::string userFile = toPath(f.userFile());
    const std::string beside = toPath(f.beside());
    const std::string startPort = besidePresent ? "4" : vorlane::DefaultPort;
    const std::string startSpeed = besidePresent ? "19200" : vorlane::DefaultSpeed;
    QVERIFY(asPlainUser([&] {
        const SettingsLocation location = chooseSettingsLocation(program, user);
        if (location.file != userFile || location.startFrom != beside)
            return false;
        // Before the first save the values come from beside the program, or are the defaults.
        Variables vars;
        LoadSettings(vars, location);
        if (vars.Port != startPort || vars.Speed != startSpeed)
            return false;
        vars.Port = "7";
        vars.Speed = "115200";
        if (!SaveSettings(vars, location))
            return false;
        // The next start finds the user's file.
        const SettingsLocation next = chooseSettingsLocation(program, user);
        Variables again;
        LoadSettings(again, next);
        return next.current() == userFile && again.Port == "7" && again.Speed == "115200";
    }));

    QCOMPARE(readFile(f.userFile()),
        besidePresent ? QByteArray("[Port]\r\nCOM=7\r\nSpeed=115200\r\n[Other]\r\nkeep=me\r\n")
                      : QByteArray("[Port]\nCOM=7\nSpeed=115200\n"));
    QCOMPARE(entries(f.program()), besidePresent ? QStringList { "Settings.ini" } : QStringList());
    if (besidePresent)
        QCOMPARE(readFile(f.beside()), old);
}

// A Settings.ini that is a link (to a shared file, say) stays a link; the file it points to gets
// the new values.
void TestSettingsLocation::saveFollowsSymbolicLinks()
{
#ifdef _WIN32
    QSKIP("a link made here would be a Windows shortcut, which the profile calls do not follow");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("shared/real"));
    QVERIFY(QDir(dir.path()).mkdir("program"));
    const QString target = dir.filePath("shared/real/vorlane.ini");
    QVERIFY(writeFile(target, "[Port]\nCOM=4\n[Other]\nkeep=me\n"));
    // A relative link to a relative link: each is resolved from its own folder.
    QCOMPARE(::symlink("real/vorlane.ini", QFile::encodeName(dir.filePath("shared/link.ini"))), 0);
    const QString path = dir.filePath("program/Settings.ini");
    QCOMPARE(::symlink("../shared/link.ini", QFile::encodeName(path)), 0);

    Variables vars;
    vars.Port = "7";
    vars.Speed = "115200";
    std::string reason;
    QVERIFY2(SaveSettings(vars, toPath(path), &reason), reason.c_str());

    QVERIFY(QFileInfo(path).isSymLink());
    QVERIFY(QFileInfo(dir.filePath("shared/link.ini")).isSymLink());
    QCOMPARE(readFile(target), QByteArray("[Port]\nCOM=7\nSpeed=115200\n[Other]\nkeep=me\n"));
    QCOMPARE(entries(dir.filePath("shared/real")), QStringList { "vorlane.ini" });
    QCOMPARE(entries(dir.filePath("program")), QStringList { "Settings.ini" });
    Variables next;
    LoadSettings(next, toPath(path));
    QCOMPARE(next.Port, std::string("7"));
#endif
}

QTEST_GUILESS_MAIN(TestSettingsLocation)
#include "tst_settingslocation.moc"
