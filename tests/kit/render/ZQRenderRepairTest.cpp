/*
 * Checks how rich text is put back in order after an edit has left its attributes stale. The
 * fixture's helpers append list items, fences and plain runs to a text view's storage; each test
 * then damages the characters or attributes, runs the repair and reads the result back by index.
 * Two entry points are used: one works on the whole view, including typing attributes and undo,
 * the other directly on the storage. The last test needs no view and calls a static step on a
 * string of its own.
 */
#include "kit/filters/ZQViewEditing.h"
#include "kit/model/ZQEditorTypes.h"
#include "kit/model/ZSTextTheme.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQListStyle.h"
#include "kit/render/ZQRender.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextView.h"

#include "support/InstalledSettings.h"

#include <gtest/gtest.h>

using plat::AttributedString;
using plat::Attributes;
using plat::Range;
using plat::Value;

namespace {

class RenderRepairTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = installedSettings();
        render = std::make_unique<ZQRender>();
        view.setEditorType(storedValue(ZQEditorType::Rich));
    }

    static ZQHighlighter& styles() { return ZQHighlighter::sharedHighlighter(); }
    Attributes plain() const { return settings->defaultTypingAttribute(ZQEditorType::Rich); }
    plat::TextStorage& text() { return *view.textStorage(); }

    // An ordered item as the list filter writes it; its list style.
    ZQListStylePtr appendItem(qint64 number, const QString& body)
    {
        // The index is set before the level is corrected, and only the marker run carries the list
        // attributes; the body and its line break are plain. The returned style is the object put
        // into the text, so a test can later tell a marker left alone from one written anew.
        auto style = ZQListStyle::initWithMarkerFormat(QStringLiteral("{decimal}."), 1);
        style->textLists().back()->setListIndex(quint64(number));
        style->correctLevel();
        text().append(AttributedString(QStringLiteral("\t%1.\t").arg(number), styles().listRich(style)));
        text().append(AttributedString(body + QStringLiteral("\n"), plain()));
        return style;
    }

    ZQListStylePtr listStyleAt(qsizetype index) { return text().attributeAtIndex(ZQAttr::FilterList, index).toObject<ZQListStyle>(); }

    bool repair()
    {
        // The repair gets a local copy of the typing attributes, so what it does to them never
        // reaches the view. Tests that care about the caret's attributes call fixRichAttributes on
        // the view instead.
        Attributes typing = view.typingAttributes();
        return render->fixRichContentAttributes(text(), Range(0, 0), typing);
    }

    // A fenced block with the fence key as the code-block filter writes it;
    // the closing fence's range.
    Range appendFence(const QString& key)
    {
        text().append(AttributedString(QStringLiteral("```"), styles().codeblockRich("S", key)));
        text().append(AttributedString(QStringLiteral("swift"), styles().codeblockRich("T", key)));
        text().append(AttributedString(QStringLiteral("\nlet x = 1\n"), styles().codeblockRich("B", key)));
        // Taken before the closing fence is appended, while the text's length is still the fence's
        // start. In an empty text that is 3 + 5 + 11 = 19, giving the range 19 to 22.
        const Range closing(text().length(), 3);
        text().append(AttributedString(QStringLiteral("```"), styles().codeblockRich("E", key)));
        text().append(AttributedString(QStringLiteral("\nafter\n"), plain()));
        return closing;
    }

    std::shared_ptr<ZSSettings> settings;
    std::unique_ptr<ZQRender> render;
    plat::TextView view;
};

TEST_F(RenderRepairTest, DeletedItemRenumbersTheItemsAfterIt)
{
    std::vector<ZQListStylePtr> items;
    for (int n = 1; n <= 11; ++n)
        items.push_back(appendItem(n, QStringLiteral("item %1").arg(n)));
    // The tab and the dot are part of the search, so a number inside an item's body or a longer
    // marker cannot match.
    const qsizetype third = text().string().indexOf(QStringLiteral("\t3."));
    const qsizetype fourth = text().string().indexOf(QStringLiteral("\t4."));
    // Removes item 3 from its leading tab through its line break, leaving the markers 1, 2, 4 to
    // 11.
    text().deleteCharacters(Range(third, fourth - third));
    // A tab typed before the last marker nests that item; its number changes length.
    text().insert(AttributedString(QStringLiteral("\t"), plain()), text().string().indexOf(QStringLiteral("\t11.")));

    render->fixRichAttributes(view);

    QString expected;
    // Bodies keep their old words while markers count on: n = 2 gives "2." with "item 2", n = 3
    // gives "3." with "item 4", and n = 9 gives "9." with "item 10".
    for (int n = 1; n <= 9; ++n)
        expected += QStringLiteral("\t%1.\titem %2\n").arg(n).arg(n < 3 ? n : n + 1);
    // The nested item starts a count of its own at 1. The typed tab is gone from the text; the
    // depth lives in the style, which then holds two text lists.
    expected += QStringLiteral("\t1.\titem 11\n");
    EXPECT_EQ(text().string(), expected);

    // Unchanged numbers keep their marker; the others carry list attributes anew.
    EXPECT_EQ(listStyleAt(0), items[0]);
    EXPECT_EQ(listStyleAt(expected.indexOf(QStringLiteral("\t2."))), items[1]);
    for (int n = 3; n <= 9; ++n) {
        // Positions are looked up in the expected string, so they fit the real text only as long
        // as the comparison above holds.
        const qsizetype at = expected.indexOf(QStringLiteral("\t%1.\titem").arg(n));
        const auto style = listStyleAt(at);
        ASSERT_TRUE(style) << n;
        EXPECT_EQ(style->textLists().back()->listIndex(), quint64(n));
        EXPECT_EQ(text().attributeAtIndex(plat::ForegroundColorAttribute, at), Value(ZSTextTheme::sharedTheme()->richListColor()));
        EXPECT_EQ(text().attributeAtIndex(ZQAttr::Readonly, at), Value(ZQAttr::FilterList));
    }
    // The first item's marker is also "1.", so the search runs from the end.
    const qsizetype nested = expected.lastIndexOf(QStringLiteral("\t1."));
    const auto nestedStyle = listStyleAt(nested);
    ASSERT_TRUE(nestedStyle);
    EXPECT_EQ(nestedStyle->textLists().size(), 2u);
    const auto paragraph = text().attributeAtIndex(plat::ParagraphStyleAttribute, nested).toObject<plat::ParagraphStyle>();
    ASSERT_TRUE(paragraph);
    EXPECT_TRUE(styles().tabStopsVerify(*paragraph, 2, 0.0, false, false));
}

TEST_F(RenderRepairTest, RepairIsPartOfTheEditsUndoStep)
{
    // Deleting an item renumbers the ones after it; undo takes the
    // renumbering back first, so that the deletion's own undo fits the text.
    auto undo = std::make_shared<plat::UndoManager>();
    // Without grouping by event, the explicit begin and end calls below decide what one undo takes
    // back.
    undo->setGroupsByEvent(false);
    view.setUndoManager(undo);
    for (int n = 1; n <= 3; ++n)
        appendItem(n, QStringLiteral("item %1").arg(n));
    // Settles the list before the snapshot, so that any later difference comes from the deletion
    // and the repair that follows it.
    render->fixRichAttributes(view);
    const plat::AttributedString before(text());
    const qsizetype second = text().string().indexOf(QStringLiteral("\t2."));
    const qsizetype third = text().string().indexOf(QStringLiteral("\t3."));

    undo->beginUndoGrouping();
    // The deletion goes through the view's editing path, not straight to the storage, so that it
    // is recorded for undo. The repair runs before the group closes and so joins the same step.
    ZQViewEditing::replace(view, Range(second, third - second), AttributedString(), Range(second, 0),
                           QStringLiteral("Typing"));
    render->fixRichAttributes(view);
    undo->endUndoGrouping();
    const plat::AttributedString after(text());
    // Item 3 must really have become number 2, otherwise the undo below would have no renumbering
    // to take back.
    ASSERT_EQ(text().string(), QStringLiteral("\t1.\titem 1\n\t2.\titem 3\n"));

    undo->undo();
    EXPECT_TRUE(text() == before);
    undo->redo();
    EXPECT_TRUE(text() == after);
    undo->removeAllActionsWithTarget(&view);
}

TEST_F(RenderRepairTest, FenceLinesTakeTheBlockKey)
{
    const QString key = QStringLiteral("paired-1234");
    const Range closing = appendFence(key);
    // Strips the closing fence and its line break, four characters, of every code attribute. The
    // opening fence keeps its key, which the repair has to carry over.
    text().setAttributes(plain(), Range(closing.location, closing.length + 1));

    repair();

    EXPECT_EQ(text().attributesAtIndex(closing.location), styles().codeblockRich("E", key));
    Range run;
    // The run of the closing fence's value is measured over the whole text, so a repair that also
    // styled the line break would end it one character too late.
    text().attributeAtIndexLongestEffectiveRange(ZQAttr::FilterCodeBlock, closing.location, &run, Range(0, text().length()));
    EXPECT_EQ(run.end(), closing.end()) << "the closing line's break stays outside the block";
}

TEST_F(RenderRepairTest, FenceWithoutKeyGetsAPairedKeyOnBothFences)
{
    const Range closing = appendFence(QStringLiteral("paired-old"));
    // The fence's key is stored in the Readonly attribute. Only that is taken from the opening
    // fence, which stays marked as code, while the closing fence loses everything.
    text().removeAttribute(ZQAttr::Readonly, Range(0, 3));
    text().setAttributes(plain(), closing);

    repair();

    const QString opening = text().attributeAtIndex(ZQAttr::Readonly, 0).toString();
    EXPECT_TRUE(opening.startsWith(QStringLiteral("paired-"))) << opening.toStdString();
    // The key's exact value is left open; the two fences must agree on it, since that is what
    // pairs them.
    EXPECT_EQ(text().attributeAtIndex(ZQAttr::Readonly, closing.location).toString(), opening);
    EXPECT_EQ(text().attributeAtIndex(ZQAttr::FilterCodeBlock, closing.location), Value("E"));
}

TEST_F(RenderRepairTest, StaleCodeStylingRawFlagsAndIndentsLeavePlainText)
{
    Attributes indented = plain();
    // The default paragraph style is copied before it is changed, so the settings' own style keeps
    // its indent.
    auto indent = settings->defaultParagraphStyle(ZQEditorType::Rich)->mutableCopy();
    indent->setHeadIndent(40);
    indented.set(plat::ParagraphStyleAttribute, Value(indent));
    text().append(AttributedString(QStringLiteral("was indented\n"), indented));
    // No fence stands around this line, and the next has no leading blanks, so nothing in the
    // characters supports their code attributes.
    text().append(AttributedString(QStringLiteral("was code\n"), styles().codeblockRich("B", QStringLiteral("k"))));
    text().append(AttributedString(QStringLiteral("was indented code\n"), styles().indentCodeblockRich()));
    Attributes raw = plain();
    raw.set(ZQAttr::Raw, QStringLiteral("k"));
    text().append(AttributedString(QStringLiteral("raw"), raw));
    // The lines before take 13 + 9 + 18 = 40 characters and "raw" three more, so the tag starts at
    // 43 and index 42 is the last character of the raw run.
    const qsizetype tag = text().length();
    text().append(AttributedString(QStringLiteral("tag"), styles().baseRich(ZQHighlighter::Tag)));
    text().append(AttributedString(QStringLiteral("\n"), plain()));

    EXPECT_TRUE(repair());

    for (const QString& name : {ZQAttr::FilterCodeBlock, ZQAttr::IndentBlock}) {
        Range run;
        // A null value at index 0 whose run spans the full length proves the attribute is absent
        // everywhere.
        EXPECT_TRUE(text().attributeAtIndexLongestEffectiveRange(name, 0, &run, Range(0, text().length())).isNull());
        EXPECT_EQ(run.length, text().length()) << name.toStdString();
    }
    const auto paragraph = text().attributeAtIndex(plat::ParagraphStyleAttribute, 0).toObject<plat::ParagraphStyle>();
    ASSERT_TRUE(paragraph);
    EXPECT_EQ(paragraph->headIndent(), 0.0);
    EXPECT_TRUE(text().attributeAtIndex(ZQAttr::Raw, tag - 1).isNull());
    EXPECT_FALSE(text().attributeAtIndex(ZQAttr::Raw, tag).isNull()) << "a tag's raw text stays";
    EXPECT_FALSE(repair()) << "nothing left to report";
}

// Plain stretches between blank lines need no repair; a construct after one
// is read as the whole text reads it: a spaced line that continues a
// paragraph is no code, a blank line between two lines of code is code.
TEST_F(RenderRepairTest, ConstructsAmongPlainStretchesAreReadAsInTheWholeText)
{
    Attributes indented = plain();
    auto indent = settings->defaultParagraphStyle(ZQEditorType::Rich)->mutableCopy();
    indent->setHeadIndent(40);
    indented.set(plat::ParagraphStyleAttribute, Value(indent));
    text().append(AttributedString(QStringLiteral("# plain\n\nplain paragraph\n"), plain()));
    // This line follows paragraph text with no blank line between, so its four spaces do not make
    // it code.
    const qsizetype lazy = text().length();
    text().append(AttributedString(QStringLiteral("    lazy continuation\n\nplain again\n\n"), plain()));
    // Offsets from here: "    code" and its break fill 0 to 8, the blank line is 9, and the second
    // line's text starts at 14.
    const qsizetype code = text().length();
    text().append(AttributedString(QStringLiteral("    code\n\n    more code\nplain\n\n"), plain()));
    const qsizetype wasIndented = text().length();
    // Its characters look like any plain paragraph; only the stale head indent of 40 shows that it
    // needs repair.
    text().append(AttributedString(QStringLiteral("was indented\n"), indented));

    repair();

    const auto codeAt = [&](qsizetype index) { return !text().attributeAtIndex(ZQAttr::IndentBlock, index).isNull(); };
    EXPECT_FALSE(codeAt(lazy + 4)) << "a paragraph's continuation";
    EXPECT_TRUE(codeAt(code + 4));
    EXPECT_TRUE(codeAt(code + 9)) << "the blank line inside the block";
    EXPECT_TRUE(codeAt(code + 14));
    const auto paragraph =
        text().attributeAtIndex(plat::ParagraphStyleAttribute, wasIndented).toObject<plat::ParagraphStyle>();
    ASSERT_TRUE(paragraph);
    EXPECT_EQ(paragraph->headIndent(), 0.0);
}

TEST_F(RenderRepairTest, CaretLeavingATextBlockTypesPlainText)
{
    text().append(AttributedString(QStringLiteral("tag"), styles().baseRich(ZQHighlighter::Tag)));
    text().append(AttributedString(QStringLiteral(" after"), plain()));
    // The caret sits on the border between the tag and the plain text. The assertion below
    // confirms that typing there would first continue the tag's text block.
    view.setSelectedRange(Range(3, 0));
    ASSERT_TRUE(view.typingAttributes().contains(ZQAttr::TextBlock));

    render->fixRichAttributes(view);

    EXPECT_EQ(view.typingAttributes(), plain());
    EXPECT_EQ(view.selectedRange(), Range(3, 0));
}

TEST(ZQRenderRepair, ItalicRunsWithoutAnItalicFaceAreSlanted)
{
    const auto upright = plat::Font::create(QStringLiteral("Menlo"), 14);
    const auto italic = plat::Font::create(QStringLiteral("Menlo"), 14, false, true);
    struct Case {
        const char* name;
        plat::FontPtr font;
        bool marked;
        bool slanted;
    };
    // A slant is added only where text is marked italic and its font is upright; a font already
    // italic would otherwise be slanted twice.
    for (const Case& c : {Case{"marked upright", upright, true, true}, Case{"marked italic", italic, true, false},
                          Case{"unmarked", upright, false, false}}) {
        Attributes attributes{{plat::FontAttribute, Value(c.font)}};
        if (c.marked)
            attributes.set(ZQAttr::FilterItalic, QStringLiteral("Italic"));
        plat::MutableAttributedString text(QStringLiteral("a "));
        text.append(AttributedString(QStringLiteral("word"), attributes));
        ZQRender::applyObliquenessForItalic(text);
        // The unmarked "a " fills indexes 0 and 1, so this catches a slant that spreads beyond the
        // word starting at 2.
        EXPECT_TRUE(text.attributeAtIndex(plat::ObliquenessAttribute, 0).isNull()) << c.name;
        // Where no slant is due the attribute must be missing altogether, as a null value, not
        // present with zero.
        EXPECT_EQ(text.attributeAtIndex(plat::ObliquenessAttribute, 2), c.slanted ? Value(0.4) : Value()) << c.name;
    }
}

} // namespace
