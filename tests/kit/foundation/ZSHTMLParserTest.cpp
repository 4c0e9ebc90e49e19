/*
 * Checks how HTML text is cut into tags and content, how a single tag's name and direction are
 * read, and how a string is judged to begin or end with a block element. The parser pushes each
 * piece into a listener, and a recorder turns those calls into one list of prefixed strings, so a
 * single comparison covers kind, text and order. The remaining tests are tables of inputs with
 * their expected answers.
 */
#include "kit/foundation/HTMLNode.h"
#include "kit/foundation/ZSHTMLParser.h"
#include "kit/model/ZSUtils.h"

#include <gtest/gtest.h>

namespace {

// Records the calls as "start", "end", "T:<tag>", "C:content".
class Recorder : public ZSHTMLListener {
public:
    QStringList calls;
    void startDocument() override { calls << "start"; }
    void endDocument() override { calls << "end"; }
    void tag(const QString& tag) override { calls << "T:" + tag; }
    void content(const QString& content) override { calls << "C:" + content; }
};

TEST(ZSHTMLParser, ReportsEveryCharacterOnceInOrder)
{
    // A '<' with no '>' anywhere after it is a content piece of its own: "x < y" gives "x ", "<"
    // and " y". With a '>' to come, the tag runs to the first one, even inside quotes, so "<<b>"
    // is one tag. Empty input still reports one empty content.
    const std::pair<QString, QStringList> cases[] = {
        {"a<b>c", {"start", "C:a", "T:<b>", "C:c", "end"}},
        {"x < y", {"start", "C:x ", "C:<", "C: y", "end"}},
        {"<a>", {"start", "T:<a>", "end"}},
        {"", {"start", "C:", "end"}},
        {"<a title=\"1>2\">t</a>", {"start", "T:<a title=\"1>", "C:2\">t", "T:</a>", "end"}},
        {"<<b>", {"start", "T:<<b>", "end"}},
        {"a<", {"start", "C:a", "C:<", "end"}},
        {"<b>a<c<d", {"start", "T:<b>", "C:a", "C:<", "C:c", "C:<", "C:d", "end"}},
    };
    // One parser scans all the rows, so anything kept from a scan that ended in an unclosed tag
    // would show in the next row.
    ZSHTMLParser parser;
    for (const auto& [html, expected] : cases) {
        Recorder recorder;
        parser.scan(html, recorder);
        EXPECT_EQ(recorder.calls, expected) << html.toStdString();
    }
}

TEST(ZSHTMLParser, TagNamesAndPairs)
{
    const std::tuple<QString, QString, bool> cases[] = {
        {"</h2>", "h2", true},
        {"  <DIV class=x>", "div", false},
        {"<br/>", "br", false},
        {"<!-- x -->", QString(), false},
        {"< p>", QString(), false},
        {"<p", QString(), false},
    };
    for (const auto& [tag, name, closes] : cases) {
        const HTMLNode node(tag);
        EXPECT_EQ(node.tagName(), name) << tag.toStdString();
        // QString compares null and empty as equal, so nullness needs its own check.
        EXPECT_EQ(node.tagName().isNull(), name.isNull()) << tag.toStdString();
        EXPECT_EQ(node.closeTag(), closes) << tag.toStdString();
    }
    EXPECT_TRUE(HTMLNode("<P>").isPaired(HTMLNode("</p>")));
    EXPECT_FALSE(HTMLNode("<p>").isPaired(HTMLNode("<p>")));
    EXPECT_FALSE(HTMLNode("<!-- -->").isPaired(HTMLNode("</ >")));
}

TEST(ZSHTMLParser, BlockElementAtStartOrEnd)
{
    const std::tuple<QString, bool, bool> cases[] = {
        // text, starts with a block element, ends with one
        {"  <DIV class=x>text", true, false},
        {"text<p>", false, true},
        {"<span>", false, false},
        {"<p>text</p>", true, true},
        {"<b>x</b>", false, false},
        {"</p> text <p>", true, true},  // a closing tag decides by its partner
        {"</li><b>x</b><li>", true, true},
        {"<b>x</p>", false, false},
        {"<td>x</td>\t ", true, true},
        {"<br", false, false},
        {"\n<p>", false, true},  // only spaces and tabs are skipped
        {"", false, false},
    };
    for (const auto& [text, starts, ends] : cases) {
        EXPECT_EQ(ZSUtils::isStartByBlockHtmlTag(text), starts) << text.toStdString();
        EXPECT_EQ(ZSUtils::isEndByBlockHtmlTag(text), ends) << text.toStdString();
    }
    EXPECT_FALSE(ZSUtils::isStartByBlockHtmlTag(QString()));
    EXPECT_TRUE(ZSUtils::isBlockTag(HTMLNode("<BlockQuote>")));
    EXPECT_FALSE(ZSUtils::isBlockTag(HTMLNode("<pre>")));
}

} // namespace
