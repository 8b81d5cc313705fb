// A save killed at any moment leaves Settings.ini whole: the old content or the new one, never a
// mix of the two and never a half file. What killed saves leave beside it goes once it is stale.
#include "common/variables.h"
#include "settings/atomicfile.h"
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
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#ifndef _WIN32
#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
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

struct ChildSave
{
    bool saved = false;
    std::string reason;
};

// The Settings.ini of the failed in-place save: 4090 bytes, so that the longer port makes it
// pass a 4096-byte block.
QByteArray settingsOf4090Bytes()
{
    QByteArray bytes = "[Port]\nCOM=3\nSpeed=57600\n;";
    bytes += QByteArray(4090 - bytes.size() - 1, 'n') + "\n";
    return bytes;
}

#ifndef _WIN32
// A user other than root, for saves into a folder that the user may not write.
constexpr uid_t Nobody = 65534;

// Saves port and speed into the Settings.ini at path in a child process, after prepare() ran
// there (to give up root, or to limit what the child may write); returns what the save said.
template <typename Prepare>
ChildSave saveInChild(
    const std::string &path, const std::string &port, const std::string &speed, Prepare prepare)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return { false, "no pipe" };
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string answer = "prepare failed";
        if (prepare()) {
            Variables vars;
            vars.Port = port;
            vars.Speed = speed;
            std::string reason;
            answer = SaveSettings(vars, path, &reason) ? "saved" : "failed:" + reason;
        }
        const ssize_t written = ::write(channel[1], answer.data(), answer.size());
        ::_exit(written == ssize_t(answer.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, std::size_t(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (answer == "saved")
        return { true, {} };
    if (answer.rfind("failed:", 0) == 0)
        return { false, answer.substr(7) };
    return { false, "the child said \"" + answer + "\"" };
}

// In the child: the rights of a user who may write the file but not the folder that holds it,
// so that the save is made in place. Root gives itself up; anyone else takes the folder's
// write permission away.
bool becomeUserOfFileOnly(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    if (::getuid() == 0)
        return ::setgid(Nobody) == 0 && ::setuid(Nobody) == 0;
    return ::chmod(name.constData(), 0555) == 0;
}

#endif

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
    void inPlaceSaveWithoutRoomLeavesFile_data();
    void inPlaceSaveWithoutRoomLeavesFile();
    void inPlaceSaveOnFullDiskLeavesFile();
    void temporaryFileNeverWiderThanOldFile();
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
    const HANDLE reader = CreateFileW(reinterpret_cast<const wchar_t *>(file.utf16()), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    QVERIFY(reader != INVALID_HANDLE_VALUE);
    const auto closeReader = qScopeGuard([&] { CloseHandle(reader); });
#else
    QFile reader(file);
    QVERIFY(reader.open(QIODevice::ReadOnly));
#endif
    Variables vars;
    vars.Port = "12";
    vars.Speed = "57600";
    QVERIFY(
        SaveSettings(vars, vorlane::settingsFilePath(QFile::encodeName(dir.path()).toStdString())));
    QCOMPARE(readFile(file), QByteArray("[Port]\r\nCOM=12\r\nSpeed=57600\r\n"));
    // No temporary file is left behind.
    QCOMPARE(
        QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "Settings.ini" });
}

// A save whose longer content finds no room on the disk: the file keeps every byte, and the
// reason says so. The disk's room ends at the old size or a few bytes after it. On Linux the
// folder may not be written, so the save goes in place. On Windows another program holds the
// file open, so the save would go in place after its temporary file; that finds no room first.
void TestDurableSave::inPlaceSaveWithoutRoomLeavesFile_data()
{
    QTest::addColumn<int>("room");
    QTest::addColumn<bool>("saved");
    QTest::newRow("not a byte more") << 0 << false;
    QTest::newRow("a few bytes more") << 10 << false;
    QTest::newRow("room for the new content") << 100 << true;
}

void TestDurableSave::inPlaceSaveWithoutRoomLeavesFile()
{
    QFETCH(int, room);
    QFETCH(bool, saved);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath("program");
    QVERIFY(QDir(dir.path()).mkdir("program"));
    const QString file = folder + "/Settings.ini";
    const QByteArray old = settingsOf4090Bytes();
    QVERIFY(writeFile(file, old));
    const std::string port = "/dev/serial/by-id/usb-Vorlane_Controller_0123456789-if00";
    const std::uintmax_t limit = std::uintmax_t(old.size() + room);
#ifdef Q_OS_WIN
    const HANDLE reader = CreateFileW(reinterpret_cast<const wchar_t *>(file.utf16()), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    QVERIFY(reader != INVALID_HANDLE_VALUE);
    const auto closeReader = qScopeGuard([&] { CloseHandle(reader); });
    vorlane::limitRoomForTesting(limit);
    const auto unlimit = qScopeGuard([] { vorlane::limitRoomForTesting(std::nullopt); });
    Variables vars;
    vars.Port = port;
    vars.Speed = "57600";
    ChildSave result;
    result.saved = SaveSettings(vars, toPath(file), &result.reason);
#else
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    if (::getuid() == 0)
        QVERIFY(::chown(QFile::encodeName(file).constData(), Nobody, Nobody) == 0);
    const auto restore = qScopeGuard([&] { ::chmod(QFile::encodeName(folder).constData(), 0755); });
    const ChildSave result = saveInChild(toPath(file), port, "57600", [&] {
        vorlane::limitRoomForTesting(limit);
        return becomeUserOfFileOnly(folder);
    });
#endif
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { "Settings.ini" });
    if (saved) {
        QVERIFY2(result.saved, result.reason.c_str());
        QVERIFY(readFile(file).startsWith(QByteArray("[Port]\nCOM=") + port.c_str() + "\n"));
        return;
    }
    QVERIFY(!result.saved);
    QCOMPARE(readFile(file), old);
    QCOMPARE(QString::fromStdString(result.reason),
        QStringLiteral("No space left on device; the file is unchanged"));
}

// The same on a file system that is really full (a small memory file system, which only root
// may mount): the file's bytes stay as they were, and once there is room the save lands.
void TestDurableSave::inPlaceSaveOnFullDiskLeavesFile()
{
#ifdef _WIN32
    QSKIP("mounts a Linux memory file system");
#else
    if (::getuid() != 0)
        QSKIP("mounting a small file system needs root; the file size limit case covers the rest");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QByteArray mountPoint = QFile::encodeName(dir.path() + "/disk");
    QVERIFY(QDir(dir.path()).mkdir("disk"));
    if (::mount("vorlane-full", mountPoint.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
            "size=64k,mode=0755")
        != 0)
        QSKIP(qPrintable(QStringLiteral("cannot mount a memory file system: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });

    const QString folder = QFile::decodeName(mountPoint) + "/program";
    QVERIFY(QDir().mkdir(folder));
    const QString file = folder + "/Settings.ini";
    const QByteArray old = settingsOf4090Bytes();
    QVERIFY(writeFile(file, old));
    QVERIFY(::chown(QFile::encodeName(file).constData(), Nobody, Nobody) == 0);
    // Everything else that fits goes into one more file.
    {
        QFile filler(QFile::decodeName(mountPoint) + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) { }
    }

    const std::string port = "/dev/serial/by-id/usb-Vorlane_Controller_0123456789-if00";
    QVERIFY(port.size() - 1 >= 40);
    const auto save = [&] {
        return saveInChild(
            toPath(file), port, "57600", [&] { return becomeUserOfFileOnly(folder); });
    };
    const ChildSave full = save();
    QVERIFY(!full.saved);
    QCOMPARE(readFile(file), old);
    QCOMPARE(QString::fromStdString(full.reason),
        QStringLiteral("No space left on device; the file is unchanged"));
    qInfo("in-place save on a full disk: \"%s\"; Settings.ini %d bytes before and after, identical",
        full.reason.c_str(), int(old.size()));

    QVERIFY(QFile::remove(QFile::decodeName(mountPoint) + "/filler"));
    const ChildSave roomy = save();
    QVERIFY2(roomy.saved, roomy.reason.c_str());
    QVERIFY(
        readFile(file).startsWith(QByteArray("[Port]\nCOM=") + port.c_str() + "\nSpeed=57600\n;"));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { "Settings.ini" });
#endif
}

// The new content of a file that only its owner may read never stands in a file that others
// may read: each temporary file that the saves create is watched for as soon as it appears.
void TestDurableSave::temporaryFileNeverWiderThanOldFile()
{
#ifdef _WIN32
    QSKIP("Windows keeps no mode beyond read-only");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("Settings.ini");
    QVERIFY(writeFile(file, "[Port]\nCOM=3\nSpeed=57600\n"));
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0600) == 0);

    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    QVERIFY(watch >= 0);
    const auto closeWatch = qScopeGuard([&] { ::close(watch); });
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_CREATE) >= 0);

    // A child saves over and over with no umask at all, as a careless session would run it.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::umask(0);
        Variables vars;
        vars.Speed = "57600";
        for (int n = 0; n < 200; ++n) {
            vars.Port = std::string(std::size_t(1 + n % 7), '7') + std::string(20000, ' ');
            SaveSettings(vars, toPath(file));
        }
        ::_exit(0);
    }
    int seen = 0;
    QStringList wider;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            break;
        pollfd ready { watch, POLLIN, 0 };
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        const ssize_t n = ::read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->len == 0 || !QByteArray(event->name).endsWith(".tmp"))
                continue;
            struct stat st;
            if (::stat(QFile::encodeName(dir.filePath(event->name)).constData(), &st) != 0)
                continue; // renamed already
            ++seen;
            if ((st.st_mode & 0777 & ~0600) != 0)
                wider << QStringLiteral("%1 %2")
                             .arg(event->name)
                             .arg(st.st_mode & 0777, 4, 8, QChar(u'0'));
        }
    }
    qInfo("%d temporary files seen while they were written", seen);
    QVERIFY2(seen > 0, "no temporary file was seen; the check proves nothing");
    QVERIFY2(wider.isEmpty(), qPrintable(wider.join(", ")));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
#endif
}

QTEST_GUILESS_MAIN(TestDurableSave)
#include "tst_durablesave.moc"
