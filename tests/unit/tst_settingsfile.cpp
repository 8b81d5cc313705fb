/*
 * Checks that port and speed travel between Variables and Settings.ini, and that a failed save
 * harms neither. The load tests cover defaults and values taken unchecked; the save tests compare
 * whole files, load them again and list the folder for leftovers. The failure tests put something
 * unsuitable at the path and expect false from SaveSettings, with the variables and what was on
 * disk as before.
 */
#include "common/variables.h"
#include "settings/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "support/qtfiles.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using vorlane::LoadSettings;
using vorlane::SaveSettings;
using vorlane::Variables;

using namespace vorlane::test;

namespace {

#ifdef _WIN32
// A file made by saving gets this line end; an existing one keeps its own.
const QByteArray NewLineEnd = "\r\n";
#else
const QByteArray NewLineEnd = "\n";
#endif

} // namespace

class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void filePath();
    void load_data();
    void load();
    void saveIntoEmptyFolder_data();
    void saveIntoEmptyFolder();
    void saveKeepsOtherLines();
    void saveIntoUnwritableFolder();
    void saveLeavesAloneWhatItCannotRead_data();
    void saveLeavesAloneWhatItCannotRead();
    void saveKeepsPermissions();
};

void TestSettingsFile::filePath()
{
    QCOMPARE(vorlane::settingsFilePath("/opt/vorlane"), std::string("/opt/vorlane/Settings.ini"));
}

// Port and speed fall back separately, to 2 and 38400, when their key is missing from [Port].
void TestSettingsFile::load_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<QByteArray>("speed");

    QTest::newRow("no file") << false << QByteArray() << QByteArray("2") << QByteArray("38400");
    QTest::newRow("both keys") << true << QByteArray("[Port]\r\nCOM=3\r\nSpeed=57600\r\n")
                               << QByteArray("3") << QByteArray("57600");
    QTest::newRow("only speed") << true << QByteArray("[Port]\r\nSpeed=19200\r\n")
                                << QByteArray("2") << QByteArray("19200");
    // An empty value counts as a setting, so the default does not step in.
    QTest::newRow("empty port") << true << QByteArray("[Port]\nCOM=\nSpeed=\n") << QByteArray()
                                << QByteArray();
    QTest::newRow("keys under another section")
        << true << QByteArray("[Settings]\nCOM=3\nSpeed=57600\n") << QByteArray("2")
        << QByteArray("38400");
    // Loading does not judge the values: "fast" is no speed, yet it is passed on.
    QTest::newRow("values taken as they are")
        << true << QByteArray("[Port]\nCOM=/dev/ttyUSB0\nSpeed=fast\n")
        << QByteArray("/dev/ttyUSB0") << QByteArray("fast");
}

void TestSettingsFile::load()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, port);
    QFETCH(QByteArray, speed);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("Settings.ini");
    if (present)
        QVERIFY(writeFile(path, content));

    Variables vars;
    // Filled in beforehand to show that loading overwrites both fields even when there is no file.
    vars.Port = "old";
    vars.Speed = "old";
    LoadSettings(vars, toPath(path));
    QCOMPARE(fromBytes(vars.Port), port);
    QCOMPARE(fromBytes(vars.Speed), speed);

    // Reading never creates or changes the file.
    QCOMPARE(entries(dir.path()), present ? QStringList { "Settings.ini" } : QStringList());
    if (present)
        QCOMPARE(readFile(path), content);
}

void TestSettingsFile::saveIntoEmptyFolder_data()
{
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<QByteArray>("speed");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray &e = NewLineEnd;
    QTest::newRow("port 3, speed 57600") << QByteArray(
        "3") << QByteArray("57600") << QByteArray("[Port]" + e + "COM=3" + e + "Speed=57600" + e);
    QTest::newRow("empty values kept as keys")
        << QByteArray() << QByteArray() << QByteArray("[Port]" + e + "COM=" + e + "Speed=" + e);
}

// Saves where no file exists, compares the exact bytes and then loads them into fresh variables to
// close the circle.
void TestSettingsFile::saveIntoEmptyFolder()
{
    QFETCH(QByteArray, port);
    QFETCH(QByteArray, speed);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("Settings.ini");

    Variables saved;
    saved.Port = port.toStdString();
    saved.Speed = speed.toStdString();
    SaveSettings(saved, toPath(path));
    // Saving must not change the variables it is given.
    QCOMPARE(fromBytes(saved.Port), port);
    QCOMPARE(fromBytes(saved.Speed), speed);
    QCOMPARE(readFile(path), expected);
    QCOMPARE(entries(dir.path()), QStringList { "Settings.ini" });

    Variables loaded;
    LoadSettings(loaded, toPath(path));
    QCOMPARE(fromBytes(loaded.Port), port);
    QCOMPARE(fromBytes(loaded.Speed), speed);
}

void TestSettingsFile::saveKeepsOtherLines()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("Settings.ini");
    // Full of near misses: a COM under [Window], a Speed under [Extra], a line without equals, a
    // section and key in lower case, a quoted value and two kinds of line end.
    const QByteArray before = "; written by hand\r\n"
                              "\r\n"
                              "[Window]\r\n"
                              "COM=99\r\n"
                              "  Left = 10 \r\n"
                              "[port]\r\n"
                              "no equals sign here\r\n"
                              "  com =  \"2\"   \r\n"
                              "; speed follows\r\n"
                              "Baud=9600\r\n"
                              "\r\n"
                              "[Extra]\n"
                              "Speed=1\n"
                              "tail without end";
    // Two lines differ from before. The com line keeps its blanks and spelling but loses the
    // quotes and what followed them. Speed is new and stands after Baud, the last key of [port],
    // ahead of the blank line; the one in [Extra] belongs elsewhere and stays 1.
    const QByteArray after = "; written by hand\r\n"
                             "\r\n"
                             "[Window]\r\n"
                             "COM=99\r\n"
                             "  Left = 10 \r\n"
                             "[port]\r\n"
                             "no equals sign here\r\n"
                             "  com =  3\r\n"
                             "; speed follows\r\n"
                             "Baud=9600\r\n"
                             "Speed=57600\r\n"
                             "\r\n"
                             "[Extra]\n"
                             "Speed=1\n"
                             "tail without end";
    QVERIFY(writeFile(path, before));

    Variables vars;
    vars.Port = "3";
    vars.Speed = "57600";
    SaveSettings(vars, toPath(path));
    QCOMPARE(readFile(path), after);

    // A second save of the same values changes nothing.
    SaveSettings(vars, toPath(path));
    QCOMPARE(readFile(path), after);
    QCOMPARE(entries(dir.path()), QStringList { "Settings.ini" });

    Variables loaded;
    LoadSettings(loaded, toPath(path));
    QCOMPARE(loaded.Port, std::string("3"));
    QCOMPARE(loaded.Speed, std::string("57600"));
}

// A program "folder" that is a plain file: no file can be made in it, not even by root. (A
// read-only folder: tst_settingslocation.)
void TestSettingsFile::saveIntoUnwritableFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray old = "[Port]\r\nCOM=4\r\nSpeed=19200\r\n";
    const QString folder = dir.filePath("program");
    QVERIFY(writeFile(folder, old));
    // The path leads through a plain file, so neither Settings.ini nor a working file beside it
    // can be made.
    const QString path = folder + "/Settings.ini";

    Variables vars;
    vars.Port = "7";
    vars.Speed = "115200";
    std::string reason;
    QVERIFY(!SaveSettings(vars, toPath(path), &reason));
    // A failed save has to give a reason, since the caller passed a string for it.
    QVERIFY(!reason.empty());
    QCOMPARE(vars.Port, std::string("7"));
    QCOMPARE(vars.Speed, std::string("115200"));
    // The plain file looks like valid settings, so writing to it by mistake would show here.
    QCOMPARE(readFile(folder), old);
    QCOMPARE(entries(dir.path()), QStringList { "program" });
}

// A Settings.ini that is read-only, unreadable or no file at all is neither read as settings
// nor replaced: the defaults come back, the variables keep the confirmed values.
void TestSettingsFile::saveLeavesAloneWhatItCannotRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("read-only file") << "read-only";
    QTest::newRow("file without read permission") << "write-only";
    QTest::newRow("folder") << "folder";
    QTest::newRow("too large") << "large";
#ifndef _WIN32
    QTest::newRow("pipe") << "fifo";
#endif
}

// Sets up one obstacle, tries to save over it, and then checks the variables, the folder, the old
// bytes and what a later load makes of it.
void TestSettingsFile::saveLeavesAloneWhatItCannotRead()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("Settings.ini");
    const QByteArray old = "[Port]\r\nCOM=4\r\n[Other]\r\nkeep=me\r\n";
    QByteArray expected = old;
    if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkdir("Settings.ini"));
    } else if (kind == "fifo") {
#ifndef _WIN32
        // Opening a pipe for reading normally blocks until somebody writes to it, so a save that
        // did not first tell it from a regular file could hang here.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
#endif
    } else if (kind == "large") {
        // The added megabyte is one long comment line. The settings before it are valid, so size
        // is the one reason to refuse the file.
        expected = old + QByteArray(1 << 20, ';');
        QVERIFY(writeFile(path, expected));
    } else {
        QVERIFY(writeFile(path, old));
        QVERIFY(QFile::setPermissions(path,
            kind == "read-only" ? QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther
                                : QFile::WriteOwner));
        // Root may read a file whatever its permissions, and then this row has nothing to test.
        // The probe finds out by trying.
        QFile probe(path);
        if (kind == "write-only" && probe.open(QIODevice::ReadOnly))
            QSKIP("the file stays readable (running as root)");
    }

    Variables vars;
    vars.Port = "7";
    vars.Speed = "115200";
    // The values differ from those in the old file, so a write that went through would be noticed
    // below.
    QVERIFY(!SaveSettings(vars, toPath(path)));
    QCOMPARE(vars.Port, std::string("7"));
    QCOMPARE(vars.Speed, std::string("115200"));
    QCOMPARE(entries(dir.path()), QStringList { "Settings.ini" });

    // Read permission has to come back before the comparison, or the write-only file could not be
    // opened. The save is already over, so this does not affect its result.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    // A folder has no bytes to compare, and reading the pipe could block.
    if (kind != "folder" && kind != "fifo")
        QCOMPARE(readFile(path), expected);
    // A read-only file refuses the save but still loads, so its port 4 is found and not the
    // default.
    if (kind == "read-only") {
        Variables next;
        LoadSettings(next, toPath(path));
        QCOMPARE(next.Port, std::string("4"));
    } else if (kind != "write-only") {
        Variables next;
        LoadSettings(next, toPath(path));
        QCOMPARE(next.Port, std::string(vorlane::DefaultPort));
    }
}

// A save that replaces the file with a new one must carry the old permissions over, or access
// would change with each save.
void TestSettingsFile::saveKeepsPermissions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    QVERIFY(writeFile(path, "[Port]\nCOM=4\n"));
    // Owner and User are both set because QFile reports the rights of the file's owner and of the
    // current user separately. Group may read but others may not, a mix that a newly made file
    // need not have by itself.
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
        | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(path, mode));
    // Windows keeps only whether a file is read-only: what the system reports is what stays.
    const auto before = QFile::permissions(path);
#ifndef Q_OS_WIN
    QCOMPARE(before, mode);
#endif
    Variables vars;
    vars.Port = "5";
    vars.Speed = "38400";
    QVERIFY(SaveSettings(vars, toPath(path)));
    // Shows that the file was really rewritten, with the missing Speed added; unchanged
    // permissions would prove nothing otherwise.
    QCOMPARE(readFile(path), QByteArray("[Port]\nCOM=5\nSpeed=38400\n"));
    QCOMPARE(QFile::permissions(path), before);
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
