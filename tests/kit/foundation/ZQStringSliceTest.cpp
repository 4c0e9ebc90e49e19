#include "kit/foundation/ZQStringSlice.h"

#include <gtest/gtest.h>

namespace {

QString page()
{
    // Built at run time, so that the buffer is allocated and can be shared.
    return QString::fromLatin1("first line\nsecond line\nthird line\n");
}

// A piece reads as the copy would, and neither it nor the page sees the
// other's later changes.
TEST(ZQStringSliceTest, PiecesAreIndependentValues)
{
    QString text = page();
    QString piece = ZQStringSlice::slice(text, 11, 12);
    EXPECT_EQ(piece, QStringLiteral("second line\n"));
    EXPECT_EQ(piece.size(), 12);
    EXPECT_EQ(piece.constData(), text.constData() + 11);

    text.replace(11, 6, QStringLiteral("SECOND"));
    EXPECT_EQ(piece, QStringLiteral("second line\n"));
    EXPECT_EQ(text, QStringLiteral("first line\nSECOND line\nthird line\n"));

    QString other = ZQStringSlice::slice(text, 0, 5);
    other += QStringLiteral("!");
    other[0] = QLatin1Char('F');
    EXPECT_EQ(other, QStringLiteral("First!"));
    EXPECT_EQ(text.left(6), QStringLiteral("first "));
    // A change to a piece that no longer shares with the page stays in it.
    text = QString();
    piece.append(QStringLiteral("tail"));
    EXPECT_EQ(piece, QStringLiteral("second line\ntail"));
    piece.chop(5);
    EXPECT_EQ(piece, QStringLiteral("second line"));
}

// Pieces outlive the string they came from.
TEST(ZQStringSliceTest, PieceOutlivesItsPage)
{
    QString piece;
    {
        const QString text = page();
        piece = ZQStringSlice::slice(text, 23, 10);
    }
    EXPECT_EQ(piece, QStringLiteral("third line"));
    EXPECT_EQ(piece.toUtf8(), QByteArray("third line"));
}

// Ranges at the edges, empty ranges, ranges out of the string and strings
// over raw data answer what mid() answers.
TEST(ZQStringSliceTest, AnswersAsMidDoes)
{
    const QString text = page();
    static const char16_t raw[] = u"raw text";
    const QString rawText = QString::fromRawData(reinterpret_cast<const QChar*>(raw), 8);
    struct Case {
        const QString* text;
        qsizetype from;
        qsizetype length;
    } const cases[] = {{&text, 0, text.size()}, {&text, 0, 1},  {&text, text.size() - 1, 1}, {&text, 5, 0},
                       {&text, 30, 100},        {&text, -2, 4}, {&rawText, 4, 4},             {&rawText, 0, 3}};
    for (const Case& c : cases) {
        const QString piece = ZQStringSlice::slice(*c.text, c.from, c.length);
        EXPECT_EQ(piece, c.text->mid(c.from, c.length)) << c.from << " " << c.length;
        EXPECT_EQ(piece.isNull(), c.text->mid(c.from, c.length).isNull()) << c.from << " " << c.length;
    }
    // Pieces of raw data are copies: the data may go before them.
    EXPECT_NE(ZQStringSlice::slice(rawText, 4, 4).constData(), rawText.constData() + 4);
}

// Pieces that follow each other join without a copy; any other append copies,
// and the page never changes.
TEST(ZQStringSliceTest, AppendJoinsNeighbours)
{
    const QString text = page();
    QString joined = ZQStringSlice::slice(text, 0, 11);
    ZQStringSlice::append(joined, ZQStringSlice::slice(text, 11, 12));
    EXPECT_EQ(joined, QStringLiteral("first line\nsecond line\n"));
    EXPECT_EQ(joined.constData(), text.constData());

    // Not adjacent: the third line after the first.
    QString gap = ZQStringSlice::slice(text, 0, 11);
    ZQStringSlice::append(gap, ZQStringSlice::slice(text, 23, 11));
    EXPECT_EQ(gap, QStringLiteral("first line\nthird line\n"));
    EXPECT_NE(gap.constData(), text.constData());

    // Adjacent in position but from another buffer.
    const QString copy = page();
    QString mixed = ZQStringSlice::slice(text, 0, 11);
    ZQStringSlice::append(mixed, ZQStringSlice::slice(copy, 11, 12));
    EXPECT_EQ(mixed, QStringLiteral("first line\nsecond line\n"));

    QString plain = QStringLiteral("a");
    ZQStringSlice::append(plain, QStringLiteral("b"));
    EXPECT_EQ(plain, QStringLiteral("ab"));
    EXPECT_EQ(text, QStringLiteral("first line\nsecond line\nthird line\n"));
}

// A piece far into a long page that takes a line from elsewhere gets a
// buffer of its own size, not one as large as the page up to it: a page's
// paragraphs would otherwise hold memory growing with the square of its length.
TEST(ZQStringSliceTest, AppendedPieceHoldsOnlyItsOwnCharacters)
{
    const QString text = QString(1 << 20, QLatin1Char('x')) + QStringLiteral("tail");
    QString piece = ZQStringSlice::slice(text, 1 << 20, 4);
    ZQStringSlice::append(piece, QStringLiteral("+more"));
    EXPECT_EQ(piece, QStringLiteral("tail+more"));
    EXPECT_LT(piece.data_ptr().constAllocatedCapacity(), 1024);
    ZQStringSlice::append(piece, QStringLiteral("!"));
    EXPECT_EQ(piece, QStringLiteral("tail+more!"));
}

} // namespace
