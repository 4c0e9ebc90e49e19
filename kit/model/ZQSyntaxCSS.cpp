/*
 * Reads a highlight.js style sheet in one pass and answers which text colour a stack of nested
 * class names gets. loadCSSContent() gathers selector text until a brace opens; parseCssNames()
 * then queues the rule's selector chains in m_nameLangCache, and parseCssValues() gives the queued
 * chains the rule's colour and adds them to m_chains. The queue must hold the chains of one rule
 * only, so the order of these two calls matters. findColorForCssChain() works on m_chains alone,
 * so a sheet has to be loaded before it is asked.
 */
#include "kit/model/ZQSyntaxCSS.h"

#include "kit/foundation/ZQColor.h"
#include "kit/foundation/ZQShared.h"

#include <QDebug>
#include <QLoggingCategory>

// Sheets name colours we do not read (inherit, names): normal, not worth a line
// unless asked for (QT_LOGGING_RULES="quorvel.sheets.debug=true").
namespace {
Q_LOGGING_CATEGORY(lcSheets, "quorvel.sheets", QtInfoMsg)
} // namespace

QString ZSSyntaxCSSChain::nameAtIndex(qsizetype index) const
{
    return index >= 0 && index < m_names.size() ? m_names[index] : QString();
}

// The cursor only moves forward, so a name is sought from where the one before was found. With
// names {hljs-tag, hljs-name} and stack {hljs, hljs-tag, hljs-name} it stops at 1, then 2, and the
// chain matches; with the last two of the stack swapped it stops at 2, then runs to 3, the size.
bool ZSSyntaxCSSChain::isMatched(const QStringList& classStack) const
{
    qsizetype cursor = 0;
    for (const QString& name : m_names) {
        while (cursor < classStack.size() && classStack[cursor] != name)
            ++cursor;
        if (cursor == classStack.size())
            return false;
    }
    return true;
}

namespace {

// A CSS hex colour without its "#": three or six digits, or with alpha four
// or eight (CSS reads the last digit or pair as alpha over 255).
plat::ColorPtr cssHexColor(const QString& digits)
{
    auto twice = [](const QString& s) {
        QString out;
        for (QChar c : s)
            out += QString(2, c);
        return out;
    };
    switch (digits.size()) {
    case 3:
        return ZQColor::colorFromHexString(twice(digits));
    case 6:
        return ZQColor::colorFromHexString(digits);
    case 4:
    case 8: {
        // Short forms are doubled first so that both cases slice alike: "f008" becomes "ff000088",
        // of which "ff0000" is the colour and "88", 136 of 255, an alpha of about 0.53.
        const QString full = digits.size() == 4 ? twice(digits) : digits;
        const plat::ColorPtr rgb = ZQColor::colorFromHexString(full.left(6));
        const double alpha = ZQColor::colorComponentFrom(full, 6, 2);
        if (!rgb || alpha < 0)
            return nullptr;
        return plat::Color::rgba(rgb->red(), rgb->green(), rgb->blue(), alpha);
    }
    default:
        return nullptr;
    }
}

} // namespace

void ZQSyntaxCSS::loadCSSContent(const QString& css)
{
    QString selector;
    selector.reserve(200);
    const qsizetype n = css.size();
    qsizetype i = 0;
    while (i < n) {
        if (css[i] == u'/' && i + 1 < n && css[i + 1] == u'*') {
            const qsizetype start = i + 2;
            const qsizetype end = css.indexOf(QStringLiteral("*/"), start);
            const QString text = css.mid(start, end < 0 ? -1 : end - start);
            if (text.isEmpty()) {
                qWarning().noquote() << "Unexpected CSS does not comment end */";
                break;
            }
            // A comment with exactly one colon can name the sheet: "CSSName: Night" sets m_name to
            // "Night", the key being compared in lower case. A later such comment replaces the
            // name.
            const QStringList parts = ZQShared::trim(text).split(QLatin1Char(':'));
            if (parts.size() == 2 && ZQShared::trim(parts[0]).toLower() == QLatin1String("cssname"))
                m_name = ZQShared::trim(parts[1]);
            i = end < 0 ? n : end + 2;
        } else if (css[i] == u'{') {
            parseCssNames(selector);
            selector.clear();
            const qsizetype start = i + 1;
            const qsizetype end = css.indexOf(QLatin1Char('}'), start);
            const QString text = css.mid(start, end < 0 ? -1 : end - start);
            if (text.isEmpty()) {
                m_nameLangCache.clear();
                qWarning().noquote() << "Unexpected CSS does not matched '}'";
                break;
            }
            parseCssValues(text);
            i = end < 0 ? n : end + 1;
        } else {
            selector += css[i];
            ++i;
        }
    }
    m_nameLangCache.clear();
}

void ZQSyntaxCSS::parseCssNames(const QString& selectorText)
{
    const QStringList parts = ZQShared::trim(selectorText).split(QLatin1Char(','));
    for (const QString& part : parts) {
        if (!ZQShared::isNotBlank(part))
            continue;
        auto chain = std::make_shared<ZSSyntaxCSSChain>();
        chain->names().reserve(10);
        // Only pieces with a leading dot count, so "pre .hljs-tag .hljs-name" gives {hljs-tag,
        // hljs-name}. A selector of element names alone leaves the chain empty and is not queued,
        // since an empty chain would match every stack.
        for (const QString& rawPiece : part.split(QLatin1Char(' '))) {
            const QString piece = ZQShared::trim(rawPiece);
            if (piece.startsWith(QLatin1Char('.')))
                chain->names().append(piece.mid(1));
        }
        if (!chain->names().isEmpty())
            m_nameLangCache.push_back(std::move(chain));
    }
}

void ZQSyntaxCSS::parseCssValues(const QString& block)
{
    // Sheets note what a rule is for in comments inside it ("/* keyword */
    // color: ..."); a declaration read with its comment is no colour.
    QString declarations;
    declarations.reserve(block.size());
    for (qsizetype i = 0; i < block.size();) {
        if (block[i] == u'/' && i + 1 < block.size() && block[i + 1] == u'*') {
            const qsizetype end = block.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0)
                break;
            i = end + 2;
            continue;
        }
        declarations += block[i++];
    }
    for (const QString& declaration : declarations.split(QLatin1Char(';'))) {
        const QStringList pair = declaration.split(QLatin1Char(':'));
        if (pair.size() < 2 || ZQShared::trim(pair[0]) != QLatin1String("color"))
            continue;
        QString value = ZQShared::trim(pair[1]);
        if (value.endsWith(QLatin1Char(';')))
            value.chop(1);
        if (value.startsWith(QLatin1Char('#')))
            value.remove(0, 1);
        const plat::ColorPtr color = cssHexColor(value);
        if (!color) {
            qCDebug(lcSheets).noquote() << QStringLiteral("Unexpected color %1").arg(value);
            continue;
        }
        // The selectors of a rule share one colour object. A chain that starts with "hljs" also
        // supplies the body colour, without which isValid() refuses the sheet.
        for (const ZSSyntaxCSSChainPtr& chain : m_nameLangCache) {
            chain->setFontColor(color);
            m_chains.push_back(chain);
            if (chain->nameAtIndex(0) == QLatin1String("hljs"))
                m_bodyColor = color;
        }
    }
    // Chains of a rule without a readable colour are dropped here; left in the queue they would
    // take the next rule's colour.
    m_nameLangCache.clear();
}

plat::ColorPtr ZQSyntaxCSS::findColorForCssChain(const QStringList& classStack) const
{
    std::vector<ZSSyntaxCSSChainPtr> matched;
    for (const ZSSyntaxCSSChainPtr& chain : m_chains) {
        if (chain->isMatched(classStack))
            matched.push_back(chain);
    }
    if (matched.empty())
        return nullptr;
    if (matched.size() == 1)
        return matched.front()->fontColor();
    // Several chains match, so look from the innermost class outward for one that a single matched
    // chain names. For the stack {hljs, hljs-string} and the chains {hljs} and {hljs-string},
    // hljs-string occurs in one chain and that chain's colour wins. A class named by none or by
    // several decides nothing, and the search goes on outward.
    for (qsizetype i = classStack.size() - 1; i >= 0; --i) {
        const ZSSyntaxCSSChain* only = nullptr;
        int count = 0;
        for (const ZSSyntaxCSSChainPtr& chain : matched) {
            if (chain->names().contains(classStack[i])) {
                only = chain.get();
                ++count;
            }
        }
        if (count == 1)
            return only->fontColor();
    }
    return nullptr;
}
