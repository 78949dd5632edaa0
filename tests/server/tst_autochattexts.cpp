/*
 * Feeds app.ini contents to the auto-chat reply and compares the resulting TCP payload, as text,
 * with what a client should receive. The table-driven tests write raw bytes into a temporary
 * folder through replyFor, which hands the folder to replyText; the expected side comes from
 * fields, which pads to fifteen entries joined by bars. Whole replies are compared, so a text in
 * the wrong position fails as surely as a wrong text. The remaining tests call replyText directly,
 * for folders without a usable file and for the fixture file.
 */
#include "protocol/AutoChatTexts.h"
#include "protocol/CommandCode.h"
#include "server/TcpReply.h"
#include "tests/support/Fixtures.h"
#include "tests/support/IsolatedTestMain.h"

namespace {
// The auto-chat reply as the TCP protocol writes it.
QString replyText(const QString& folder)
{
    // A reply without a payload becomes "(none)", which matches no expected text here, so the
    // comparison fails readably.
    return QString::fromUtf8(
        tcpPayload(code(CommandCode::GetAutoChatTexts), autoChatReply(folder)).value_or("(none)"));
}

// Fifteen fields from the given ones, the rest empty.
QString fields(const QStringList& first)
{
    QStringList all = first;
    // Fifteen entries give fourteen bars: fields({"a", "b"}) is "a|b" followed by thirteen bars. A
    // longer list is not cut.
    while (all.size() < 15)
        all << QString();
    return all.join('|');
}

// The reply for a documents folder whose app.ini holds these bytes.
QString replyFor(const QByteArray& ini)
{
    // The folder is deleted when this function returns, so the reply has to be built before that.
    QTemporaryDir folder;
    // Opened without the Text flag, so line ends reach the disk exactly as the row gives them.
    QFile file(folder.filePath("app.ini"));
    if (!file.open(QIODevice::WriteOnly) || file.write(ini) != ini.size())
        return QStringLiteral("(app.ini not written)");
    // Closing flushes the buffered bytes; the reply is read from the file by path and could
    // otherwise miss them.
    file.close();
    return replyText(folder.path());
}
} // namespace

// Q_OBJECT in a .cpp file needs the generated .moc included after the class, as the last line
// does.
class TestAutoChatTexts : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a _data slot with its test by name, so rename both together.
    void fromFile_data();
    void fromFile();
    void quotedFromFile_data();
    void quotedFromFile();
    void missingFile();
    void folderInPlaceOfFile();
    void realAppIni();
};

void TestAutoChatTexts::fromFile_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("reply");

    QTest::newRow("no such section") << QByteArray("[Audio]\nAutoChatStr1=Hi\n") << fields({});
    // An existing but empty file still gives fifteen empty fields, unlike a missing file, which
    // gives a message.
    QTest::newRow("empty file") << QByteArray() << fields({});
    QTest::newRow("only 1 and 3")
        << QByteArray("[Autochat Messages]\nAutoChatStr1=One\nAutoChatStr3=Three\n")
        << QStringLiteral("One||Three||||||||||||");
    // QSettings would split an unquoted value at its commas into a list; here the commas and the
    // blanks around them must survive.
    QTest::newRow("commas and blanks kept")
        << QByteArray("[Autochat Messages]\nAutoChatStr1=Shut up, crazy fool!$\n"
                      "AutoChatStr2=a,b , c\n")
        << fields({"Shut up, crazy fool!$", "a,b , c"});
    QTest::newRow("padding and comment removed")
        << QByteArray("[Autochat Messages]\n"
                      "AutoChatStr1=Pitting In$                \t; Auto chat message, use $\n"
                      "AutoChatStr2=                          \t; Auto chat message\n"
                      "AutoChatStr3=Pass Left$\t; comment, with comma\n")
        << fields({"Pitting In$", "", "Pass Left$"});
    QTest::newRow("blanks inside kept")
        << QByteArray("[Autochat Messages]\nAutoChatStr1=a  b\n") << fields({"a  b"});
    QTest::newRow("Windows line ends")
        << QByteArray("[Autochat Messages]\r\nAutoChatStr1=Left, clear\r\nAutoChatStr2=x\r\n")
        << fields({"Left, clear", "x"});
    // The bar is not escaped, so this reply has fifteen bars and splits into sixteen parts.
    QTest::newRow("bar goes out unchanged")
        << QByteArray("[Autochat Messages]\nAutoChatStr1=a|b\n") << fields({"a|b"});
    QTest::newRow("equals sign in a text")
        << QByteArray("[Autochat Messages]\nAutoChatStr1=1+1=2\n") << fields({"1+1=2"});
    QTest::newRow("quotes and backslashes inside an unquoted text as written")
        << QByteArray("[Autochat Messages]\nAutoChatStr1=say \"go\" \\o/\n")
        << fields({"say \"go\" \\o/"});
    QTest::newRow("other sections ignored")
        << QByteArray("[Autochat Messages]\nAutoChatStr1=mine\n[Audio]\nAutoChatStr2=theirs\n")
        << fields({"mine"});
    QTest::newRow("section split in two")
        << QByteArray("[Autochat Messages]\nAutoChatStr1=a\n[Audio]\nx=1\n"
                      "[Autochat Messages]\nAutoChatStr2=b\n")
        << fields({"a", "b"});
    QTest::newRow("key names match without regard to case")
        << QByteArray("[Autochat Messages]\nautochatstr1=lower\nAUTOCHATSTR2=upper\n")
        << fields({"lower", "upper"});
    QTest::newRow("section name matches without regard to case")
        << QByteArray("[AUTOCHAT messages]\nAutoChatStr1=x\n") << fields({"x"});
    QTest::newRow("the later of two spellings of a key wins")
        << QByteArray("[Autochat Messages]\nAutoChatStr1=first\nautochatSTR1=second\n")
        << fields({"second"});
    QTest::newRow("byte order mark")
        << QByteArray("\xEF\xBB\xBF[Autochat Messages]\nAutoChatStr1=x\n") << fields({"x"});
    // The literal is broken before the "e" because a hex escape takes in all hex digits that
    // follow: "\x9Fe" would be one escape.
    QTest::newRow("UTF-8 text") << QByteArray("[Autochat Messages]\nAutoChatStr1=Gr\xC3\xBC\xC3\x9F"
                                              "e\n")
                                << fields({QStringLiteral("Gr\u00fc\u00dfe")});
    // FC DF is not valid UTF-8, yet the expected text is the same as in the row above.
    QTest::newRow("one-byte text") << QByteArray("[Autochat Messages]\nAutoChatStr1=Gr\xFC\xDF"
                                                 "e\n")
                                   << fields({QStringLiteral("Gr\u00fc\u00dfe")});
    // Bytes 80 to 9F are control characters in Latin-1, so this row tells Windows-1252 apart from
    // it: 92 must become U+2019 and 80 the euro sign.
    QTest::newRow("Windows-1252 punctuation")
        << QByteArray("[Autochat Messages]\nAutoChatStr1=It\x92s \x93go\x94 \x96 \x80"
                      "5\t; comment\n")
        << fields({QStringLiteral("It\u2019s \u201cgo\u201d \u2013 \u20ac5")});
    // fields({}) is fourteen bars, so the appended "end" lands in the fifteenth field.
    QTest::newRow("last line without line end")
        << QByteArray("[Autochat Messages]\nAutoChatStr15=end") << fields({}).append("end");
}

// Values in double quotes, read as QSettings reads them.
void TestAutoChatTexts::quotedFromFile_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("semicolon and comma inside kept")
        << QByteArray("\"Quoted; text, here\"") << QStringLiteral("Quoted; text, here");
    QTest::newRow("padding and comment after the quotes dropped")
        << QByteArray("\"Box, box; now\"          \t; Auto chat message, use $")
        << QStringLiteral("Box, box; now");
    QTest::newRow("blanks before the opening quote")
        << QByteArray("   \"Left\"") << QStringLiteral("Left");
    QTest::newRow("escaped quote and backslash")
        << QByteArray("\"say \\\"go\\\" \\\\o/\"") << QStringLiteral("say \"go\" \\o/");
    // The file holds a backslash followed by "t", not a tab, and both characters must come
    // through.
    QTest::newRow("other backslashes as written")
        << QByteArray("\"C:\\temp\\x\"") << QStringLiteral("C:\\temp\\x");
    QTest::newRow("blanks inside kept")
        << QByteArray("\"  spaced  \"") << QStringLiteral("  spaced  ");
    QTest::newRow("empty") << QByteArray("\"\"\t; Auto chat message") << QString();
    // The blank between the closing quote and "c" goes, as does the tab before the comment.
    QTest::newRow("text after the closing quote joined on")
        << QByteArray("\"a, b\" c\t; comment") << QStringLiteral("a, bc");
    QTest::newRow("equals sign inside")
        << QByteArray("\"1+1=2; yes\"") << QStringLiteral("1+1=2; yes");
    QTest::newRow("Windows-1252 inside") << QByteArray("\"\x93"
                                                       "Box\x94; now\"")
                                         << QStringLiteral("\u201cBox\u201d; now");
    QTest::newRow("UTF-8 inside") << QByteArray("\"Gr\xC3\xBC\xC3\x9F"
                                                "e; du\"")
                                  << QStringLiteral("Gr\u00fc\u00dfe; du");
    // Without a closing quote the semicolon starts a comment again, so "; rest" is dropped and the
    // opening quote stays.
    QTest::newRow("a quote never closed is an ordinary character")
        << QByteArray("\"open; rest") << QStringLiteral("\"open");
    // The text counts as unquoted, so its backslash stays too.
    QTest::newRow("an escaped quote does not close")
        << QByteArray("\"open\\\"; rest") << QStringLiteral("\"open\\\"");
    // The test adds the line feed, so this value ends in CR LF.
    QTest::newRow("Windows line end") << QByteArray("\"a; b\"\r") << QStringLiteral("a; b");
}

void TestAutoChatTexts::quotedFromFile()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, text);
    // The neighbours show that the quoted value neither swallows the next line nor shifts the
    // fields after it.
    QCOMPARE(replyFor("[Autochat Messages]\nAutoChatStr1=Before\nAutoChatStr2=" + value +
                      "\nAutoChatStr3=After\n"),
             fields({"Before", text, "After"}));
}

void TestAutoChatTexts::fromFile()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, reply);
    QCOMPARE(replyFor(ini), reply);
}

void TestAutoChatTexts::missingFile()
{
    QTemporaryDir folder;
    QCOMPARE(replyText(folder.path()), QStringLiteral("iRacing not found"));
    QCOMPARE(replyText(QString()), QStringLiteral("iRacing not found"));
}

void TestAutoChatTexts::folderInPlaceOfFile()
{
    QTemporaryDir folder;
    // A directory passes a plain existence check but cannot be read as a file; the reply must
    // match that for a missing one.
    QVERIFY(QDir(folder.path()).mkdir("app.ini"));
    QCOMPARE(replyText(folder.path()), QStringLiteral("iRacing not found"));
}

void TestAutoChatTexts::realAppIni()
{
    QVERIFY2(QFile::exists(testsupport::fixturesFolder() + "/app.ini"),
             qPrintable(testsupport::fixturesFolder()));
    // split keeps empty parts, so the unused trailing texts are compared as well.
    const QStringList texts = replyText(testsupport::fixturesFolder()).split('|');
    QCOMPARE(texts, QStringList({"Pitting In$", "Pitting Out$", "Pass Left$", "Pass Right$",
                                 "Sorry!$", "Thanks!$", "", "", "Quit yo Jibber-jabber!$",
                                 "Shut up, crazy fool!$", "", "", "", "", ""}));
}

VANTOR_TEST_GUILESS_MAIN(TestAutoChatTexts)
#include "tst_autochattexts.moc"
