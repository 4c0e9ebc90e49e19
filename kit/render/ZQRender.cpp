/*
 * Builds a render object's working set and sorts its handlers and the shared pipe's filters by the
 * roles they can play. Roles are found by dynamic_cast at construction, so conversions can walk
 * ready lists instead of testing each filter again. The handlers go in before the pipe's filters,
 * and that order carries over into each vector of roles. The span painter and the per-type joiner
 * table are derived last, because they read the lists filled before them.
 */
#include "kit/render/ZQRender.h"

#include "kit/model/ZQFilterRoles.h"
#include "kit/model/ZQInlinePainter.h"
#include "kit/filters/ZQBaseFilter.h"
#include "kit/filters/ZQEscapeFilter.h"
#include "kit/filters/ZQFootNoteHandler.h"
#include "kit/filters/ZQImageFilter.h"
#include "kit/filters/ZQParagraphParser.h"
#include "kit/parsers/ZQRichParser.h"
#include "kit/filters/ZQTagHandler.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZSTextTheme.h"
#include "kit/parsers/ZQDocTreeParser.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/parsers/ZQFilterPipe.h"
#include "kit/model/ZQRenderContext.h"

ZQRender::ZQRender()
    : m_textTheme(ZSTextTheme::sharedTheme()),
      m_highlighter(&ZQHighlighter::sharedHighlighter()),
      m_textblockParser(std::make_shared<ZQDocTreeParser>()),
      m_renderContext(std::make_shared<ZQRenderContext>()),
      m_paragraphParser(std::make_shared<ZQParagraphParser>()),
      m_richDocTreeParser(std::make_shared<ZQRichParser>()),
      m_settings(ZSSettings::sharedSettings()),
      m_filterProvider(ZQFilterPipe::sharedManager()),
      m_rawFilterNames{QStringLiteral("ZQFilterCodeBlock"), QStringLiteral("ZQMacroTag"),
                       QStringLiteral("ZQTEXT_INDENT_BLOCK")},
      m_spaces(plat::CharacterSet::whitespace())
{
    // Macro handlers come first, keyed by their lower-cased attribute name and
    // sorted into the role lists in the order of those names.
    const plat::ObjectPtr handlers[] = {std::make_shared<ZQFootNoteHandler>(), std::make_shared<ZQImageHandler>(),
                                        std::make_shared<ZQTagHandler>()};
    for (const plat::ObjectPtr& handler : handlers) {
        // The reference cast throws std::bad_cast for a handler without an attribute name, so each
        // entry of the array must be a ZQAttributeNamed.
        m_macroHandlers.insert(dynamic_cast<ZQAttributeNamed&>(*handler).attributeName().toLower(), handler);
        sortIntoRoleLists(handler);
    }
    for (const plat::ObjectPtr& filter : m_filterProvider->container()) {
        // Only the first escape filter is kept; the raw pointer stays valid because
        // m_filterProvider shares ownership of the pipe.
        if (auto* escapes = dynamic_cast<ZQEscapeFilter*>(filter.get()); escapes && !m_escapeFilter)
            m_escapeFilter = escapes;
        if (auto* inlineFilter = dynamic_cast<ZQCommonMarkInlineFilter*>(filter.get())) {
            m_inlineFilters.push_back(filter);
            m_inlineStylers.push_back({inlineFilter, dynamic_cast<ZQInlinePainter*>(filter.get())});
        }
        sortIntoRoleLists(filter);
    }
    // Order decides the result: painter, then base filter with painter gives the base filter;
    // painter, then a styler without one ends the search with null, even if a base filter follows.
    for (const InlineStyler& styler : m_inlineStylers) {
        if (!styler.painter)
            break;
        if ((m_spanPainter = dynamic_cast<ZQBaseFilter*>(styler.filter)))
            break;
    }
    // Types 0 to 15 each get their joiners in role-list order; a joiner may appear under several
    // types.
    for (quint64 type = 0; type < m_htmlJoinersByType.size(); ++type) {
        for (ZQCommonMarkBlockFilter* joiner : m_blockFilterRoles) {
            if (joiner->joinsHTMLOf(type))
                m_htmlJoinersByType[type].push_back(joiner);
        }
    }
}

ZQRender::~ZQRender() = default;

// The tests are independent, so one member can land in several lists. The typed pointers own
// nothing and rely on the shared pointer stored beside them.
void ZQRender::sortIntoRoleLists(const plat::ObjectPtr& member)
{
    auto* object = member.get();
    if (dynamic_cast<ZQKeyPrcessorRender*>(object)) {
        // A key processor without an attribute name is left out, and a later one with the same
        // name replaces the earlier. Unlike macro names, the key keeps its letter case.
        if (auto* named = dynamic_cast<ZQAttributeNamed*>(object))
            m_keyProcessorFilters.insert(named->attributeName(), member);
    }
    if (auto* fixer = dynamic_cast<ZQAttributeFixer*>(object)) {
        m_attirbuteFixers.push_back(member);
        m_fixerRoles.push_back({fixer, dynamic_cast<ZQRangedAttributeFixer*>(object)});
    }
    if (auto* handler = dynamic_cast<ZQExportHandler*>(object)) {
        m_exportFilters.push_back(member);
        m_exportHandlers.push_back(handler);
    }
    if (dynamic_cast<ZQRichMarkerCleaner*>(object))
        m_makerCleanerFilters.push_back(member);
    if (auto* joiner = dynamic_cast<ZQCommonMarkBlockFilter*>(object)) {
        m_commonMarkBlockFilters.push_back(member);
        m_blockFilterRoles.push_back(joiner);
    }
}
