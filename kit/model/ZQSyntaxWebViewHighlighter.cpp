/*
 * Colours code blocks by sending them through highlight.js in a web page and reading the marked-up
 * HTML back. highlight() builds one numbered pre element per block; the page is loaded if it is
 * not yet, takes the blocks through a script and returns their HTML to readBack(). There
 * colourBlock() scans each block, with tag() tracking open elements in m_cssChain and content()
 * collecting ranges in m_paints, and applies them once the text proves unchanged. finish() ends
 * the run on success or error. The members hold one run, so the next highlight() has to wait for
 * it.
 */
#include "kit/model/ZQSyntaxWebViewHighlighter.h"

#include "kit/foundation/ZQError.h"
#include "kit/foundation/ZQPair.h"
#include "kit/foundation/ZQShared.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQRenderUtil.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Attributes.h"
#include "platform/text/TextStorage.h"
#include "platform/web/WebPage.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <map>

namespace {

// Incremented before every page load, so that each load has an address of its own.
qint64 requestUuid = 0;

// The longest reference body worth looking at ("&" and ";" excluded).
constexpr qsizetype MaxReferenceBody = 32;

bool isDigits(QStringView s, bool hex)
{
    // Eight digits fit 32 bits in either base, so toUInt() in referenceValue() cannot overflow.
    if (s.isEmpty() || s.size() > 8)
        return false;
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        const bool digit = (u >= u'0' && u <= u'9') || (hex && ((u | 0x20) >= u'a' && (u | 0x20) <= u'f'));
        if (!digit)
            return false;
    }
    return true;
}

// The text a character reference body ("amp", "#38", "#x26") stands for;
// a null string when it stands for none.
QString referenceValue(QStringView body)
{
    if (body.startsWith(u'#')) {
        const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
        const QStringView digits = body.mid(hex ? 2 : 1);
        if (!isDigits(digits, hex))
            return QString();
        const char32_t value = digits.toUInt(nullptr, hex ? 16 : 10);
        // Zero, values past the last Unicode code point and lone surrogates are no characters; the
        // null string makes decodeHTMLText() keep the reference as written.
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return QString();
        return QString::fromUcs4(&value, 1);
    }
    const QByteArray name = body.toLatin1();
    return ZQRenderUtil::entityUnicode(name.constData(), name.size());
}

// Text as the page serialises it, with every character reference decoded one
// level ("&amp;lt;" reads "&lt;"): "&nbsp;" and the like count as the one
// character they stand for, so positions match the code written.
QString decodeHTMLText(const QString& html)
{
    if (!html.contains(u'&'))
        return html;
    QString out;
    out.reserve(html.size());
    const QStringView view(html);
    qsizetype i = 0;
    while (i < html.size()) {
        if (html[i] == u'&') {
            // The window is one longer than the longest body to leave room for the semicolon. An
            // "&" with none inside it is plain text, which keeps the search short.
            const QStringView rest = view.mid(i + 1, MaxReferenceBody + 1);
            const qsizetype semicolon = rest.indexOf(u';');
            if (semicolon > 0) {
                const QString value = referenceValue(rest.first(semicolon));
                if (!value.isNull()) {
                    out += value;
                    // Steps over the "&", the body and the semicolon: for "&amp;" the semicolon is
                    // at 3 and i advances by 5. The decoded text is not scanned again, which
                    // limits decoding to one level.
                    i += semicolon + 2;
                    continue;
                }
            }
        }
        out += html[i];
        ++i;
    }
    return out;
}

// The element name: from the start, skipping "<" and a "/" before the name,
// up to a space, ">" or a later "/"; empty when there is none.
QString elementName(const QString& tag)
{
    QString name;
    for (const QChar c : tag) {
        if (c == u'<' || (c == u'/' && name.isEmpty()))
            continue;
        if (c == u' ' || c == u'>' || c == u'/')
            break;
        name += c;
    }
    return name;
}

void logBadClass(const QString& tag)
{
    qWarning().noquote() << QStringLiteral("Failed to parse class attribute %1").arg(tag);
}

// The class names written after the first "class" of a tag, in quotes.
QStringList classNames(const QString& tag)
{
    // The caller has checked that "class" occurs; 5 is its length. For class="hljs-title
    // function_" the equals sign is passed over, the quote opens the value, the space ends
    // "hljs-title", and the closing quote ends the loop with "function_" still in current, to be
    // added after it.
    const QString rest = tag.mid(tag.indexOf(QStringLiteral("class")) + 5);
    QStringList names;
    QString current;
    QChar quote;
    for (const QChar c : rest) {
        if (c == u' ') {
            if (!current.isEmpty())
                names << current;
            current.clear();
        } else if (quote.isNull()) {
            if (c == u'=')
                continue;
            if (c != u'"' && c != u'\'') {
                logBadClass(tag);
                break;
            }
            quote = c;
        } else if (c == quote) {
            break;
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        names << current;
    return names;
}

} // namespace

ZQSyntaxWebViewHighlighter::ZQSyntaxWebViewHighlighter(qint64 key)
    : m_key(key), m_webview(std::make_unique<plat::WebPage>())
{
}

ZQSyntaxWebViewHighlighter::~ZQSyntaxWebViewHighlighter() = default;

QString ZQSyntaxWebViewHighlighter::fixLangName(const QString& lang)
{
    // Lower case with blank runs collapsed: a link label's form, except that
    // a blank name stays empty.
    QString name = ZQShared::isNotBlank(lang) ? ZQShared::asLinkLabel(lang) : QString();
    if (name == u"objective-c" || name == u"objective c" || name == u"objc" || name == u"obj c" || name == u"obj-c")
        name = QStringLiteral("objectivec");
    else if (name == u"c++")
        name = QStringLiteral("cpp");
    else if (name == u"c#" || name == u"c-sharp" || name == u"c sharp")
        name = QStringLiteral("cs");
    // Escaping follows the comparisons, which need the plain name. It is needed because
    // highlight() pastes the result into a quoted class attribute.
    ZQShared::escapeHTMLEntity(name);
    return name;
}

void ZQSyntaxWebViewHighlighter::highlight(std::shared_ptr<plat::MutableAttributedString> text,
                                           const ZQSyntaxHighlighter::CodeBlocks& codeBlocks, ZQSyntaxCSSPtr css,
                                           const QString& templ, const QUrl& templUrl,
                                           ZQSyntaxHighlighter::Completion completion)
{
    m_codeblockPreList.clear();
    m_codeblockPreList.reserve(codeBlocks.size());
    const QString& whole = text->string();
    qsizetype codeLength = 0;
    for (const auto& entry : codeBlocks)
        codeLength += std::max<qsizetype>(plat::rangeFromString(entry.first).length, 0);
    // A page may hold thousands of blocks: the body grows once, and each info
    // string is turned into a language name once.
    QString body;
    // An eighth more allows for escapes and 64 per block for the markup, which takes about 50
    // characters before the language name: 10 blocks of 80 characters reserve 800 + 100 + 640 =
    // 1540.
    body.reserve(codeLength + codeLength / 8 + qsizetype(codeBlocks.size()) * 64);
    std::map<QString, QString> langNames;
    qint64 index = 1;
    for (const auto& [rangeText, lang] : codeBlocks) {
        const plat::Range range = plat::rangeFromString(rangeText);
        if (range.location < 0 || range.length < 0 || range.end() > whole.size()) {
            qWarning().noquote() << QStringLiteral("Unexpected - code range %1 is outside the text").arg(rangeText);
            continue;
        }
        // The number grows only for accepted blocks, so the ids run without gaps from 1 to the
        // size of m_codeblockPreList, as readBackScript() and readBack() rely on. The code is
        // copied so that colourBlock() can detect later edits.
        ZQHTMLCodeBlockPre block{range, index++, whole.mid(range.location, range.length)};
        QString code = block.codeText;
        // Escaping has to come before the CR is replaced; the other way round the "&" of "&#13;"
        // would be escaped too and the page would show the reference as text.
        ZQShared::escapeHTMLKeyChar(code);
        // The page's parser would turn a raw CR (or CRLF) into one LF.
        code.replace(u'\r', QStringLiteral("&#13;"));
        auto langName = langNames.find(lang);
        if (langName == langNames.end())
            langName = langNames.emplace(lang, fixLangName(lang)).first;
        body += QStringLiteral("<pre id=\"rendercode");
        body += QString::number(block.index);
        body += QStringLiteral("\"><code class=\"");
        body += langName->second;
        body += QStringLiteral("\">");
        body += code;
        body += QStringLiteral("</code></pre>");
        m_codeblockPreList.push_back(std::move(block));
    }
    m_applyCss = std::move(css);
    m_storage = std::move(text);
    m_completion = std::move(completion);

    if (!m_pageLoaded) {
        // The template goes in without the blocks: a page travels to the engine
        // as one data address built here on the main thread, slow for a page of
        // many blocks, while a script argument is cheap.
        loadPage(QString(), templ, templUrl, [body, templ, templUrl](ZQSyntaxWebViewHighlighter& self) {
            self.handToLoadedPage(body, templ, templUrl);
        });
        return;
    }
    handToLoadedPage(body, templ, templUrl);
}

void ZQSyntaxWebViewHighlighter::handToLoadedPage(const QString& body, const QString& templ, const QUrl& templUrl)
{
    // The loaded page takes the new blocks itself; a page that cannot (another
    // template, or its renderer went away) is loaded again with them.
    QString bodyLiteral = QString::fromUtf8(QJsonDocument(QJsonArray{body}).toJson(QJsonDocument::Compact));
    // A JSON document needs an array or object at its top, so the body is wrapped in an array and
    // the brackets are cut off again: ["a"] leaves "a", quotes included, ready to use as a script
    // literal.
    bodyLiteral = bodyLiteral.mid(1, bodyLiteral.size() - 2);
    // One arg() call with both strings fills the markers in a single pass, so a "%1" inside the
    // code being coloured stays as it is.
    const QString script = QStringLiteral(
        "(function (body) { if (typeof window.quorvelHighlight !== 'function') return null;"
        " window.quorvelHighlight(body); %1 })(%2);").arg(readBackScript(), bodyLiteral);
    const std::weak_ptr<plat::Object> weak = weak_from_this();
    m_webview->evaluateJavaScript(script, [weak, body, templ, templUrl](const QVariant& result) {
        const auto self = std::static_pointer_cast<ZQSyntaxWebViewHighlighter>(weak.lock());
        if (!self)
            return;
        // A list means the page took the blocks. Null comes back when it lacks the function; the
        // page is then rebuilt with the blocks already in it, so the load handler only reads back
        // and cannot lead here again.
        if (result.typeId() == QMetaType::QVariantList) {
            self->readBack(result);
        } else {
            self->m_pageLoaded = false;
            self->loadPage(body, templ, templUrl, [](ZQSyntaxWebViewHighlighter& loaded) {
                loaded.webViewDidFinishLoad();
            });
        }
    });
}

// The script ends in a return statement, so both users wrap it in a function. A block without its
// element yields null, which keeps the later entries at their places.
QString ZQSyntaxWebViewHighlighter::readBackScript() const
{
    // Every block's HTML in one round trip, in page order.
    return QStringLiteral("var html = []; for (var i = 1; i <= %1; i++) {"
                          " var pre = document.getElementById('rendercode' + i); html.push(pre ? pre.innerHTML : null); }"
                          " return html;").arg(m_codeblockPreList.size());
}

void ZQSyntaxWebViewHighlighter::loadPage(const QString& body, const QString& templ, const QUrl& templUrl,
                                          std::function<void(ZQSyntaxWebViewHighlighter&)> loaded)
{
    QString page = templ;
    page.replace(QStringLiteral("{{codebody}}"), body);
    QUrl baseUrl = templUrl;
    baseUrl.setQuery(QStringLiteral("uid=%1").arg(++requestUuid));
    const std::weak_ptr<plat::Object> weak = weak_from_this();
    // Set before loading starts, so that no outcome is missed. The weak reference lets the worker
    // be released while the page still loads.
    m_webview->setLoadHandler([weak, loaded = std::move(loaded)](bool ok, const QString& error) {
        const auto self = std::static_pointer_cast<ZQSyntaxWebViewHighlighter>(weak.lock());
        if (!self)
            return;
        if (ok) {
            self->m_pageLoaded = true;
            loaded(*self);
        } else {
            self->didFailLoadWithError(error);
        }
    });
    m_webview->loadHTMLString(page, baseUrl);
}

void ZQSyntaxWebViewHighlighter::didFailLoadWithError(const QString& error)
{
    qWarning().noquote() << QStringLiteral("Webview load with error %1").arg(error);
    finish(ZQError::errorFromMessage(error), {});
}

void ZQSyntaxWebViewHighlighter::webViewDidFinishLoad()
{
    const std::weak_ptr<plat::Object> weak = weak_from_this();
    m_webview->evaluateJavaScript(QStringLiteral("(function () { %1 })();").arg(readBackScript()),
                                  [weak](const QVariant& result) {
        if (const auto self = std::static_pointer_cast<ZQSyntaxWebViewHighlighter>(weak.lock()))
            self->readBack(result);
    });
}

void ZQSyntaxWebViewHighlighter::readBack(const QVariant& blocksHTML)
{
    // The run still has to end in finish(): without it the caller would wait on and the
    // highlighter would keep the worker in m_highligherRetain.
    if (blocksHTML.typeId() != QMetaType::QVariantList) {
        qWarning().noquote() << QStringLiteral("Unexpected - the highlighted page could not be read");
        finish(ZQError::errorFromMessage(QStringLiteral("The highlighted code could not be read back.")), {});
        return;
    }
    const QVariantList html = blocksHTML.toList();
    QStringList ranges;
    {
        // Ends before finish(), which may let go of the last hold on the text.
        const plat::TextStorage::DisplayOnlyEdits displayOnly(*m_storage);
        m_storage->beginEditing();
        for (std::size_t i = 0; i < m_codeblockPreList.size(); ++i) {
            const ZQHTMLCodeBlockPre& block = m_codeblockPreList[i];
            const QVariant blockHTML = qsizetype(i) < html.size() ? html[qsizetype(i)] : QVariant();
            if (blockHTML.typeId() != QMetaType::QString) {
                qWarning().noquote() << QStringLiteral("Unexpected - no highlighted block %1").arg(block.index);
                continue;
            }
            if (colourBlock(block, blockHTML.toString()))
                ranges << plat::toString(block.codeRange);
        }
        m_storage->endEditing();
    }
    finish(std::nullopt, ranges);
}

bool ZQSyntaxWebViewHighlighter::colourBlock(const ZQHTMLCodeBlockPre& block, const QString& html)
{
    const plat::Range range = block.codeRange;
    const QString& text = m_storage->string();
    // The user may have edited the text while the page worked.
    if (range.end() > text.size() || QStringView(text).mid(range.location, range.length) != block.codeText)
        return false;

    // tag() and content() write these members during the scan, so each block starts from a fresh
    // state, with m_lastPos at the block's place in the whole text.
    m_cssChain.clear();
    m_cssChain.reserve(6);
    m_lastPos = range.location;
    m_readBackText.clear();
    m_paints.clear();
    m_htmlParser.scan(html, *this);
    // The ranges in m_paints were counted along the text read back, so they fit the storage only
    // if that text equals the code. Painting waits until after this check, which leaves the
    // colours of a failed block untouched.
    if (m_readBackText != block.codeText) {
        qWarning().noquote() << QStringLiteral("Unexpected - highlighted text of code range %1 differs from its code")
                                    .arg(plat::toString(range));
        return false;
    }

    const plat::ColorPtr body = m_applyCss->bodyColor();
    for (const Paint& paint : m_paints) {
        // A piece with a colour from the sheet also records it as CodeBlockKeyword. For the rest
        // the attribute is removed, as an earlier run may have left one, and the body colour is
        // used.
        if (paint.keyword) {
            m_storage->addAttribute(ZQAttr::CodeBlockKeyword, paint.keyword, paint.range);
        } else {
            m_storage->removeAttribute(ZQAttr::CodeBlockKeyword, paint.range);
        }
        m_storage->addAttribute(plat::ForegroundColorAttribute, paint.keyword ? paint.keyword : body, paint.range);
    }
    return true;
}

void ZQSyntaxWebViewHighlighter::finish(const std::optional<ZQErrorValue>& error, const QStringList& ranges)
{
    // The members are cleared before the call, so an idle worker holds on to neither the text nor
    // the completion. A moved-from std::function has an unspecified state, hence the explicit
    // null.
    const ZQSyntaxHighlighter::Completion completion = std::move(m_completion);
    m_completion = nullptr;
    m_storage.reset();
    if (completion)
        completion(error, ranges);
}

void ZQSyntaxWebViewHighlighter::tag(const QString& tag)
{
    // A self-closing element has no content and no closing tag, so it must not enter the chain.
    if (tag.endsWith(QStringLiteral("/>")))
        return;
    if (tag.startsWith(QStringLiteral("</"))) {
        if (m_cssChain.empty()) {
            qWarning().noquote() << QStringLiteral("Unexpected - no paired open tag for %1").arg(tag);
            return;
        }
        if (m_cssChain.back()->key() == elementName(tag))
            m_cssChain.pop_back();
        return;
    }
    if (!tag.contains(QStringLiteral("class"))) {
        // An element without a class is pushed with a null value so that its closing tag finds a
        // partner; content() leaves null values out of the class stack.
        m_cssChain.push_back(ZQPair::pairedWithValue(QString(), elementName(tag)));
        return;
    }
    const QStringList names = classNames(tag);
    if (names.isEmpty()) {
        logBadClass(tag);
        return;
    }
    m_cssChain.push_back(ZQPair::pairedWithValue(names.first(), elementName(tag)));
}

void ZQSyntaxWebViewHighlighter::content(const QString& content)
{
    const QString text = decodeHTMLText(content);
    const qsizetype length = text.size();
    m_readBackText += text;
    // Take the code a<b at position 10 with the "<" in a span of its own: the pieces "a", "&lt;"
    // and "b" decode to one character each and get the ranges (10,1), (11,1) and (12,1). Text
    // outside any element is not painted but still moves m_lastPos, in decoded characters, so
    // later ranges stay aligned.
    if (!m_cssChain.empty() && length > 0) {
        QStringList classes;
        for (const auto& pair : m_cssChain) {
            if (!pair->value().isNull())
                classes << pair->value();
        }
        m_paints.push_back({plat::Range(m_lastPos, length), m_applyCss->findColorForCssChain(classes)});
    }
    m_lastPos += length;
}
