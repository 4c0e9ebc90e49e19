// The development program's page: a markup file opened in the markup editor,
// typed into, switched to the rich view and back, and saved as UTF-8; a file
// that is not UTF-8 is refused and left alone; code blocks coloured again as
// they are typed into.

#include "EditorFixtures.h"

#include "app/editor/ZQEditorPage.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQSyntaxHighlighter.h"

#include "support/EventLoop.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void typeInto(QWidget* target, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

TEST(ZQEditorPage, TypedTextIsSavedAsUtf8)
{
    installedSettings();
    QTemporaryDir dir;
    const QString path = dir.filePath("page.md");
    ASSERT_TRUE(writeAll(path, QString("# Titel\n\nSchön *hier*.\n").toUtf8()));
    ZQEditorPage page;
    QString error;
    ASSERT_TRUE(page.openFile(path, &error)) << error.toStdString();
    ZQAbstractEditor& editor = page.markupEditor();
    editor.setSelectedRange(plat::Range(editor.textStorage()->length(), 0));
    typeInto(&editor, "Ende ü");
    EXPECT_TRUE(editor.textStorage()->string().endsWith("Ende ü"));

    // Through the rich view and back, nothing is lost.
    page.toggleRichView();
    EXPECT_TRUE(page.isRichViewVisible());
    EXPECT_FALSE(page.richEditor().textStorage()->string().contains("*hier*"));
    page.toggleRichView();
    ASSERT_TRUE(page.saveFile(&error)) << error.toStdString();
    const QString saved = QString::fromUtf8(readAll(path));
    EXPECT_TRUE(saved.startsWith("# Titel\n\nSchön *hier*.")) << saved.toStdString();
    EXPECT_TRUE(saved.trimmed().endsWith("Ende ü")) << saved.toStdString();
}

TEST(ZQEditorPage, FileThatIsNotUtf8IsRefusedAndLeftAlone)
{
    installedSettings();
    QTemporaryDir dir;
    const QString path = dir.filePath("latin1.md");
    const QByteArray latin1("Sch\xf6n\n", 6);
    ASSERT_TRUE(writeAll(path, latin1));
    ZQEditorPage page;
    QString error;
    EXPECT_FALSE(page.openFile(path, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(page.filePath().isEmpty());
    EXPECT_FALSE(page.saveFile(&error));
    EXPECT_EQ(readAll(path), latin1);
}

// A page's code blocks are coloured a moment after it opens. Typing in a
// paragraph sends nothing to colour, from the first key on: the page as it
// opened needs no repair, and its blocks were all sent already (the colour
// cache keeps far fewer blocks than this page has, so a key that looked at
// them all would send them again). Colours taken in are no edit; nor does a
// key the engine handles itself send the page's blocks; typing in a block
// colours that block again.
TEST(ZQEditorPage, TypingRecoloursOnlyTheCodeBlockTypedIn)
{
    installedSettings();
    QTemporaryDir dir;
    const QString path = dir.filePath("code.md");
    QByteArray markup("Text\n\n");
    for (int i = 0; i < 60; ++i)
        markup += QByteArray("```cpp\nint f") + QByteArray::number(i) + "() { return 1; }\n```\n\n";
    markup += "End\n\n- one\n- two\n\n```cpp\nint main() { return 0; }\n```\n";
    ASSERT_TRUE(writeAll(path, markup));
    const ZQSyntaxHighlighter& highlighter = ZQSyntaxHighlighter::sharedSyntaxHighlighter();
    const auto settled = [&] { return highlighter.highligherRetain().empty(); };
    enum class Shown { Markup, Rich, SwitchedToRich, SwitchedBackToMarkup };
    for (const Shown shown : {Shown::Markup, Shown::Rich, Shown::SwitchedToRich, Shown::SwitchedBackToMarkup}) {
        SCOPED_TRACE(int(shown));
        ZQEditorPage page;
        if (shown == Shown::Rich)
            page.toggleRichView();
        QString error;
        ASSERT_TRUE(page.openFile(path, &error)) << error.toStdString();
        if (shown == Shown::SwitchedToRich || shown == Shown::SwitchedBackToMarkup)
            page.toggleRichView();
        if (shown == Shown::SwitchedBackToMarkup)
            page.toggleRichView();
        ZQAbstractEditor& editor = page.visibleEditor();
        const auto keywordAt = [&](const QString& word) {
            const qsizetype at = editor.textStorage()->string().indexOf(word);
            return at >= 0 && !editor.textStorage()->attributeAtIndex(ZQAttr::CodeBlockKeyword, at).isNull();
        };
        ASSERT_TRUE(testsupport::runEventsUntil([&] { return settled() && keywordAt("main"); }));

        const qint64 runs = highlighter.highligherRetainKey();
        editor.setSelectedRange(plat::Range(editor.textStorage()->string().indexOf("End") + 3, 0));
        typeInto(&editor, "say");
        ASSERT_TRUE(testsupport::runEventsUntil(settled));
        EXPECT_EQ(highlighter.highligherRetainKey(), runs);

        // Return in a list is the engine's own key: its repair and the
        // colouring after it look at the new item only.
        const qsizetype length = editor.textStorage()->length();
        editor.setSelectedRange(plat::Range(editor.textStorage()->string().indexOf("two") + 3, 0));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(&editor, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(&editor, &release);
        ASSERT_TRUE(testsupport::runEventsUntil(settled));
        EXPECT_GT(editor.textStorage()->length(), length);
        EXPECT_EQ(highlighter.highligherRetainKey(), runs);

        // "int" typed after "return 0; " becomes a keyword once its colours arrive.
        editor.setSelectedRange(plat::Range(editor.textStorage()->string().indexOf("return 0;") + 10, 0));
        typeInto(&editor, "int ");
        ASSERT_TRUE(testsupport::runEventsUntil([&] { return settled() && keywordAt("int }"); }));
        EXPECT_GT(highlighter.highligherRetainKey(), runs);
        EXPECT_TRUE(editor.textStorage()->string().contains("Endsay"));
    }
}
