// The rich page editor and the markup editor driven by key events: live
// styling on key release, formatting by key and by action number, the page
// title following the user's edits, and a page typed key by key ending where
// converting its finished markup ends.

#include "EditorFixtures.h"

#include "app/editor/ZQBlockEditorContainer.h"
#include "app/editor/ZQEditor.h"
#include "app/editor/ZQEditorMenu.h"
#include "app/editor/ZQEditorWindowLink.h"
#include "app/editor/ZQLinkPanelView.h"
#include "app/editor/ZQTextField.h"
#include "app/editor/ZQMDEditor.h"
#include "kit/foundation/Exs.h"
#include "kit/model/ZQAttributeNames.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/AttributedText.h"
#include "platform/text/Font.h"

#include <QApplication>
#include <QKeyEvent>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace editorkeys {

using plat::Range;

struct TitleLink final : ZQEditorWindowLink {
    bool isEditorWindow() const override { return false; }
    void updateCurrentPageTitle(const plat::AttributedString& title) override { titles.push_back(title.string()); }
    std::vector<QString> titles;
};

int qtKeyFor(QChar c)
{
    if (c == u'\n')
        return Qt::Key_Return;
    if (c.isLetter())
        return Qt::Key_A + (c.toUpper().unicode() - u'A');
    if (c.isDigit())
        return Qt::Key_0 + (c.unicode() - u'0');
    if (c == QChar(0x1b))
        return Qt::Key_Escape;
    return c.unicode(); // Qt's keys for printable ASCII are their code points
}

void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &event);
}

void release(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    QKeyEvent event(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &event);
}

void typeKeys(QWidget* target, const QString& text)
{
    for (const QChar c : text) {
        const QString typed = c == u'\n' ? QStringLiteral("\r") : QString(c);
        press(target, qtKeyFor(c), Qt::NoModifier, typed);
        release(target, qtKeyFor(c), Qt::NoModifier, typed);
    }
}

// An editor of its window: the page's render engine and undo manager.
template <class Editor>
struct Stage {
    std::shared_ptr<ZSSettings> settings = installedSettings();
    std::shared_ptr<ZQRender> render = std::make_shared<ZQRender>();
    TitleLink link;
    std::unique_ptr<Editor> editor;

    template <class... Args>
    explicit Stage(Args&&... args)
    {
        settings->setScaleFactor(1.0);
        settings->setMarkupType(ZQMarkupType::Markdown);
        editor = std::make_unique<Editor>(nullptr, std::forward<Args>(args)...);
        editor->setMarkupRender(render);
        editor->setUndoManager(std::make_shared<plat::UndoManager>());
        editor->setWindowLink(&link);
        editor->resize(600, 400);
        if constexpr (std::is_same_v<Editor, ZQMDEditor>)
            editor->setIsMarkdownEditorVisible(true);
    }
    ~Stage() { editor->setWindowLink(nullptr); }

    const QString& text() const { return editor->textStorage()->string(); }
    void showRich(const QString& markup)
    {
        editor->textStorage()->setAttributedString(render->renderMarkupToRich(plat::AttributedString(markup)));
        editor->setSelectedRange(Range(0, 0));
    }
    void showMarkup(const QString& markup)
    {
        plat::MutableAttributedString styled{plat::AttributedString(markup)};
        render->highlightMarkdown(styled);
        editor->textStorage()->setAttributedString(styled);
        editor->setSelectedRange(Range(0, 0));
    }
    // Plain text typed by a program, the caret at its end.
    void setPlain(const QString& text)
    {
        const plat::Attributes typing = settings->defaultTypingAttribute(ZQEditorType::Rich);
        editor->textStorage()->setAttributedString(plat::AttributedString(text, typing));
        editor->setSelectedRange(Range(text.size(), 0));
        editor->setTypingAttributes(typing);
    }
    bool boldAt(qsizetype index) const
    {
        const auto font = editor->textStorage()->attributeAtIndex(plat::FontAttribute, index).template toObject<plat::Font>();
        return font && Exs::isBold(*font);
    }
};

struct RichStage : Stage<ZQEditor> {
    RichStage() : Stage<ZQEditor>(ZQEditorType::Rich) {}
};
using MarkupStage = Stage<ZQMDEditor>;

} // namespace editorkeys

using namespace editorkeys;
using plat::Range;

TEST(ZQEditor, ReleasingAMarkupCharacterStylesThroughTheEngineALetterDoesNot)
{
    const QString converted = RichStage().render->renderMarkupToRich(plat::AttributedString("a *word*")).string();
    ASSERT_NE(converted, "a *word*");

    // The text as typed, the key that finished it released last.
    RichStage letter;
    letter.setPlain("a *word*");
    release(letter.editor.get(), Qt::Key_D, Qt::NoModifier, "d");
    EXPECT_EQ(letter.text(), "a *word*");

    RichStage star;
    star.setPlain("a *word*");
    release(star.editor.get(), Qt::Key_Asterisk, Qt::NoModifier, "*");
    EXPECT_EQ(star.text(), converted);
    EXPECT_TRUE(star.editor->editorContentIsChanging());

    // In raw text (a code block's caret) the same release styles nothing.
    RichStage raw;
    raw.setPlain("a *word*");
    plat::Attributes typing = raw.editor->typingAttributes();
    typing.set(ZQAttr::Raw, QStringLiteral("code"));
    raw.editor->setTypingAttributes(typing);
    release(raw.editor.get(), Qt::Key_Asterisk, Qt::NoModifier, "*");
    EXPECT_EQ(raw.text(), "a *word*");
    release(raw.editor.get(), Qt::Key_BraceLeft, Qt::NoModifier, "{");
    EXPECT_EQ(raw.text(), "a *word*");
}

TEST(ZQEditor, CtrlBMakesTheSelectionStrongAndLeavesACaretAlone)
{
    RichStage stage;
    stage.showRich("hello world");
    stage.editor->setSelectedRange(Range(0, 5));
    press(stage.editor.get(), Qt::Key_B, Qt::ControlModifier, QString(QChar(2)));
    const qsizetype hello = stage.text().indexOf("hello");
    ASSERT_GE(hello, 0);
    EXPECT_TRUE(stage.boldAt(hello));
    EXPECT_FALSE(stage.boldAt(stage.text().indexOf("world")));

    RichStage caret;
    caret.showRich("hello world");
    caret.editor->setSelectedRange(Range(5, 0));
    press(caret.editor.get(), Qt::Key_B, Qt::ControlModifier, QString(QChar(2)));
    EXPECT_EQ(caret.text(), "hello world");
    EXPECT_FALSE(caret.boldAt(0));

    MarkupStage markup;
    markup.showMarkup("hello world");
    markup.editor->setSelectedRange(Range(6, 5));
    press(markup.editor.get(), Qt::Key_B, Qt::ControlModifier, QString(QChar(2)));
    EXPECT_EQ(markup.text(), "hello **world**");
}

TEST(ZQEditor, TextTypedIntoAnEmptyBoundPageTakesTheEditorsFontSoCtrlBMakesItStrong)
{
    RichStage stage;
    stage.editor->replaceTextStorage(std::make_shared<plat::TextStorage>());
    typeKeys(stage.editor.get(), "hello");
    ASSERT_EQ(stage.text(), "hello");
    ASSERT_TRUE(stage.editor->textStorage()->attributeAtIndex(plat::FontAttribute, 0).template toObject<plat::Font>());
    stage.editor->setSelectedRange(Range(0, 5));
    press(stage.editor.get(), Qt::Key_B, Qt::ControlModifier, QString(QChar(2)));
    EXPECT_TRUE(stage.boldAt(stage.text().indexOf("hello")));
}

TEST(ZQEditor, ActionSixtyOneUndoesLikeSixty)
{
    for (const quint64 action : {60u, 61u}) {
        MarkupStage stage;
        stage.showMarkup("abc");
        stage.editor->setSelectedRange(Range(3, 0));
        typeKeys(stage.editor.get(), "de");
        ASSERT_EQ(stage.text(), "abcde");
        stage.editor->menuShortcutForAction(action);
        EXPECT_EQ(stage.text(), "abc") << action;
    }
}

TEST(ZQEditor, TheListItemsOfTheFormatMenuMakeTheListTheyName)
{
    for (const auto& [title, marker] : {std::pair<QString, QString>{"Bullet List", "* "}, {"Numbered List", "1. "}}) {
        const auto& items = ZQEditorMenu::formatItems();
        const auto item = std::find_if(items.begin(), items.end(), [&](const ZQEditorMenuItem& i) { return i.title == title; });
        ASSERT_NE(item, items.end()) << title.toStdString();
        MarkupStage stage;
        stage.showMarkup("milk");
        stage.editor->setSelectedRange(Range(0, 4));
        stage.editor->menuShortcutForAction(item->tag);
        EXPECT_EQ(stage.text(), marker + "milk") << title.toStdString();
    }
}

// Undo takes back the typing, the live styling and the repair it set off
// (Return in an ordered item renumbers the items below it, the second star of
// an emphasis styles it) until the text and its attributes are those before
// typing; redo walks forward through the very same states.
TEST(ZQEditor, UndoAndRedoOfStyledTypingRestoreTheSameTextAndAttributes)
{
    RichStage stage;
    stage.showRich("1. one\n2. two\n3. three\n\nSome text");
    plat::UndoManager& undo = *stage.editor->undoManager();
    using State = std::pair<plat::AttributedString, QByteArray>;
    auto state = [&] {
        const plat::TextStorage& text = *stage.editor->textStorage();
        return State(text, plat::KeyedArchiver::archivedData(plat::AttributedText::create(text)));
    };
    std::vector<State> typed{state()};
    auto type = [&](const QString& keys) {
        for (const QChar c : keys) {
            typeKeys(stage.editor.get(), c);
            // The event loop ends the key's undo group.
            QCoreApplication::processEvents();
            typed.push_back(state());
        }
    };
    stage.editor->setSelectedRange(Range(stage.text().indexOf("one") + 3, 0));
    type("\nx");
    ASSERT_TRUE(stage.text().contains("\t3.\ttwo")) << stage.text().toStdString();
    stage.editor->setSelectedRange(Range(stage.text().size(), 0));
    type(" *em*");
    ASSERT_TRUE(stage.text().endsWith("Some text em")) << "the emphasis is styled";

    // Where an undo comes back to a text typed before, it is that text to the
    // last attribute.
    std::vector<State> undone{typed.back()};
    while (undo.canUndo() && undone.size() <= typed.size() * 2) {
        undo.undo();
        undone.push_back(state());
        for (const State& before : typed) {
            if (before.first.string() == undone.back().first.string()) {
                EXPECT_TRUE(undone.back().first == before.first) << stage.text().toStdString();
                EXPECT_EQ(undone.back().second, before.second) << stage.text().toStdString();
            }
        }
    }
    ASSERT_TRUE(undone.back().first == typed.front().first);
    EXPECT_EQ(undone.back().second, typed.front().second);
    for (auto step = undone.rbegin() + 1; step != undone.rend(); ++step) {
        ASSERT_TRUE(undo.canRedo());
        undo.redo();
        ASSERT_TRUE(*stage.editor->textStorage() == step->first) << stage.text().toStdString();
        EXPECT_EQ(state().second, step->second) << stage.text().toStdString();
    }
    EXPECT_FALSE(undo.canRedo());
}

TEST(ZQEditor, PageTitleFollowsOnlyUserEditsNearTheTop)
{
    RichStage stage;
    stage.showRich("# Title\n\nbody\n\n" + QString(300, u'x'));
    // A program's edit is no user edit.
    stage.editor->textStorage()->replaceCharacters(Range(stage.text().indexOf("body"), 0), "new ");
    EXPECT_TRUE(stage.link.titles.empty());

    stage.editor->setSelectedRange(Range(stage.text().indexOf("Title") + 5, 0));
    typeKeys(stage.editor.get(), "s");
    ASSERT_FALSE(stage.link.titles.empty());
    EXPECT_TRUE(stage.link.titles.back().startsWith("Titles"));

    // Far below the top, the title stays.
    const std::size_t before = stage.link.titles.size();
    stage.editor->setSelectedRange(Range(stage.text().size(), 0));
    typeKeys(stage.editor.get(), "y");
    EXPECT_EQ(stage.link.titles.size(), before);

    MarkupStage markup;
    markup.showMarkup("# Title\n\nbody\n");
    markup.editor->setSelectedRange(Range(7, 0));
    typeKeys(markup.editor.get(), "s");
    ASSERT_FALSE(markup.link.titles.empty());
    EXPECT_TRUE(markup.link.titles.back().startsWith("Titles"));
}

namespace editorkeys {

// Pages as a user types them: each line's own text, Return ending it. In
// both editors Return in a list item starts the next item, so the markers of
// later items and the end of a list are the engine's.
const QString TypedRichPage = QStringLiteral("# A sample page\n"
                                        "\n"
                                        "Some *emphasis*, **strong**, ~~struck~~ and `code`.\n"
                                        "\n"
                                        "## Lists\n"
                                        "\n"
                                        "- first item\n"
                                        "- second item\n"
                                        "\n"
                                        "1. one\n"
                                        "2. two\n"
                                        "\n"
                                        "> a quote");

// The rest of the sample: a link, a task, a fenced code block and a footnote.
const QString TypedRichRest = QStringLiteral("A [link](https://example.org).\n"
                                            "\n"
                                            "- [ ] a task\n"
                                            "\n"
                                            "```\n"
                                            "let x = 1\n"
                                            "```\n"
                                            "\n"
                                            "A note.[^1]\n"
                                            "\n"
                                            "[^1]: The footnote.\n");

const QString TypedMarkupPage = QStringLiteral("# A sample page\n"
                                          "\n"
                                          "Some *emphasis*, **strong**, ~~struck~~ and `code` with a [link](https://example.org).\n"
                                          "\n"
                                          "> a quote\n"
                                          "\n"
                                          "- [ ] a task\n"
                                          "\n"
                                          "```\n"
                                          "let x = 1\n"
                                          "```\n"
                                          "\n"
                                          "A note.[^1]\n"
                                          "\n"
                                          "[^1]: The footnote.\n");

// The rich storage and its markup written back equal those of converting page.
// A footnote body read from markup keeps the blank after the definition's
// colon, one typed in the footnote editor has none, and definitions are
// written with no blank of their own: that blank is left out of the compare.
void expectSameAsConverting(RichStage& stage, const QString& page)
{
    const plat::MutableAttributedString converted = stage.render->renderMarkupToRich(plat::AttributedString(page));
    EXPECT_EQ(stage.text().toStdString(), converted.string().toStdString());

    plat::MutableAttributedString typed(*stage.editor->textStorage());
    plat::MutableAttributedString fromMarkup(converted);
    static const QRegularExpression definitionBlank(QStringLiteral("^(\\[\\^\\d+\\]:) "),
                                                    QRegularExpression::MultilineOption);
    EXPECT_EQ(stage.render->renderRichToMarkdown(&typed).string().toStdString(),
              QString(stage.render->renderRichToMarkdown(&fromMarkup).string()).replace(definitionBlank, "\\1").toStdString());
}

void expectTypedAsConverted(const QString& page)
{
    RichStage stage;
    stage.editor->setSelectedRange(Range(0, 0));
    typeKeys(stage.editor.get(), page);
    expectSameAsConverting(stage, page);
}

} // namespace editorkeys

TEST(ZQEditor, TypingAPageKeyByKeyEndsAsConvertingItsMarkup)
{
    expectTypedAsConverted(TypedRichPage);
}

// The editor closes a typed opening fence at once; the closing fence typed
// as in markup on the body's last line ends the block there instead of
// staying in the body, where written as markup it would end the block early.
TEST(ZQEditor, AClosingFenceTypedOnTheBodysLastLineEndsTheBlock)
{
    const QString page = QStringLiteral("```\nlet x = 1\n```\nafter");
    expectTypedAsConverted(page);
}

// The rest as a user of the rich editor enters it. The task and the code
// block are typed as in markup. A link is typed as "[link]", which opens the
// link panel, where the address goes into its field and Escape closes it. A
// footnote comes from the "{" pop-up: Return picks the footnote, its body is
// typed in the footnote editor and Escape there closes it; the definition is
// never typed on the page.
TEST(ZQEditor, TypingLinksTasksFencesAndFootnotesEndsAsConverting)
{
    RichStage stage;
    auto container = std::make_shared<ZQBlockEditorContainer>(stage.editor.get());
    stage.editor->editorPopover().setAnimates(false);
    stage.editor->setBlockEditorContainer(container);
    stage.editor->show();
    stage.editor->setSelectedRange(Range(0, 0));
    typeKeys(stage.editor.get(), TypedRichPage + "\nA [link]");

    auto* panel = dynamic_cast<ZQLinkPanelView*>(container->linkEditor()->panel());
    ASSERT_TRUE(panel);
    ASSERT_EQ(stage.editor->openBlockEditorMacro(), std::optional<QString>("ZQFilterLink"));
    typeKeys(panel->linkUrlField(), "https://example.org");
    typeKeys(panel->linkUrlField(), QString(QChar(0x1b)));
    EXPECT_FALSE(stage.editor->openBlockEditorMacro());

    typeKeys(stage.editor.get(), ".\n\n- [ ] a task\n\n");
    typeKeys(stage.editor.get(), "```\nlet x = 1\n```\n\nA note.{");
    typeKeys(stage.editor.get(), "\n");
    ASSERT_EQ(stage.editor->openBlockEditorMacro(), std::optional<QString>("ZQMacroFootnote"));
    ZQEditor& footnote = *container->footnoteEditor()->blockeditor();
    typeKeys(&footnote, QStringLiteral("The footnote.") + QChar(0x1b));
    EXPECT_FALSE(stage.editor->openBlockEditorMacro());

    expectSameAsConverting(stage, TypedRichPage + "\n" + TypedRichRest);
    stage.editor->setBlockEditorContainer(nullptr);
}

TEST(ZQMDEditor, TypingAPageKeyByKeyKeepsItsMarkupAndColours)
{
    // The same page in Quorvel Markup: its headings, emphasis marks, tags and lists.
    const QString quorvelPage = QStringLiteral("h1. A sample page\n"
                                               "\n"
                                               "Some *strong*, ~emphasis~, -struck-, _underlined_ and `code`, "
                                               "a [link](https://example.org) and a tag +work+.\n"
                                               "\n"
                                               "h2. Lists\n"
                                               "\n"
                                               "* one\n"
                                               "\n"
                                               "# first\n"
                                               "\n"
                                               "> a quote\n"
                                               "\n"
                                               "- [ ] a task\n"
                                               "\n"
                                               "```\n"
                                               "let x = 1\n"
                                               "```\n"
                                               "\n"
                                               "A note.[^1]\n"
                                               "\n"
                                               "[^1]: The footnote.\n");
    const std::pair<ZQMarkupType, QString> pages[] = {{ZQMarkupType::Markdown, TypedMarkupPage},
                                                      {ZQMarkupType::QuorvelMarkup, quorvelPage}};
    for (const auto& [dialect, page] : pages) {
        SCOPED_TRACE(storedValue(dialect));
        MarkupStage stage;
        stage.settings->setMarkupType(dialect);
        typeKeys(stage.editor.get(), page);
        EXPECT_EQ(stage.text().toStdString(), page.toStdString());
        // The colours are those of styling the finished markup.
        plat::MutableAttributedString styled{plat::AttributedString(page)};
        stage.render->fixMarkupAttributes(styled);
        // Style objects are made anew by each styling; colours and fonts must agree.
        const plat::TextStorage& typed = *stage.editor->textStorage();
        for (qsizetype i = 0; i < styled.length(); ++i) {
            for (const QString& name : {plat::ForegroundColorAttribute, plat::FontAttribute}) {
                ASSERT_TRUE(typed.attributeAtIndex(name, i) == styled.attributeAtIndex(name, i))
                    << name.toStdString() << " differs at " << i << ": " << page.mid(i, 20).toStdString();
            }
        }
        stage.settings->setMarkupType(ZQMarkupType::Markdown);
    }
}

// Text typed right after an image or a tag is the user's own: it must not
// take the construct's attributes, or writing the page drops or swallows it.
TEST(ZQEditor, TextTypedAfterAnImageOrATagStaysText)
{
    struct Case {
        QString page;
        QString caretBefore; // empty: the caret at the page's end
        QString typed;
        QString written;
    };
    const std::vector<Case> cases = {
        {"Body.\n\n![moon](moon.jpg)", "", "\nabc", "Body.\n\n![moon](moon.jpg)\nabc"},
        {"Body.\n\n![moon](moon.jpg)", "", "abc", "Body.\n\n![moon](moon.jpg)abc"},
        {"Body.\n\n![moon](moon.jpg)\n\nafter", "\n\nafter", "abc", "Body.\n\n![moon](moon.jpg)abc\n\nafter"},
        {"Body.\n\n![moon](moon.jpg) after", " after", "abc", "Body.\n\n![moon](moon.jpg)abc after"},
        {"Body +tag+", "", " abc", "Body +tag+ abc"},
    };
    for (const Case& c : cases) {
        RichStage stage;
        stage.editor->show();
        stage.showRich(c.page);
        const qsizetype caret = c.caretBefore.isEmpty() ? stage.text().size() : stage.text().indexOf(c.caretBefore);
        stage.editor->setSelectedRange(Range(caret, 0));
        typeKeys(stage.editor.get(), c.typed);
        plat::MutableAttributedString typed(*stage.editor->textStorage());
        EXPECT_EQ(stage.render->renderRichToMarkdown(&typed).string().toStdString(), c.written.toStdString())
            << c.page.toStdString();
    }
}
