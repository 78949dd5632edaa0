// Every variable type as the variable requests write it: plain values and
// arrays, char texts in either encoding, numbers in their shortest form,
// and what is left out or null.

#include "protocol/VariableJson.h"
#include "tests/feed/FeedTestSupport.h"
#include "tests/support/IsolatedTestMain.h"

using simlink::VarType;

namespace {
// Takes the same two steps for every test: select turns the names into a choice from the layout,
// then appendValues reads those variables out of the raw sample. An empty names list means every
// value. The sample is viewed as unsigned bytes with an explicit size, so zero bytes inside it
// count as data.
std::string valuesOf(const simlink::Layout& layout, const QByteArray& sample,
                     const std::vector<std::string>& names)
{
    // Starts empty because appendValues adds to the string it is given, so the result is just this
    // call's JSON object.
    std::string out;
    variables::appendValues(
        out, layout,
        {reinterpret_cast<const std::uint8_t*>(sample.constData()), std::size_t(sample.size())},
        variables::select(layout, names));
    return out;
}

// Gives the value's bytes in the host's own order. QByteArray copies them, so the result stays
// valid after the parameter is gone.
QByteArray floatBytes(float value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
}
QByteArray doubleBytes(double value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
}
// Always four bytes, so joined results place their values at offsets 0, 4, 8 and so on. The bit
// field row uses it as well.
QByteArray intBytes(qint32 value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
}
} // namespace

// QtTest keeps row values in QVariant, which needs this declaration for VarType. It has to stand
// at global scope and before addColumn and QFETCH use the type.
Q_DECLARE_METATYPE(simlink::VarType)

class TestVariableJson : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before oneVariable, then calls that once per row. Each row must stream its
    // values in the order the columns are added, with exactly the column types.
    void oneVariable_data()
    {
        QTest::addColumn<VarType>("type");
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("json");

        // Needs float digits: widened to double first, 0.1f would come out as 0.10000000149011612.
        QTest::newRow("float 0.1 in its shortest form")
            << VarType::Float << 1 << floatBytes(0.1f) << QByteArray("0.1");
        // The exponent form takes five characters against six for 100000, so it is the shorter
        // one.
        QTest::newRow("float large")
            << VarType::Float << 1 << floatBytes(100000.0f) << QByteArray("1e+05");
        QTest::newRow("float negative")
            << VarType::Float << 1 << floatBytes(-2.5f) << QByteArray("-2.5");
        // JSON has no token for NaN or infinity, so null keeps the text parseable.
        QTest::newRow("float NaN is null")
            << VarType::Float << 1 << floatBytes(std::numeric_limits<float>::quiet_NaN())
            << QByteArray("null");
        QTest::newRow("float infinity is null")
            << VarType::Float << 1 << floatBytes(std::numeric_limits<float>::infinity())
            << QByteArray("null");
        QTest::newRow("double 0.1")
            << VarType::Double << 1 << doubleBytes(0.1) << QByteArray("0.1");
        QTest::newRow("double third")
            << VarType::Double << 1 << doubleBytes(1.0 / 3.0) << QByteArray("0.3333333333333333");
        QTest::newRow("int negative") << VarType::Int << 1 << intBytes(-7) << QByteArray("-7");
        // 0x80000004 is 2147483648 + 4. Read as a signed int it would give -2147483644.
        QTest::newRow("bit field with its top bit, unsigned")
            << VarType::BitField << 1 << intBytes(qint32(0x80000004u)) << QByteArray("2147483652");
        // Uses 2 rather than 1 to show that a nonzero byte is enough for true.
        QTest::newRow("bool true")
            << VarType::Bool << 1 << QByteArray("\x02", 1) << QByteArray("true");
        // The explicit length matters: without it the literal would end at its zero and give an
        // empty array.
        QTest::newRow("bool false")
            << VarType::Bool << 1 << QByteArray("\x00", 1) << QByteArray("false");
        QTest::newRow("int array") << VarType::Int << 3 << intBytes(1) + intBytes(-1) + intBytes(0)
                                   << QByteArray("[1,-1,0]");
        QTest::newRow("bool array")
            << VarType::Bool << 2 << QByteArray("\x01\x00", 2) << QByteArray("[true,false]");
        QTest::newRow("float array")
            << VarType::Float << 2 << floatBytes(0.5f) + floatBytes(1.0f) << QByteArray("[0.5,1]");
        // A count of 1 gives a bare value, while 0 still gives brackets.
        QTest::newRow("empty array") << VarType::Int << 0 << QByteArray() << QByteArray("[]");
        QTest::newRow("char text to its first zero")
            << VarType::Char << 8 << QByteArray("abc\0def\0", 8) << QByteArray("\"abc\"");
        // The three bytes hold no zero, so the count alone has to end the text.
        QTest::newRow("char text filling its count")
            << VarType::Char << 3 << QByteArray("abc") << QByteArray("\"abc\"");
        QTest::newRow("char one letter")
            << VarType::Char << 1 << QByteArray("Y") << QByteArray("\"Y\"");
        // 0xE9 followed by r is not valid UTF-8, so the byte is read as Windows-1252 and written
        // as the two bytes C3 A9.
        QTest::newRow("char Windows-1252")
            << VarType::Char << 6 << QByteArray("P\xe9rez\0", 6) << QByteArray("\"P\xc3\xa9rez\"");
        // Already UTF-8, so it must not be encoded a second time.
        QTest::newRow("char UTF-8 kept")
            << VarType::Char << 6 << QByteArray("P\xc3\xa9rez") << QByteArray("\"P\xc3\xa9rez\"");
        QTest::newRow("char quotes and controls escaped")
            << VarType::Char << 5 << QByteArray("a\"\\\n\x01")
            << QByteArray("\"a\\\"\\\\\\n\\u0001\"");
        // Two ints need eight bytes and the sample has four. The whole variable becomes null, not
        // an array with one readable element.
        QTest::newRow("beyond the sample is null")
            << VarType::Int << 2 << intBytes(1) << QByteArray("null");
    }

    void oneVariable()
    {
        QFETCH(VarType, type);
        QFETCH(int, count);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, json);

        simlink::Layout layout;
        layout.vars = {feedtest::variable("V", type, 0, count)};
        QCOMPARE(QByteArray::fromStdString(valuesOf(layout, bytes, {"V"})), "{\"V\":" + json + "}");
    }

    // A variable of unknown type and a second one of the same name are
    // left out of the list and of "every value"; asked for by name, the
    // unknown one is null and the name's first variable counts.
    void unknownTypesAndRepeatedNames()
    {
        // The two A entries sit at offsets 0 and 4, holding 5 and 6, so the value printed shows
        // which entry was read.
        simlink::Layout layout;
        layout.vars = {feedtest::variable("A", VarType::Int, 0, 1, "m", "first"),
                       feedtest::variable("Odd", static_cast<VarType>(9), 4, 1),
                       feedtest::variable("A", VarType::Int, 4, 1, "m", "second"),
                       feedtest::variable("B", VarType::Bool, 8, 1, "", "Say \"hi\"")};
        const QByteArray sample = intBytes(5) + intBytes(6) + QByteArray("\x01", 1);

        QCOMPARE(QByteArray::fromStdString(variables::listJson(layout)),
                 QByteArray("[{\"name\":\"A\",\"type\":\"int\",\"count\":1,\"unit\":\"m\","
                            "\"desc\":\"first\"},{\"name\":\"B\",\"type\":\"bool\",\"count\":1,"
                            "\"unit\":\"\",\"desc\":\"Say \\\"hi\\\"\"}]"));
        QCOMPARE(QByteArray::fromStdString(valuesOf(layout, sample, {})),
                 QByteArray("{\"A\":5,\"B\":true}"));
        // The answer follows the order of the request, not of the layout, and a name the layout
        // lacks gives null just like the unknown type.
        QCOMPARE(QByteArray::fromStdString(valuesOf(layout, sample, {"Odd", "A", "Nope"})),
                 QByteArray("{\"Odd\":null,\"A\":5,\"Nope\":null}"));
    }

    // The keys are the names as asked for, escaped and decoded like every
    // text: a client's name may hold quotes, backslashes or Windows-1252.
    void namesAsKeys()
    {
        simlink::Layout layout;
        layout.vars = {feedtest::variable("Gear", VarType::Int, 0, 1),
                       feedtest::variable("Caf\xe9", VarType::Int, 4, 1)};
        const QByteArray sample = intBytes(3) + intBytes(4);

        // The first name is in no layout entry, which shows that keys are escaped even when the
        // value is null. The name with byte E9 still finds its variable, and its key comes out as
        // UTF-8.
        QCOMPARE(QByteArray::fromStdString(valuesOf(layout, sample, {"a\"b\\c", "Caf\xe9", "Gear"})),
                 QByteArray("{\"a\\\"b\\\\c\":null,\"Caf\xc3\xa9\":4,\"Gear\":3}"));
        QCOMPARE(QByteArray::fromStdString(valuesOf(layout, sample, {})),
                 QByteArray("{\"Gear\":3,\"Caf\xc3\xa9\":4}"));
    }
};

VANTOR_TEST_MAIN(TestVariableJson)
#include "tst_variablejson.moc"
