// The render engine's part in code-block colouring: which blocks of an editor's
// text must be coloured again, and the process-wide cache of those that were.

#include "kit/render/ZQRender.h"

#include "kit/model/ZQAttributedString.h"
#include "kit/foundation/ZQShared.h"
#include "kit/model/ZSTextTheme.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQSyntaxCSS.h"
#include "kit/model/ZQSyntaxHighlighter.h"
#include "platform/foundation/CharacterSet.h"
#include "platform/text/TextStorage.h"

#include <QDateTime>
#include <QDebug>
#include <algorithm>
#include <exception>
#include <optional>

namespace {

// Entries are kept while the cache holds at most this many,
constexpr std::size_t MaxCachedBlocks = 50;
// and cut back to this many most recently stored beyond it.
constexpr std::size_t KeptCachedBlocks = 30;

// It runs once when colours are stored and again on each later check, so equal results mean the
// first keyword still sits where colouring left it. A block without keywords is stored and
// compared through the same call.
plat::Range firstKeywordRange(const plat::AttributedString& text, plat::Range range)
{
    return ZQAttributedString::findAttribute(text, ZQAttr::CodeBlockKeyword, range, 0);
}

// QString::mid stops at the end of the text, so a range that runs past it gives a shorter string,
// which then fails the comparison with the cached code.
QString textIn(const plat::AttributedString& text, plat::Range range)
{
    return text.string().mid(range.location, range.length);
}

// The stretch of text whose characters carry the key that the character at
// `at` carries under name: a code block's parts. The line break after a fenced
// block's info string carries no key, so single unkeyed line breaks between
// parts of one key are stepped over. Nothing when the character has no key.
std::optional<plat::Range> keyedBlock(const plat::AttributedString& text, const QString& name, qsizetype at)
{
    const qsizetype length = text.length();
    const plat::Range all(0, length);
    if (at < 0 || at >= length)
        return std::nullopt;
    plat::Range block;
    // The lookup also fills block with the full run of this key around at, which is where the
    // growing below starts.
    const QString key = text.attributeAtIndexLongestEffectiveRange(name, at, &block, all).toString();
    if (key.isEmpty())
        return std::nullopt;
    // gap is the index of the possible line break and beyond the index of the character on its far
    // side. Testing beyond against the text's bounds first also proves gap valid, because gap lies
    // between beyond and the block. The line break must itself carry no value under name.
    const auto sameKeyAcross = [&](qsizetype gap, qsizetype beyond) {
        plat::Range run;
        if (beyond < 0 || beyond >= length || !plat::CharacterSet::newline().contains(text.string().at(gap))
            || !text.attributeAtIndex(name, gap).isNull()
            || text.attributeAtIndexLongestEffectiveRange(name, beyond, &run, all).toString() != key)
            return false;
        // The union takes in the line break as well: a block at 10 of length 3 and a run at 4 of
        // length 5, parted by the break at 9, become 4 of length 9.
        block = plat::unionRange(block, run);
        return true;
    };
    // Each success moves block's start, so the arguments are worked out anew on every turn. The
    // loop ends at the first neighbour that has another key, has none, or lies outside the text.
    while (sameKeyAcross(block.location - 1, block.location - 2)) {
    }
    while (sameKeyAcross(block.end(), block.end() + 1)) {
    }
    return block;
}

} // namespace

ZQRender::CodeBlockCache& ZQRender::codeHighligherCaching()
{
    static CodeBlockCache cache;
    return cache;
}

void ZQRender::highlighCodeBlock(const std::shared_ptr<plat::TextStorage>& storage, ZQEditorType editorType,
                                 CodeBlockCompletion completion)
{
    highlighCodeBlock(storage, editorType, std::move(completion), plat::Range(0, storage->length()));
}

// Sees to it that completion is called even when nothing goes out: if no block needs colouring or
// the request throws, sent stays false and completion gets two empty values. Otherwise the handler
// given to the highlighter calls it. The request takes completion by reference, not moved, because
// it may still be needed here.
void ZQRender::highlighCodeBlock(const std::shared_ptr<plat::TextStorage>& storage, ZQEditorType editorType,
                                 CodeBlockCompletion completion, plat::Range range)
{
    bool sent = false;
    try {
        sent = highlighCodeBlockRequest(storage, editorType, completion, range);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Code blocks were not sent for colouring: %1").arg(e.what());
    }
    if (!sent && completion)
        completion(std::nullopt, std::nullopt);
}

bool ZQRender::highlighCodeBlockRequest(const std::shared_ptr<plat::TextStorage>& storage, ZQEditorType editorType,
                                        const CodeBlockCompletion& completion, plat::Range range)
{
    const auto theme = ZSTextTheme::sharedTheme();
    // The style sheet's name is also part of each cache entry, so a block coloured under another
    // one no longer matches and is sent again.
    const QString cssName = editorType == ZQEditorType::Markup ? theme->mdCodeBlockCSS() : theme->editorCodeBlockCSS();
    const plat::TextStorage& text = *storage;
    // The range grows to the whole blocks at its ends (their parts share the block's key).
    const qsizetype length = text.length();
    qsizetype from = std::clamp<qsizetype>(range.isNotFound() ? 0 : range.location, 0, length);
    // The lower bound is from, so the stretch can't turn negative. In a text of 100, a range from
    // 90 to 120 becomes 90 to 100.
    qsizetype to = std::clamp<qsizetype>(range.isNotFound() ? length : range.end(), from, length);
    for (const QString& name : {ZQAttr::Raw, ZQAttr::IndentBlock}) {
        // Both sides of the boundary are tried, since an empty range or one that just touches a
        // block would miss it otherwise. With a block from 10 to 30, an empty range at 20 grows to
        // the whole block. Positions outside the text give no block. The two positions are fixed
        // before from changes, but the second name starts from what the first one reached.
        for (const qsizetype at : {from - 1, from}) {
            if (const auto block = keyedBlock(text, name, at))
                from = std::min(from, block->location);
        }
        for (const qsizetype at : {to - 1, to}) {
            if (const auto block = keyedBlock(text, name, at))
                to = std::max(to, block->end());
        }
    }
    const plat::Range whole(from, to - from);

    std::map<QString, plat::Range> bodyRanges;
    std::map<QString, QString> langs;
    // Held by shared pointer so that the handler can still reach the new items after this method
    // has returned. Its keys are range texts, the same as in request, whereas bodyRanges and langs
    // go by the block's key.
    auto required = std::make_shared<std::map<QString, std::shared_ptr<ZQHighlighterBlockCacheItem>>>();
    ZQSyntaxHighlighter::CodeBlocks request;
    const auto check = [&](const QString& key, plat::Range range, const QString& lang) {
        // A null item means that the cached colouring still holds, and the block is left out of
        // the request.
        if (auto item = requiredHighlightedItem(text, key, range, lang, cssName)) {
            const QString rangeText = plat::toString(range);
            (*required)[rangeText] = std::move(item);
            request[rangeText] = lang;
        }
    };

    // Fenced blocks from the end: the closing fence, the body lines upwards,
    // the info string, then the opening fence that completes the block.
    plat::Range body = plat::Range::notFound();
    text.enumerateAttribute(ZQAttr::FilterCodeBlock, whole, plat::EnumerationReverse,
                            [&](const plat::Value& value, plat::Range run, bool*) {
        const QString part = value.toString();
        if (part.isEmpty())
            return;
        // Forgetting the body here keeps the lines of a block further down from being joined to
        // this one.
        if (part == u"E") {
            body = plat::Range::notFound();
            return;
        }
        const QString key = text.attributeAtIndex(ZQAttr::Raw, run.location).toString();
        if (key.isEmpty()) {
            qWarning().noquote() << QStringLiteral("Unexpected - code block does not have pairedkey");
            return;
        }
        if (part == u"B") {
            // Going backwards, a run joins when it ends where the body begins: a body at 40 of
            // length 10 and a run at 30 of length 10 give 30 of length 20. A run that doesn't
            // touch drops the joined range, and the next run above starts a new one.
            if (body.location == plat::NotFound)
                body = run;
            else if (body.location == run.end())
                body = plat::Range(run.location, body.length + run.length);
            else
                body = plat::Range::notFound();
            if (body.location != plat::NotFound)
                bodyRanges[key] = body;
        } else if (part == u"T") {
            langs[key] = ZQShared::trim(textIn(text, run));
        } else if (part == u"S") {
            // Body and language have been met by now because they stand below the opening fence. A
            // fence with no recorded body sends nothing, and a block whose opening fence lies
            // outside whole never gets here, which is why the range was grown first.
            const auto found = bodyRanges.find(key);
            if (found != bodyRanges.end()) {
                const auto lang = langs.find(key);
                check(key, found->second, lang == langs.end() ? QString() : lang->second);
            }
            body = plat::Range::notFound();
        }
    });

    // Here the attribute's value is the block's key and its run is the code, so no parts need
    // joining. The language is empty.
    text.enumerateAttribute(ZQAttr::IndentBlock, whole, plat::EnumerationReverse,
                            [&](const plat::Value& value, plat::Range run, bool*) {
        const QString key = value.toString();
        if (!key.isEmpty())
            check(key, run, QString());
    });

    // False makes the caller report completion itself.
    if (request.empty())
        return false;

    ZQSyntaxHighlighter::sharedSyntaxHighlighter().highlight(
        storage, request, cssName,
        [storage, required, completion](const std::optional<ZQErrorValue>& error, const QStringList& ranges) {
            // An exception while storing colours is logged and goes no further, so completion
            // below still runs with the highlighter's own error and ranges.
            try {
                if (!error) {
                    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
                    // One display-only batch: the editor lays the blocks out
                    // again once, and no edit tracker counts it as an edit.
                    const plat::TextStorage::DisplayOnlyEdits displayOnly(*storage);
                    storage->beginEditing();
                    for (const QString& rangeText : ranges) {
                        const plat::Range range = plat::rangeFromString(rangeText);
                        const auto item = required->find(rangeText);
                        if (item != required->end()) {
                            // Keyword range and text are read from the storage only now, with the
                            // colours in place. They are what later checks compare against.
                            item->second->setFirstKeywordRange(firstKeywordRange(*storage, range));
                            item->second->setCodeText(textIn(*storage, range));
                            item->second->setLastUsedTime(now);
                            // Storing by the block's key replaces the entry of an earlier
                            // colouring of the same block.
                            codeHighligherCaching()[item->second->key()] = item->second;
                        } else {
                            qWarning().noquote()
                                << QStringLiteral("Unexpected, no cached ZQHighlighterBlockCacheItem item %1").arg(rangeText);
                        }
                        storage->edited(plat::EditedAttributes, range, 0);
                    }
                    storage->endEditing();
                }
            } catch (const std::exception& e) {
                qWarning().noquote() << QStringLiteral("Taking in code-block colours failed: %1").arg(e.what());
            }
            if (completion)
                completion(error, ranges);
        });
    return true;
}

// Gives null when the cached entry agrees in range, language, style sheet, code text and first
// keyword, and otherwise a new item for the block. Moving a block is enough: code cached at 30 and
// now at 31 is sent again. The new item isn't cached here; the completion handler fills in the
// rest and stores it, so the old entry stays until colours arrive.
std::shared_ptr<ZQHighlighterBlockCacheItem> ZQRender::requiredHighlightedItem(const plat::AttributedString& text,
                                                                               const QString& attributeKey,
                                                                               plat::Range codeRange,
                                                                               const QString& codeLang,
                                                                               const QString& cssName)
{
    // Trimming comes before the lookup, as it may erase the very entry that found would point to.
    poolChecking();
    const CodeBlockCache& cache = codeHighligherCaching();
    const auto found = cache.find(attributeKey);
    if (found != cache.end()) {
        const ZQHighlighterBlockCacheItem& item = *found->second;
        if (item.codeRange() == codeRange && ZQShared::trim(item.codeLang()) == ZQShared::trim(codeLang)
            && item.cssName() == cssName && textIn(text, codeRange) == item.codeText()
            && firstKeywordRange(text, codeRange) == item.firstKeywordRange())
            return nullptr;
    }
    return std::make_shared<ZQHighlighterBlockCacheItem>(attributeKey, codeRange, codeLang, cssName);
}

// The gap between the two limits spares a trim on each new entry: at 51 entries 21 go, and the
// next trim waits until the cache has passed 50 again.
void ZQRender::poolChecking()
{
    CodeBlockCache& cache = codeHighligherCaching();
    if (cache.size() <= MaxCachedBlocks)
        return;
    // The keys are copied out so that entries can be erased without disturbing a walk over the
    // cache.
    std::vector<std::pair<double, QString>> byTime;
    byTime.reserve(cache.size());
    for (const auto& [key, item] : cache)
        byTime.emplace_back(item->lastUsedTime(), key);
    // Most recent first; everything after the first 30 goes.
    std::nth_element(byTime.begin(), byTime.begin() + KeptCachedBlocks, byTime.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto it = byTime.begin() + KeptCachedBlocks; it != byTime.end(); ++it)
        cache.erase(it->second);
}
