#include "server/AutoChatTexts.h"
#include "tests/support/IsolatedTestMain.h"

namespace {
QString fixturesDir()
{
    const QByteArray fromEnv = qgetenv("VANTOR_FIXTURES");
    return fromEnv.isEmpty() ? QStringLiteral(VANTOR_FIXTURES_FALLBACK)
                             : QString::fromLocal8Bit(fromEnv);
}

// Fifteen fields from the given ones, the rest empty.
QString fields(const QStringList& first)
{
    QStringList all = first;
    while (all.size() < 15)
        all << QString();
    return all.join('|');
}
} // namespace

class TestAutoChatTexts : public QObject
{
    Q_OBJECT

private slots:
    void fromFile_data();
    void fromFile();
    void missingFile();
    void folderInPlaceOfFile();
    void realAppIni();
};

void TestAutoChatTexts::fromFile_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("reply");

    QTest::newRow("no such section") << QByteArray("[Audio]\nAutoChatStr1=Hi\n") << fields({});
    QTest::newRow("empty file") << QByteArray() << fields({});
    QTest::newRow("only 1 and 3")
        << QByteArray("[Autochat Messages]\nAutoChatStr1=One\nAutoChatStr3=Three\n")
        << QStringLiteral("One||Three||||||||||||");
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
    QTest::newRow("bar goes out unchanged")
        << QByteArray("[Autochat Messages]\nAutoChatStr1=a|b\n") << fields({"a|b"});
    QTest::newRow("equals sign in a text")
        << QByteArray("[Autochat Messages]\nAutoChatStr1=1+1=2\n") << fields({"1+1=2"});
    QTest::newRow("quotes and backslashes as written")
        << QByteArray("[Autochat Messages]\nAutoChatStr1=\"go\" \\o/\n") << fields({"\"go\" \\o/"});
    QTest::newRow("other sections ignored")
        << QByteArray("[Autochat Messages]\nAutoChatStr1=mine\n[Audio]\nAutoChatStr2=theirs\n")
        << fields({"mine"});
    QTest::newRow("section split in two")
        << QByteArray("[Autochat Messages]\nAutoChatStr1=a\n[Audio]\nx=1\n"
                      "[Autochat Messages]\nAutoChatStr2=b\n")
        << fields({"a", "b"});
    QTest::newRow("key case matters")
        << QByteArray("[Autochat Messages]\nautochatstr1=lower\n") << fields({});
    QTest::newRow("byte order mark")
        << QByteArray("\xEF\xBB\xBF[Autochat Messages]\nAutoChatStr1=x\n") << fields({"x"});
    QTest::newRow("UTF-8 text") << QByteArray("[Autochat Messages]\nAutoChatStr1=Gr\xC3\xBC\xC3\x9F"
                                              "e\n")
                                << fields({QStringLiteral("Gr\u00fc\u00dfe")});
    QTest::newRow("one-byte text") << QByteArray("[Autochat Messages]\nAutoChatStr1=Gr\xFC\xDF"
                                                 "e\n")
                                   << fields({QStringLiteral("Gr\u00fc\u00dfe")});
    QTest::newRow("last line without line end")
        << QByteArray("[Autochat Messages]\nAutoChatStr15=end") << fields({}).append("end");
}

void TestAutoChatTexts::fromFile()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, reply);
    QTemporaryDir folder;
    QFile file(folder.filePath("app.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini);
    file.close();
    QCOMPARE(autoChatReply(folder.path()), reply);
}

void TestAutoChatTexts::missingFile()
{
    QTemporaryDir folder;
    QCOMPARE(autoChatReply(folder.path()), QStringLiteral("iRacing not found"));
    QCOMPARE(autoChatReply(QString()), QStringLiteral("iRacing not found"));
}

void TestAutoChatTexts::folderInPlaceOfFile()
{
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir("app.ini"));
    QCOMPARE(autoChatReply(folder.path()), QStringLiteral("iRacing not found"));
}

void TestAutoChatTexts::realAppIni()
{
    QVERIFY2(QFile::exists(fixturesDir() + "/app.ini"), qPrintable(fixturesDir()));
    const QStringList texts = autoChatReply(fixturesDir()).split('|');
    QCOMPARE(texts.size(), 15);
    QCOMPARE(texts[0], QStringLiteral("Pitting In$"));
    QCOMPARE(texts[1], QStringLiteral("Pitting Out$"));
    QCOMPARE(texts[8], QStringLiteral("Quit yo Jibber-jabber!$"));
    QCOMPARE(texts[9], QStringLiteral("Shut up, crazy fool!$"));
    QCOMPARE(texts[10], QString());
}

VANTOR_TEST_GUILESS_MAIN(TestAutoChatTexts)
#include "tst_autochattexts.moc"
