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
// paragraph sends nothing to colour, and colours taken in are no edit (a page
// of many blocks would otherwise be coloured again after every answer);
// typing in a block colours that block again.
TEST(ZQEditorPage, TypingRecoloursOnlyTheCodeBlockTypedIn)
{
    installedSettings();
    QTemporaryDir dir;
    const QString path = dir.filePath("code.md");
    ASSERT_TRUE(writeAll(path, QByteArray("Text\n\n```cpp\nint main() { return 0; }\n```\n\nEnd\n\n"
                                          "```cpp\nint other() { return 1; }\n```\n")));
    const ZQSyntaxHighlighter& highlighter = ZQSyntaxHighlighter::sharedSyntaxHighlighter();
    const auto settled = [&] { return highlighter.highligherRetain().empty(); };
    for (const bool rich : {false, true}) {
        SCOPED_TRACE(rich ? "rich" : "markup");
        ZQEditorPage page;
        if (rich)
            page.toggleRichView();
        QString error;
        ASSERT_TRUE(page.openFile(path, &error)) << error.toStdString();
        ZQAbstractEditor& editor = page.visibleEditor();
        const auto keywordAt = [&](const QString& word) {
            const qsizetype at = editor.textStorage()->string().indexOf(word);
            return at >= 0 && !editor.textStorage()->attributeAtIndex(ZQAttr::CodeBlockKeyword, at).isNull();
        };
        ASSERT_TRUE(testsupport::runEventsUntil([&] { return settled() && keywordAt("return"); }));

        // The first key repairs the whole page, which the engine starts
        // following there; from the next key on only what was typed counts.
        editor.setSelectedRange(plat::Range(editor.textStorage()->string().indexOf("End") + 3, 0));
        typeInto(&editor, "s");
        ASSERT_TRUE(testsupport::runEventsUntil(settled));
        const qint64 runs = highlighter.highligherRetainKey();
        typeInto(&editor, "ay");
        ASSERT_TRUE(testsupport::runEventsUntil(settled));
        EXPECT_EQ(highlighter.highligherRetainKey(), runs);

        // "int" typed after "return 0; " becomes a keyword once its colours arrive.
        editor.setSelectedRange(plat::Range(editor.textStorage()->string().indexOf("return 0;") + 10, 0));
        typeInto(&editor, "int ");
        ASSERT_TRUE(testsupport::runEventsUntil([&] { return settled() && keywordAt("int }"); }));
        EXPECT_GT(highlighter.highligherRetainKey(), runs);
        EXPECT_TRUE(editor.textStorage()->string().contains("Endsay"));
    }
}
