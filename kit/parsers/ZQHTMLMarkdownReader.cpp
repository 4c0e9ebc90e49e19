/*
 * Turns HTML into Markdown in one pass: the scanner hands tags and text to a writer that appends
 * to a single output string. Line breaks, list markers, heading marks and opening inline markers
 * are first recorded as owed, and written when visible text arrives, so empty elements leave no
 * stray marks. Text in code and preformatted elements is gathered in buffers of its own and
 * written when the element closes. The result is read after the scan, once what was left open has
 * been closed.
 */
#include "kit/parsers/ZQHTMLMarkdownReader.h"

#include "kit/foundation/HTMLNode.h"
#include "kit/foundation/ZSHTMLParser.h"
#include "kit/model/ZQRenderUtil.h"
#include "platform/foundation/Range.h"

#include <algorithm>
#include <vector>

namespace {

bool isHtmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

QString decoded(const QString& text)
{
    return text.contains(u'&') ? ZQRenderUtil::convertEntity(text, plat::Range(0, text.size()), false) : text;
}

// One tag as the scanner reports it, with its attributes.
struct HtmlTag {
    QString name; // lower case; empty for comments, declarations and junk
    bool closing = false;
    QString text;

    // The raw tag is kept beside the parsed name because attributes are looked up in it on demand.
    explicit HtmlTag(const QString& tag) : text(tag)
    {
        const HTMLNode node(tag);
        name = node.tagName();
        closing = node.closeTag();
    }

    // The attribute's value, entities decoded; empty when absent.
    QString attribute(QLatin1String attr) const
    {
        // The name is searched for in a lower-case copy, while the value is cut from the original
        // text, so an address keeps its case.
        const QString lower = text.toLower();
        qsizetype from = 0;
        while (true) {
            const qsizetype at = lower.indexOf(attr, from);
            if (at < 0)
                return QString();
            // Moving on before the checks lets each rejected match continue the search. For "src"
            // in <img data-src="a" src="b">, the first match follows a hyphen and is passed over,
            // the second gives "b". The test for "=" below likewise turns away "srcset".
            from = at + attr.size();
            if (at == 0 || !isHtmlSpace(lower[at - 1]))
                continue;
            qsizetype i = from;
            while (i < text.size() && isHtmlSpace(text[i]))
                ++i;
            if (i >= text.size() || text[i] != u'=')
                continue;
            ++i;
            while (i < text.size() && isHtmlSpace(text[i]))
                ++i;
            if (i >= text.size())
                return QString();
            const QChar quote = text[i];
            qsizetype end;
            if (quote == u'"' || quote == u'\'') {
                ++i;
                end = text.indexOf(quote, i);
                // A quote left open takes the rest of the tag except its last character, the place
                // of the closing bracket.
                if (end < 0)
                    end = text.size() - 1;
            } else {
                end = i;
                while (end < text.size() && !isHtmlSpace(text[end]) && text[end] != u'>')
                    ++end;
            }
            return decoded(text.mid(i, end - i));
        }
    }
};

// Link and image addresses keep to one token of markup.
QString markupAddress(QString address)
{
    address = address.trimmed();
    // A blank or an unpaired parenthesis would end the address early in Markdown, so "a (1).png"
    // becomes "a%20%281%29.png". Trimming comes first, or the outer blanks would be encoded as
    // well.
    address.replace(u' ', QStringLiteral("%20"));
    address.replace(u'(', QStringLiteral("%28"));
    address.replace(u')', QStringLiteral("%29"));
    address.replace(u'\n', QString());
    address.replace(u'\r', QString());
    return address;
}

// Puts a backslash before characters that Markdown would read as inline markup, the backslash
// itself included. Code text must not pass through here: backslashes are literal inside code, so
// it is protected by the length of its fence instead.
QString escapedText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\' || c == u'*' || c == u'_' || c == u'`' || c == u'[' || c == u']' || c == u'<')
            out += u'\\';
        out += c;
    }
    return out;
}

// The longest run of backticks in text, plus one, so a fence can hold it.
QString fenceFor(const QString& text, qsizetype least)
{
    // With least 1, "a``b" holds a run of two and gets a fence of three backticks; with least 3,
    // text without backticks gets three.
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c == u'`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return QString(std::max(least, longest + 1), u'`');
}

// At most one of m_preDepth and m_codeDepth is above zero, since tag() ignores code elements
// inside preformatted text and the reverse. Output grows at its end, apart from blanks trimmed at
// line ends and closing markers inserted before trailing blanks.
class MarkdownWriter final : public ZSHTMLListener {
public:
    QString result() const
    {
        // Line breaks still owed are not in m_out, so the closing tags at the end add nothing. The
        // trimming works on a copy and removes what blank text left behind.
        QString out = m_out;
        while (!out.isEmpty() && (out.back() == u' ' || out.back() == u'\n'))
            out.chop(1);
        return out;
    }

    void startDocument() override {}
    // What the HTML left open is closed, so no marker stays unpaired.
    void endDocument() override
    {
        // Open inline code goes first, because its text belongs inside the elements still open
        // around it: "<b><code>x" ends as "**`x`**". The code block goes last, so that no inline
        // marker lands behind its fence.
        if (m_codeDepth > 0) {
            m_codeDepth = 0;
            writeInlineCode();
        }
        // The outermost element's name is always present, so each round removes at least one
        // entry, even when several share that name.
        while (!m_inline.empty())
            closeInline(m_inline.front().name);
        if (m_preDepth > 0) {
            m_preDepth = 0;
            writeCodeBlock();
        }
    }

    void tag(const QString& text) override
    {
        const HtmlTag tag(text);
        if (tag.name.isEmpty())
            return;
        if (isSkipped(tag.name)) {
            // Skipped elements may nest, hence a count; the lower bound keeps a stray closing tag
            // from cancelling a later opening one.
            m_skipDepth = std::max(0, m_skipDepth + (tag.closing ? -1 : 1));
            return;
        }
        if (m_skipDepth > 0)
            return;
        // Other tags inside preformatted text, such as the spans of coloured source, are dropped
        // and their text kept. A br is the exception, as it stands for a line of the code.
        if (m_preDepth > 0 && tag.name != u"pre") {
            if (tag.name == u"br")
                m_pre += u'\n';
            return;
        }
        if (m_codeDepth > 0 && tag.name != u"code") {
            return;
        }
        tag.closing ? closeTag(tag) : openTag(tag);
    }

    void content(const QString& raw) override
    {
        if (m_skipDepth > 0)
            return;
        // Decoding comes before escaping, so a character that was written as a reference is
        // escaped like one written plainly.
        const QString text = decoded(raw);
        if (m_preDepth > 0) {
            m_pre += text;
            return;
        }
        if (m_codeDepth > 0) {
            m_code += text;
            return;
        }
        QString collapsed;
        collapsed.reserve(text.size());
        for (const QChar c : text) {
            // A run of ordinary whitespace collapses to one blank, while each no-break space adds
            // a character of its own. Blanks that meet between two calls are merged by
            // writeInline.
            if (isHtmlSpace(c) || c == QChar(0x00A0)) {
                if (c == QChar(0x00A0) || collapsed.isEmpty() || collapsed.back() != u' ')
                    collapsed += c == QChar(0x00A0) ? u' ' : u' ';
            } else {
                collapsed += c;
            }
        }
        writeInline(escapedText(collapsed));
    }

private:
    // The number next is used by ordered lists only. Until its first item opens, a list has its
    // parent's indent.
    struct ListLevel {
        bool ordered = false;
        qint64 next = 1;
        qsizetype indent = 0; // the content column of its items
    };
    // An empty close means that no marker is written. The entry is still needed, so that the
    // element's end tag finds it and not an outer element of the same name.
    struct Inline {
        QString name;
        QString close;
        bool written = false; // the opening marker is in the text
    };

    static bool isSkipped(const QString& name)
    {
        return name == u"script" || name == u"style" || name == u"head" || name == u"title" || name == u"template"
               || name == u"noscript";
    }
    static bool isBlock(const QString& name)
    {
        static const QStringList blocks{QStringLiteral("p"),       QStringLiteral("div"),     QStringLiteral("section"),
                                        QStringLiteral("article"), QStringLiteral("header"),  QStringLiteral("footer"),
                                        QStringLiteral("main"),    QStringLiteral("nav"),     QStringLiteral("aside"),
                                        QStringLiteral("figure"),  QStringLiteral("table"),   QStringLiteral("tr"),
                                        QStringLiteral("dl"),      QStringLiteral("dt"),      QStringLiteral("dd"),
                                        QStringLiteral("address"), QStringLiteral("center"),  QStringLiteral("figcaption"),
                                        QStringLiteral("body"),    QStringLiteral("html")};
        return blocks.contains(name);
    }
    // Zero means no heading, so callers use the result as a condition: "h3" gives 3, "hr" gives 0.
    static int headingLevel(const QString& name)
    {
        if (name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6')
            return name[1].unicode() - u'0';
        return 0;
    }

    // Requests merge by the larger and do not add up: a closing and an opening paragraph ask for
    // two breaks each and together get two, which is one blank line.
    void breakLines(int count) { m_newlines = std::max(m_newlines, count); }
    // Between paragraphs: a blank line, or a line break inside a list item so
    // the list stays one list.
    void breakBlock(bool paragraph) { breakLines(paragraph && m_lists.empty() ? 2 : 1); }

    QString quotePrefix() const
    {
        QString prefix;
        for (int i = 0; i < m_quoteDepth; ++i)
            prefix += QStringLiteral("> ");
        return prefix;
    }

    bool atLineStart() const { return m_out.isEmpty() || m_out.back() == u'\n'; }

    // Starts a new line when one is due: the line breaks, the quote marks, the
    // list indentation or the item's marker, the heading marks.
    void startLineIfDue()
    {
        if (m_newlines == 0 && !atLineStart())
            return;
        // Breaks owed before any output are dropped, so the text does not begin with blank lines.
        if (!m_out.isEmpty()) {
            // Spaces before a line break are only noise, except in code.
            while (!m_inCodeBlock && m_out.endsWith(u' '))
                m_out.chop(1);
            for (int i = 0; i < m_newlines; ++i) {
                // The first break ends the current line; each further one makes a blank line that
                // carries the quote marks, without which the quote would fall apart. At depth 1,
                // two breaks give a line holding ">" alone, and the next line begins with "> ".
                if (i > 0) {
                    QString blank = quotePrefix();
                    while (blank.endsWith(u' '))
                        blank.chop(1);
                    m_out += blank;
                }
                m_out += u'\n';
            }
        }
        m_newlines = 0;
        m_out += quotePrefix();
        if (!m_lists.empty()) {
            // The marker is set so that it ends at the item's content column. A bullet inside item
            // "1. " has indent 5 and a marker of 2, so three blanks precede it; later lines of
            // that item get five.
            const qsizetype indent = m_lists.back().indent;
            if (!m_itemMarker.isEmpty())
                m_out += QString(indent - m_itemMarker.size(), u' ') + m_itemMarker;
            else
                m_out += QString(indent, u' ');
        } else if (!m_itemMarker.isEmpty()) {
            m_out += m_itemMarker;
        }
        m_itemMarker.clear();
        // The marks follow the quote and list prefixes, and the level is cleared so that they are
        // written once.
        if (m_headingLevel > 0) {
            m_out += QString(m_headingLevel, u'#') + u' ';
            m_headingLevel = 0;
        }
    }

    // Text of a paragraph: a space at a line's start is dropped, the opening
    // markers waiting for text go right before its first visible character.
    void writeInline(const QString& text)
    {
        if (text.isEmpty())
            return;
        const qsizetype visible = std::find_if(text.begin(), text.end(), [](QChar c) { return c != u' '; }) - text.begin();
        // Blank text starts no line and releases no waiting marker. In the middle of a line it
        // leaves one blank at most.
        if (visible == text.size()) {
            if (m_newlines == 0 && !atLineStart() && !m_out.endsWith(u' '))
                m_out += u' ';
            return;
        }
        // This must be asked before startLineIfDue, which clears the owed breaks and may leave a
        // prefix at the end of the output.
        const bool newLine = m_newlines > 0 || atLineStart();
        startLineIfDue();
        // The blank goes before the opening markers, since Markdown does not open emphasis that is
        // followed by a blank: "a<b> c</b>" becomes "a **c**".
        if (!newLine && visible > 0 && !m_out.endsWith(u' '))
            m_out += u' ';
        flushOpeners();
        m_out += text.mid(visible);
    }

    void flushOpeners()
    {
        // The stack holds the outermost element first, so the markers come out in nesting order.
        for (Inline& open : m_inline) {
            if (!open.written) {
                m_out += openerOf(open);
                open.written = true;
            }
        }
    }

    static QString openerOf(const Inline& open)
    {
        // A link is the one element whose opening marker differs from its closing one; the address
        // waits in close until the end tag.
        if (open.name == u"a")
            return open.close.isEmpty() ? QString() : QStringLiteral("[");
        return open.close;
    }

    void openInline(const QString& name, const QString& close)
    {
        m_inline.push_back(Inline{name, close, false});
    }

    // Closes the innermost open element of that name and any opened inside it.
    void closeInline(const QString& name)
    {
        const auto it = std::find_if(m_inline.rbegin(), m_inline.rend(), [&](const Inline& i) { return i.name == name; });
        if (it == m_inline.rend())
            return;
        // Turns the reverse position into an index: with three entries open and a match one before
        // the last, it is 3 - 1 - 1 = 1, and entries 2 and 1 are closed. Closing the inner ones
        // first keeps the markers nested, so "<b><i>x</b>" gives "***x***", and the late end tag
        // of i finds nothing.
        const std::size_t from = m_inline.size() - 1 - (it - m_inline.rbegin());
        while (m_inline.size() > from) {
            const Inline open = m_inline.back();
            m_inline.pop_back();
            // No visible text came after this element opened, so there is no opening marker to
            // pair.
            if (!open.written)
                continue;
            // The marker goes before trailing spaces, next to the text it closes.
            qsizetype at = m_out.size();
            // Markdown does not close emphasis after a blank, so "**b " becomes "**b** ".
            while (at > 0 && m_out[at - 1] == u' ')
                --at;
            m_out.insert(at, open.close);
        }
    }

    void openTag(const HtmlTag& tag)
    {
        const QString& name = tag.name;
        if (const int level = headingLevel(name)) {
            breakLines(2);
            m_headingLevel = level;
        } else if (name == u"ul" || name == u"ol") {
            // A nested list asks for one break only, as a blank line would loosen the list around
            // it.
            breakLines(m_lists.empty() ? 2 : 1);
            ListLevel list;
            list.ordered = name == u"ol";
            bool ok = false;
            const qint64 start = tag.attribute(QLatin1String("start")).toLongLong(&ok);
            // A missing, unreadable or negative start counts from 1. The bound keeps it to nine
            // digits, the most that CommonMark accepts in a list number.
            list.next = ok && start >= 0 && start < 1000000000 ? start : 1;
            list.indent = m_lists.empty() ? 0 : m_lists.back().indent;
            m_lists.push_back(list);
        } else if (name == u"li") {
            breakLines(1);
            // An item found outside any list is given a bullet list.
            if (m_lists.empty())
                m_lists.push_back(ListLevel{});
            ListLevel& list = m_lists.back();
            const qsizetype parentIndent = m_lists.size() > 1 ? m_lists[m_lists.size() - 2].indent : 0;
            m_itemMarker = list.ordered ? QString::number(list.next++) + QStringLiteral(". ") : QStringLiteral("- ");
            // The indent follows the width of this item's own marker: 3 for "9. " but 4 for "10.
            // ", so it is set anew for each item.
            list.indent = parentIndent + m_itemMarker.size();
        } else if (name == u"blockquote") {
            breakLines(2);
            ++m_quoteDepth;
        } else if (name == u"pre") {
            breakLines(2);
            ++m_preDepth;
            m_pre.clear();
        } else if (name == u"code") {
            ++m_codeDepth;
            m_code.clear();
        } else if (name == u"br") {
            breakLines(1);
        } else if (name == u"hr") {
            breakLines(2);
            // No text follows to start the line, so it is started here. The blank line asked for
            // above matters: directly under a paragraph, "---" would turn that paragraph into a
            // heading.
            startLineIfDue();
            m_out += QStringLiteral("---");
            breakLines(2);
        } else if (name == u"img") {
            const QString source = markupAddress(tag.attribute(QLatin1String("src")));
            // Inline data would flood the page with its encoding.
            if (source.isEmpty() || source.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
                return;
            QString alt = tag.attribute(QLatin1String("alt")).simplified();
            // Going through writeInline releases waiting markers first, so an image inside a link
            // comes out within the link's brackets.
            writeInline(QStringLiteral("![") + escapedText(alt) + QStringLiteral("](") + source + u')');
        } else if (name == u"a") {
            const QString href = markupAddress(tag.attribute(QLatin1String("href")));
            if (href.isEmpty() || href.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive))
                openInline(name, QString()); // text only
            else
                openInline(name, QStringLiteral("](") + href + u')');
        } else if (name == u"strong" || name == u"b") {
            // Some editors wrap a whole document in a bold element that is not bold.
            const QString style = tag.attribute(QLatin1String("style")).remove(u' ').toLower();
            openInline(name, style.contains(QLatin1String("font-weight:normal")) ? QString() : QStringLiteral("**"));
        } else if (name == u"em" || name == u"i") {
            openInline(name, QStringLiteral("*"));
        } else if (name == u"del" || name == u"s" || name == u"strike") {
            openInline(name, QStringLiteral("~~"));
        } else if (name == u"td" || name == u"th") {
            // Cells of a row share a line, parted by a blank. The first cell adds none, because
            // the row's own break is still owed.
            if (!atLineStart() && m_newlines == 0)
                m_out += u' ';
        } else if (isBlock(name)) {
            breakBlock(name == u"p");
        }
    }

    void closeTag(const HtmlTag& tag)
    {
        const QString& name = tag.name;
        if (headingLevel(name)) {
            // Drops the marks of a heading that had no text; otherwise the next line would take
            // them.
            m_headingLevel = 0;
            breakLines(2);
        } else if (name == u"ul" || name == u"ol") {
            if (!m_lists.empty())
                m_lists.pop_back();
            // A marker still waiting belongs to an empty item and must not pass to the text after
            // the list.
            m_itemMarker.clear();
            breakLines(m_lists.empty() ? 2 : 1);
        } else if (name == u"li") {
            m_itemMarker.clear();
            breakLines(1);
        } else if (name == u"blockquote") {
            m_quoteDepth = std::max(0, m_quoteDepth - 1);
            breakLines(2);
        } else if (name == u"pre") {
            if (m_preDepth == 0)
                return;
            m_preDepth = 0;
            writeCodeBlock();
        } else if (name == u"code") {
            if (m_codeDepth == 0)
                return;
            m_codeDepth = 0;
            writeInlineCode();
        } else if (name == u"a" || name == u"strong" || name == u"b" || name == u"em" || name == u"i"
                   || name == u"del" || name == u"s" || name == u"strike") {
            closeInline(name);
        } else if (isBlock(name)) {
            breakBlock(name == u"p");
        }
    }

    void writeInlineCode()
    {
        QString code = m_code;
        // A code span stays on one line, so its line breaks become blanks.
        code.replace(u'\n', u' ');
        if (code.trimmed().isEmpty())
            return;
        const QString fence = fenceFor(code, 1);
        // A backtick at either edge would merge with the fence, so a blank parts them: a backtick
        // followed by "a" is written as "`` `a ``". Markdown readers strip one blank from each
        // side again.
        const bool pad = code.startsWith(u'`') || code.endsWith(u'`');
        writeInline(fence + (pad ? QStringLiteral(" ") : QString()) + code + (pad ? QStringLiteral(" ") : QString())
                    + fence);
    }

    void writeCodeBlock()
    {
        QString code = m_pre;
        // Pairs of carriage return and line feed are replaced first, or each would become two
        // lines.
        code.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        code.replace(u'\r', u'\n');
        // One line break right after the opening tag is not content in HTML, so just one is
        // removed.
        if (code.startsWith(u'\n'))
            code.remove(0, 1);
        while (code.endsWith(u'\n'))
            code.chop(1);
        const QString fence = fenceFor(code, 3);
        breakLines(2);
        startLineIfDue();
        m_out += fence;
        // Set after the opening fence's line was started and cleared after the closing one's, so
        // that blanks at the end of every code line, the last included, survive startLineIfDue.
        m_inCodeBlock = true;
        for (const QString& line : code.split(u'\n')) {
            breakLines(1);
            // Starting each line this way repeats the quote marks and list indentation, which
            // keeps the code inside its quote or item.
            startLineIfDue();
            m_out += line;
        }
        breakLines(1);
        startLineIfDue();
        m_inCodeBlock = false;
        m_out += fence;
        breakLines(2);
        m_pre.clear();
    }

    QString m_out;
    // Line breaks owed before the next text: 1 ends the line, 2 leaves a blank line as well.
    int m_newlines = 0;
    // The marker of an item whose first line has not been started yet.
    QString m_itemMarker;
    int m_headingLevel = 0;
    int m_quoteDepth = 0;
    int m_skipDepth = 0;
    int m_preDepth = 0;
    int m_codeDepth = 0;
    bool m_inCodeBlock = false; // writing a code block's lines
    QString m_pre;
    QString m_code;
    std::vector<ListLevel> m_lists;
    std::vector<Inline> m_inline;
};

} // namespace

QString ZQHTMLMarkdownReader::markdownFromHTML(const QString& html)
{
    // Each call has a writer of its own, so no state passes from one conversion to the next.
    MarkdownWriter writer;
    ZSHTMLParser().scan(html, writer);
    return writer.result();
}
