#include "kit/foundation/ZQStringAppend.h"
#include "kit/foundation/ZQStringSlice.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

QString heapText(const char* latin1)
{
    // Built at run time, so that the buffer is allocated and can be shared.
    return QString::fromLatin1(latin1);
}

const char16_t raw[] = u"raw text";

struct State {
    const char* name;
    std::function<QString(QString& other)> make; // other: a string that may share the buffer
};

// The states a string's buffer may be in.
std::vector<State> bufferStates()
{
    return {
        {"reserved", [](QString&) { QString s = heapText("abc"); s.reserve(64); return s; }},
        {"full", [](QString&) { QString s = heapText("abc"); s.squeeze(); return s; }},
        {"shared with a copy", [](QString& other) { QString s = heapText("abc"); s.reserve(64); other = s; return s; }},
        {"raw data", [](QString&) { return QString::fromRawData(reinterpret_cast<const QChar*>(raw), 3); }},
        {"null", [](QString&) { return QString(); }},
        {"a piece of a page", [](QString& other) {
             other = heapText("abcdefgh");
             return ZQStringSlice::slice(other, 0, 3);
         }},
        {"a piece alone", [](QString&) {
             QString page = heapText("abcdefgh");
             return ZQStringSlice::slice(page, 0, 3);
         }},
    };
}

} // namespace

// Whatever state the string's buffer is in, an append reads as QString's
// own, ends in '\0', and leaves every string sharing the buffer as it was.
TEST(ZQStringAppendTest, AppendsAsQStringDoesInEveryBufferState)
{
    const std::vector<State> states = bufferStates();
    const std::vector<std::pair<const char*, std::function<void(QString&)>>> appends = {
        {"view", [](QString& s) { ZQStringAppend::append(s, u"<p>"); }},
        {"latin1", [](QString& s) { ZQStringAppend::append(s, QLatin1String("&amp;")); }},
        {"character", [](QString& s) { ZQStringAppend::append(s, QChar(u'\n')); }},
        {"empty", [](QString& s) { ZQStringAppend::append(s, QStringView()); }},
        {"long", [](QString& s) { ZQStringAppend::append(s, QString(200, u'x')); }},
    };
    const std::vector<QString> expected = {QStringLiteral("<p>"), QStringLiteral("&amp;"), QStringLiteral("\n"), QString(), QString(200, u'x')};
    for (const State& state : states) {
        for (std::size_t k = 0; k < appends.size(); ++k) {
            QString other;
            QString s = state.make(other);
            const QString otherBefore = other;
            const QString want = QString(s) + expected[k];
            appends[k].second(s);
            EXPECT_EQ(s, want) << state.name << ", " << appends[k].first;
            // A piece of a page is not closed by '\0' until something is appended.
            if (!expected[k].isEmpty()) {
                EXPECT_EQ(s.utf16()[s.size()], u'\0') << state.name << ", " << appends[k].first;
            }
            EXPECT_EQ(other, otherBefore) << state.name << ", " << appends[k].first;
            // Nor does a later append to the other string reach this one.
            ZQStringAppend::append(other, u"zz");
            EXPECT_EQ(s, want) << state.name << ", " << appends[k].first;
        }
    }
    EXPECT_EQ(QStringView(raw), QStringView(u"raw text"));
}

// Appends that fit the reserved buffer stay in it.
TEST(ZQStringAppendTest, ReservedRoomIsUsedInPlace)
{
    QString s = heapText("<p>");
    s.reserve(100);
    const QChar* const buffer = s.constData();
    for (int i = 0; i < 30; ++i) {
        ZQStringAppend::append(s, u"ab");
        ZQStringAppend::append(s, QChar(u'c'));
    }
    EXPECT_EQ(s.constData(), buffer);
    EXPECT_EQ(s, QStringLiteral("<p>") + QStringLiteral("abc").repeated(30));
}

// An insertion anywhere reads as QString's own in every buffer state, also
// of a piece of the string itself, and leaves a string sharing the buffer as
// it was.
TEST(ZQStringAppendTest, InsertsAsQStringDoesInEveryBufferState)
{
    for (const State& state : bufferStates()) {
        QString probe;
        const qsizetype size = state.make(probe).size();
        for (qsizetype at = 0; at <= size; ++at) {
            for (const bool ownPiece : {false, true}) {
                QString other;
                QString s = state.make(other);
                const QString otherBefore = other;
                const QStringView piece = ownPiece ? QStringView(s).right(2) : QStringView(u"<i>");
                QString want = s;
                want.insert(at, piece.toString());
                ZQStringAppend::insert(s, at, piece);
                const std::string trace = std::string(state.name) + " at " + std::to_string(at) + (ownPiece ? ", own piece" : "");
                EXPECT_EQ(s, want) << trace;
                if (!piece.isEmpty()) {
                    EXPECT_EQ(s.utf16()[s.size()], u'\0') << trace;
                }
                EXPECT_EQ(other, otherBefore) << trace;
            }
        }
    }
}

// A cut to any length reads as QString's own in every buffer state, ends in
// '\0', leaves a string sharing the buffer as it was, and what is appended
// after it follows the cut.
TEST(ZQStringAppendTest, TruncatesAsQStringDoesInEveryBufferState)
{
    for (const State& state : bufferStates()) {
        QString probe;
        const qsizetype size = state.make(probe).size();
        for (qsizetype length = -1; length <= size + 1; ++length) {
            QString other;
            QString s = state.make(other);
            const QString otherBefore = other;
            QString want = s;
            want.truncate(length);
            ZQStringAppend::truncate(s, length);
            const std::string trace = std::string(state.name) + " to " + std::to_string(length);
            EXPECT_EQ(s, want) << trace;
            if (length < size) {
                EXPECT_EQ(s.utf16()[s.size()], u'\0') << trace;
            }
            EXPECT_EQ(other, otherBefore) << trace;
            ZQStringAppend::append(s, u"<p>");
            EXPECT_EQ(s, want + QStringLiteral("<p>")) << trace;
            EXPECT_EQ(other, otherBefore) << trace;
        }
    }
}
