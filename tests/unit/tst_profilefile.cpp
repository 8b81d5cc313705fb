/*
 * Pins the byte-level behaviour of the INI reader and writer and of the atomic file replacement
 * beneath them. The reading table puts a file on disk, loads it and looks up one key in [Port];
 * the setValue table edits in memory and compares the whole result, then reads the value back. The
 * last tests write real files and list the folder to see that nothing is left over. Values pass in
 * and out in the system's encoding, whatever encoding the file has.
 */
#include "settings/atomicfile.h"
#include "settings/profilefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "support/qtfiles.h"

using vorlane::ProfileFile;
using vorlane::writeFileAtomically;

using namespace vorlane::test;

namespace {

#ifdef _WIN32
// The line end expected where the file has none of its own to copy, as in a new file.
const QByteArray NewLineEnd = "\r\n";
#else
const QByteArray NewLineEnd = "\n";
#endif

// "é" as the program's names and values carry it: the ANSI code page on Windows (1252 in the
// Windows runs of these tests), UTF-8 elsewhere.
#ifdef _WIN32
const char SystemEAcute[] = "\xe9";
#else
const char SystemEAcute[] = "\xc3\xa9";
#endif

} // namespace

class TestProfileFile : public QObject
{
    Q_OBJECT

private slots:
    void reading_data();
    void reading();
    void setValue_data();
    void setValue();
    void atomicWriteReplacesFile();
    void atomicWriteFailureLeavesNothing_data();
    void atomicWriteFailureLeavesNothing();
};

void TestProfileFile::reading_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QByteArray>("value");

    // These two lengths probe the limit of 254 characters on a value that is read.
    const QByteArray long300(300, 'x');
    const QByteArray long254(254, 'x');

    QTest::newRow("plain") << true << QByteArray("[Port]\nCOM=3\nSpeed=57600\n")
                           << QByteArray("Speed") << true << QByteArray("57600");
    QTest::newRow("names without case")
        << true << QByteArray("[pORT]\ncom=3\n") << QByteArray("COM") << true << QByteArray("3");
    // Blanks are trimmed at both ends of names and values, also inside the brackets, while the one
    // within "3 4" stays.
    QTest::newRow("blanks around names and value")
        << true << QByteArray(" \t[ Port ]\t \n \tCOM \t= \t3 4 \t\n") << QByteArray("COM") << true
        << QByteArray("3 4");
    // Trimming comes before the quotes are removed, so blanks inside the quotes survive.
    QTest::newRow("double quotes removed") << true << QByteArray("[Port]\nCOM=\" 3 \"\n")
                                           << QByteArray("COM") << true << QByteArray(" 3 ");
    QTest::newRow("single quotes removed")
        << true << QByteArray("[Port]\nCOM='3'\n") << QByteArray("COM") << true << QByteArray("3");
    QTest::newRow("one pair of quotes only") << true << QByteArray("[Port]\nCOM=\"\"3\"\"\n")
                                             << QByteArray("COM") << true << QByteArray("\"3\"");
    QTest::newRow("unmatched quotes kept") << true << QByteArray("[Port]\nCOM=\"3'\n")
                                           << QByteArray("COM") << true << QByteArray("\"3'");
    // One character cannot be both the opening and the closing quote.
    QTest::newRow("lone quote kept")
        << true << QByteArray("[Port]\nCOM=\"\n") << QByteArray("COM") << true << QByteArray("\"");
    QTest::newRow("first key wins") << true << QByteArray("[Port]\nCOM=3\ncom=4\n")
                                    << QByteArray("COM") << true << QByteArray("3");
    // The lookup ends with the first section of that name, compared without case; a key in a later
    // one is not found.
    QTest::newRow("first section wins") << true << QByteArray("[Port]\nSpeed=1\n[port]\nCOM=4\n")
                                        << QByteArray("COM") << false << QByteArray();
    QTest::newRow("crlf") << true << QByteArray("[Port]\r\nCOM=3\r\nSpeed=57600\r\n")
                          << QByteArray("Speed") << true << QByteArray("57600");
    QTest::newRow("crlf, no end on last line")
        << true << QByteArray("[Port]\r\nCOM=3") << QByteArray("COM") << true << QByteArray("3");
    QTest::newRow("comment skipped") << true << QByteArray("[Port]\n;COM=9\n  ; COM=8\nCOM=3\n")
                                     << QByteArray("COM") << true << QByteArray("3");
    QTest::newRow("comment only") << true << QByteArray("[Port]\n;COM=9\n") << QByteArray("COM")
                                  << false << QByteArray();
    // "[broken" has no closing bracket and so opens no section: COM still belongs to [Port].
    QTest::newRow("odd lines ignored") << true << QByteArray("junk\n[Port]\n[broken\nCOM=3\n")
                                       << QByteArray("COM") << true << QByteArray("3");
    // The bare name already matches the key and ends the search, so the COM=3 below it is not
    // reached.
    QTest::newRow("key without equals is absent and hides later ones")
        << true << QByteArray("[Port]\nCOM\nCOM=3\n") << QByteArray("COM") << false << QByteArray();
    QTest::newRow("utf-8 byte-order mark skipped")
        << true << QByteArray("\xef\xbb\xbf[Port]\r\nCOM=3\r\n") << QByteArray("COM") << true
        << QByteArray("3");
    // The two UTF-8 bytes of the letter come back in the system's encoding, which on Windows is
    // one byte.
    QTest::newRow("utf-8 file gives the system's text")
        << true << QByteArray("\xef\xbb\xbf[Port]\r\nCOM=\xc3\xa9\r\n") << QByteArray("COM") << true
        << QByteArray(SystemEAcute);
    // What is no UTF-8 in a UTF-8 file reads as "?", one for each piece the Windows calls
    // count: a stray or cut sequence, each byte of an overlong form or a surrogate.
    QTest::newRow("utf-8 file, bytes that are no utf-8")
        << true
        << QByteArray("\xef\xbb\xbf[Port]\r\nCOM=A\xff"
                      "B\xe2\x82"
                      "C\xed\xa0\x80"
                      "D\xf4\x90\x80\x80"
                      "E\xc0\x80"
                      "F\xef\xbf\xbd\r\n")
        << QByteArray("COM") << true << QByteArray("A?B?C??D???E??F?");
    // F0 announces four bytes, but only Z and a blank follow before the file ends. All three count
    // as one piece and give a single "?".
    QTest::newRow("utf-8 file, a sequence cut off by the end of the file takes the rest")
        << true << QByteArray("\xef\xbb\xbf[Port]\r\nCOM=3\xf0Z ") << QByteArray("COM") << true
        << QByteArray("3?");
    // The line end now supplies enough bytes, so Z is seen to be no continuation byte. F0 alone
    // becomes "?", Z stays and the blank after it is trimmed.
    QTest::newRow("utf-8 file, a sequence cut off by a letter keeps the letter")
        << true << QByteArray("\xef\xbb\xbf[Port]\r\nCOM=3\xf0Z \r\n") << QByteArray("COM") << true
        << QByteArray("3?Z");
    // 252 letters and three bad bytes make 255 characters; the cut to 254 leaves two "?".
    QTest::newRow("utf-8 file, each ? counts once towards the 254")
        << true << QByteArray("\xef\xbb\xbf[Port]\nCOM=" + long254.left(252) + "\xff\xff\xff\n")
        << QByteArray("COM") << true << long254.left(252) + "??";
    // D800 is the first half of a pair and "7" is not the second, so it reads as "?". The literal
    // is split before the 7 because the hex escape would otherwise take it in as a further digit.
    // The length of 28 is given because the text holds zero bytes.
    QTest::newRow("utf-16le, a lone surrogate")
        << true
        << QByteArray("\xff\xfe[\0P\0o\0r\0t\0]\0\n\0C\0O\0M\0=\0\0\xd8"
                      "7\0",
               28)
        << QByteArray("COM") << true << QByteArray("?7");
    // Here the split keeps "\0" and "7" from joining into one octal escape.
    QTest::newRow("utf-16le with mark")
        << true
        << QByteArray("\xff\xfe[\0P\0o\0r\0t\0]\0\n\0C\0O\0M\0=\0\xe9\0"
                      "7\0",
               28)
        << QByteArray("COM") << true << QByteArray(SystemEAcute) + "7";
    // The mark and 13 characters take 28 bytes; the 29th is half a character and is dropped.
    QTest::newRow("utf-16be with mark, odd length")
        << true
        << QByteArray("\xfe\xff\0[\0P\0o\0r\0t\0]\0\r\0\n\0C\0O\0M\0=\0"
                      "4\0",
               29)
        << QByteArray("COM") << true << QByteArray("4");
    // The first header names "Port]", which is not the section sought. In the other one the text
    // after the last bracket is ignored.
    QTest::newRow("section name up to the last bracket")
        << true << QByteArray("[Port]]\nCOM=1\n[Port] ; main\nCOM=3\n") << QByteArray("COM") << true
        << QByteArray("3");
    QTest::newRow("lone cr ends a line")
        << true << QByteArray("COM=1\r[Port]\rCOM=3\r[Other]\rSpeed=1\r") << QByteArray("COM")
        << true << QByteArray("3");
    // Neither carriage return may end up in the value.
    QTest::newRow("cr cr lf ends a line") << true << QByteArray("[Port]\r\nCOM=5\r\r\nSpeed=1\r\n")
                                          << QByteArray("COM") << true << QByteArray("5");
    QTest::newRow("vertical tab, form feed and ^Z are blanks")
        << true << QByteArray("\v[Port]\f\nCOM\x1a=\v3\f\x1a\n") << QByteArray("COM") << true
        << QByteArray("3");
    QTest::newRow("keys before any section are not in [Port]")
        << true << QByteArray("COM=3\n[port]\n") << QByteArray("COM") << false << QByteArray();
    // The limit has an uneven edge. In quotes, 253 characters come back whole, 254 come back as
    // 253, and the 300 of the last row as 254. A plain cut to 254 after removing the quotes would
    // fail this row.
    QTest::newRow("quoted value of 254 loses its last character")
        << true << QByteArray("[Port]\nCOM=\"" + long254 + "\"\n") << QByteArray("COM") << true
        << long254.left(253);
    QTest::newRow("quoted value of 253 kept whole")
        << true << QByteArray("[Port]\nCOM=\"" + long254.left(253) + "\"\n") << QByteArray("COM")
        << true << long254.left(253);
    QTest::newRow("key under another section")
        << true << QByteArray("[Settings]\nCOM=3\n") << QByteArray("COM") << false << QByteArray();
    QTest::newRow("key before any section") << true << QByteArray("COM=3\n[Port]\nSpeed=1\n")
                                            << QByteArray("COM") << false << QByteArray();
    // Names must match in full: "Ports" and "COMX" merely begin with the names sought, and "CO" is
    // too short.
    QTest::newRow("similar names do not match")
        << true << QByteArray("[Ports]\nCOM=1\n[Port]\nCOMX=3\nCO=4\n") << QByteArray("COM")
        << false << QByteArray();
    // The first equals sign ends the name; later ones belong to the value.
    QTest::newRow("equals inside value") << true << QByteArray("[Port]\nCOM=a=b\n")
                                         << QByteArray("COM") << true << QByteArray("a=b");
    QTest::newRow("missing file") << false << QByteArray() << QByteArray("COM") << false
                                  << QByteArray();
    QTest::newRow("empty file") << true << QByteArray() << QByteArray("COM") << false
                                << QByteArray();
    // A key with nothing after the equals sign is found and empty, which differs from an absent
    // key.
    QTest::newRow("empty value") << true << QByteArray("[Port]\nCOM=\n") << QByteArray("COM")
                                 << true << QByteArray();
    QTest::newRow("blank value") << true << QByteArray("[Port]\nCOM= \t\n") << QByteArray("COM")
                                 << true << QByteArray();
    QTest::newRow("300 characters cut to 254")
        << true << QByteArray("[Port]\nCOM=" + long300 + "\n") << QByteArray("COM") << true
        << long254;
    QTest::newRow("quotes removed before the cut")
        << true << QByteArray("[Port]\nCOM=\"" + long300 + "\"\n") << QByteArray("COM") << true
        << long254;
}

// Takes one row through the disk: writes the content if the file is to exist, reads it, looks up
// the key in [Port] and checks that the file's presence has not changed.
void TestProfileFile::reading()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, key);
    QFETCH(bool, found);
    QFETCH(QByteArray, value);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("Settings.ini");
    if (present)
        QVERIFY(writeFile(path, content));

    // A missing file gives no ProfileFile. The empty one used instead has no bytes, as the row's
    // empty content expects, and finds no key.
    const ProfileFile file = ProfileFile::read(toPath(path)).value_or(ProfileFile());
    // The bytes come back as they were on disk, mark and encoding included; decoding for a lookup
    // must not alter them.
    QCOMPARE(fromBytes(file.bytes()), content);
    const std::optional<std::string> read = file.value("Port", toBytes(key));
    QCOMPARE(read.has_value(), found);
    // The value may be taken out of the optional only if there is one.
    if (found)
        QCOMPARE(fromBytes(*read), value);
    QCOMPARE(QFile::exists(path), present);
}

// Each row gives the file before and after one change, byte for byte, and what a lookup then
// returns. Bytes that the change does not concern must stay as they were.
void TestProfileFile::setValue_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QByteArray>("readBack");

    QTest::newRow("new file") << QByteArray() << QByteArray("Port") << QByteArray("COM")
                              << QByteArray("3")
                              << QByteArray("[Port]" + NewLineEnd + "COM=3" + NewLineEnd)
                              << QByteArray("3");
    QTest::newRow("replace keeps crlf")
        << QByteArray("[Port]\r\nCOM=2\r\nSpeed=38400\r\n") << QByteArray("Port")
        << QByteArray("COM") << QByteArray("12")
        << QByteArray("[Port]\r\nCOM=12\r\nSpeed=38400\r\n") << QByteArray("12");
    // The line is kept up to where the value starts, "  com = ". The old value goes with its
    // quotes and the blank behind it.
    QTest::newRow("replace keeps spelling and blanks before the value")
        << QByteArray("[port]\n  com = \"2\" \nSpeed=1\n") << QByteArray("Port")
        << QByteArray("COM") << QByteArray("3") << QByteArray("[port]\n  com = 3\nSpeed=1\n")
        << QByteArray("3");
    // The three old blanks give way to the one in the new value. Reading trims it again, so the
    // value read back is "3" and not " 3".
    QTest::newRow("a value with blanks of its own replaces the old blanks")
        << QByteArray("[Port]\nCOM =   2\n") << QByteArray("Port") << QByteArray("COM")
        << QByteArray(" 3") << QByteArray("[Port]\nCOM = 3\n") << QByteArray("3");
    // A last line without an end does not gain one by being replaced.
    QTest::newRow("replace on last line without end")
        << QByteArray("[Port]\nCOM=2") << QByteArray("Port") << QByteArray("COM") << QByteArray("3")
        << QByteArray("[Port]\nCOM=3") << QByteArray("3");
    QTest::newRow("replace with empty value")
        << QByteArray("[Port]\nCOM=2\n") << QByteArray("Port") << QByteArray("COM") << QByteArray()
        << QByteArray("[Port]\nCOM=\n") << QByteArray();
    // The new line goes right below COM=2, so the note and the blank line still stand between the
    // section and the next.
    QTest::newRow("key added after the last key of its section")
        << QByteArray("[Port]\r\nCOM=2\r\n; note\r\n\r\n[Other]\r\nx=1\r\n") << QByteArray("Port")
        << QByteArray("Speed") << QByteArray("9600")
        << QByteArray("[Port]\r\nCOM=2\r\nSpeed=9600\r\n; note\r\n\r\n[Other]\r\nx=1\r\n")
        << QByteArray("9600");
    // The commented key is no key, so the section counts as having none and the new line goes
    // straight under its header.
    QTest::newRow("key added before a closing comment")
        << QByteArray("[Port]\n;COM=2\n") << QByteArray("Port") << QByteArray("COM")
        << QByteArray("3") << QByteArray("[Port]\nCOM=3\n;COM=2\n") << QByteArray("3");
    // The open last line has to be ended first, or the new key would run on from its value; the
    // end used is the file's own "\n".
    QTest::newRow("key added after an unterminated last line")
        << QByteArray("[Port]\nCOM=2") << QByteArray("Port") << QByteArray("Speed")
        << QByteArray("1") << QByteArray("[Port]\nCOM=2\nSpeed=1\n") << QByteArray("1");
    // The new line takes the end of the line before it, a lone cr, though the header ends in crlf.
    QTest::newRow("key added after a lone cr at the end")
        << QByteArray("[Port]\r\nCOM=2\r") << QByteArray("Port") << QByteArray("Speed")
        << QByteArray("1") << QByteArray("[Port]\r\nCOM=2\rSpeed=1\r") << QByteArray("1");
    QTest::newRow("a file of lone crs goes on in cr")
        << QByteArray("junk\r") << QByteArray("Port") << QByteArray("COM") << QByteArray("3")
        << QByteArray("junk\r[Port]\rCOM=3\r") << QByteArray("3");
    // A lookup treats such a line as absent, but writing completes it in place: the blank before
    // the name stays, the one after it goes.
    QTest::newRow("key without equals gets the value")
        << QByteArray("[Port]\n COM \nSpeed=1\n") << QByteArray("Port") << QByteArray("COM")
        << QByteArray("3") << QByteArray("[Port]\n COM=3\nSpeed=1\n") << QByteArray("3");
    // The value arrives in the system's encoding and is converted to the file's, so that reading
    // it gives the same bytes back.
    QTest::newRow("utf-8 file keeps its mark and gets utf-8")
        << QByteArray("\xef\xbb\xbf[Port]\r\nCOM=2\r\n") << QByteArray("Port") << QByteArray("COM")
        << QByteArray(SystemEAcute) << QByteArray("\xef\xbb\xbf[Port]\r\nCOM=\xc3\xa9\r\n")
        << QByteArray(SystemEAcute);
    // The mark and eight characters make 18 bytes. The added line has nine more, "Speed=", the
    // letter and crlf, which gives 36.
    QTest::newRow("utf-16le file stays utf-16le")
        << QByteArray("\xff\xfe[\0P\0o\0r\0t\0]\0\r\0\n\0", 18) << QByteArray("Port")
        << QByteArray("Speed") << QByteArray(SystemEAcute)
        << QByteArray("\xff\xfe[\0P\0o\0r\0t\0]\0\r\0\n\0S\0p\0e\0e\0d\0=\0\xe9\0\r\0\n\0", 36)
        << QByteArray(SystemEAcute);
    // Writing follows the lookup's rule. Were the COM in [PORT] changed instead, reading would
    // still not find it.
    QTest::newRow("only the first section of a name is written")
        << QByteArray("[Port]\nA=1\n[PORT]\nCOM=2\n") << QByteArray("Port") << QByteArray("COM")
        << QByteArray("3") << QByteArray("[Port]\nA=1\nCOM=3\n[PORT]\nCOM=2\n") << QByteArray("3");
    QTest::newRow("section added at the end")
        << QByteArray("; top\r\n[Other]\r\nCOM=1\r\n") << QByteArray("Port") << QByteArray("COM")
        << QByteArray("3") << QByteArray("; top\r\n[Other]\r\nCOM=1\r\n[Port]\r\nCOM=3\r\n")
        << QByteArray("3");
    // With no line end to copy, the system's is used, also to close the line that was open.
    QTest::newRow("section added after an unterminated line")
        << QByteArray("junk") << QByteArray("Port") << QByteArray("COM") << QByteArray("3")
        << QByteArray("junk" + NewLineEnd + "[Port]" + NewLineEnd + "COM=3" + NewLineEnd)
        << QByteArray("3");
    // Each cr, lf and nul becomes one blank, so crlf leaves two. Left as they were, the breaks
    // would start a section [X] and a key Y in the file.
    QTest::newRow("line breaks and nul in a value become blanks")
        << QByteArray("[Port]\nCOM=2\n") << QByteArray("Port") << QByteArray("COM")
        << QByteArray("3\r\n[X]\nY=1\0z", 12) << QByteArray("[Port]\nCOM=3  [X] Y=1 z\n")
        << QByteArray("3  [X] Y=1 z");
}

// Applies the change in memory without touching the disk, then looks the key up in the same
// object, so an edit has to be visible to lookups at once.
void TestProfileFile::setValue()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, readBack);

    ProfileFile file(toBytes(before));
    file.setValue(toBytes(section), toBytes(key), toBytes(value));
    QCOMPARE(fromBytes(file.bytes()), after);
    const std::optional<std::string> read = file.value(toBytes(section), toBytes(key));
    QVERIFY(read.has_value());
    QCOMPARE(fromBytes(*read), readBack);
}

// Writes the same path three times: once where no file exists and twice over an older one.
void TestProfileFile::atomicWriteReplacesFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("Settings.ini");

    QVERIFY(writeFileAtomically(toPath(path), "first\r\n"));
    QCOMPARE(readFile(path), QByteArray("first\r\n"));
    // The explicit length carries the zero byte along; without it the string would end after
    // "sec".
    QVERIFY(writeFileAtomically(toPath(path), std::string("sec\0ond", 7)));
    QCOMPARE(readFile(path), QByteArray("sec\0ond", 7));
    // Empty content must leave an empty file, not remove it.
    QVERIFY(writeFileAtomically(toPath(path), std::string()));
    QCOMPARE(readFile(path), QByteArray());
    QVERIFY(QFile::exists(path));

    // Hidden entries are listed too, so that a leftover working file would show up whatever its
    // name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { "Settings.ini" });
}

void TestProfileFile::atomicWriteFailureLeavesNothing_data()
{
    QTest::addColumn<QString>("target");
    // A folder in place of the file cannot be replaced by a file, not even by root.
    QTest::newRow("target is a folder") << QString("Settings.ini");
    // "plain" is a file, so no path below it can be created.
    QTest::newRow("parent is a file") << QString("plain/Settings.ini");
    QTest::newRow("parent missing") << QString("missing/Settings.ini");
}

// Builds one layout for all rows, a filled folder named Settings.ini beside a file named "plain";
// the row merely picks which obstacle the write meets. Afterwards the folder listing and the old
// contents must be the same.
void TestProfileFile::atomicWriteFailureLeavesNothing()
{
    QFETCH(QString, target);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("Settings.ini/inside"));
    QVERIFY(writeFile(dir.filePath("plain"), "old"));
    // Taken once the layout is complete and before the write, so any difference comes from the
    // write.
    const QStringList entriesBefore
        = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    QVERIFY(!writeFileAtomically(toPath(dir.filePath(target)), "new"));

    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        entriesBefore);
    QVERIFY(QFileInfo(dir.filePath("Settings.ini")).isDir());
    QVERIFY(QFileInfo::exists(dir.filePath("Settings.ini/inside")));
    QCOMPARE(readFile(dir.filePath("plain")), QByteArray("old"));
}

QTEST_GUILESS_MAIN(TestProfileFile)
#include "tst_profilefile.moc"
