/*
 * Drives text storage through edits and checks what it reports and repairs. Edits between
 * beginEditing and endEditing gather into one batch with a mask, a range and a length change. When
 * the outermost batch ends, or after a lone edit, the delegate's will callback can still add
 * changes, paragraph styles are fixed, and the did callback gets the batch. Two tests compare the
 * moving setters with their copying twins. The last ones let a journal listen to a storage and use
 * what it kept to restore the text.
 */
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextEditJournal.h"
#include "platform/text/TextStorage.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

// What a callback reports for one batch. The range is in positions of the edited text and delta is
// the change in length. The defaulted equality lets whole lists of reports be compared at once.
struct Processed {
    unsigned mask;
    Range range;
    qsizetype delta;
    friend bool operator==(const Processed&, const Processed&) = default;
};

class RecordingDelegate : public TextStorageDelegate {
public:
    std::vector<Processed> will;
    std::vector<Processed> did;
    // Runs after the will report is recorded, so that report shows the batch without the changes
    // made here.
    std::function<void(TextStorage&)> onWill;

    void textStorageWillProcessEditing(TextStorage& s, unsigned mask, Range range, qsizetype delta) override
    {
        will.push_back({mask, range, delta});
        if (onWill)
            onWill(s);
    }
    void textStorageDidProcessEditing(TextStorage&, unsigned mask, Range range, qsizetype delta) override
    {
        did.push_back({mask, range, delta});
    }
};

} // namespace

TEST(TextStorage, BatchCollectsMaskRangeAndDelta)
{
    using Edit = std::function<void(TextStorage&)>;
    // The returned edit copies its arguments, because it runs after insert has returned.
    auto insert = [](qsizetype at, const char* text) -> Edit {
        return [=](TextStorage& s) { s.replaceCharacters(Range(at, 0), QString::fromLatin1(text)); };
    };
    auto remove = [](Range r) -> Edit { return [=](TextStorage& s) { s.deleteCharacters(r); }; };
    auto tag = [](Range r) -> Edit { return [=](TextStorage& s) { s.addAttribute(QStringLiteral("t"), 1, r); }; };
    // Ranges grow to cover the edits and shift with later ones. Inserting at 8 touches {8, 1};
    // removing two characters at 0 moves its end from 9 to 7, so the batch is {0, 7} with delta 1
    // - 2 = -1. Inserting at 9 and removing it again leaves an empty {9, 0}, which is still
    // reported.
    struct Case {
        std::vector<Edit> edits;
        Processed expected;
    } cases[] = {
        {{insert(2, "ab")}, {EditedCharacters, {2, 2}, 2}},
        {{tag(Range(1, 3))}, {EditedAttributes, {1, 3}, 0}},
        {{insert(8, "x"), remove(Range(0, 2))}, {EditedCharacters, {0, 7}, -1}},
        {{[](TextStorage& s) { s.replaceCharacters(Range(2, 3), QStringLiteral("abcdef")); }, tag(Range(0, 1))},
         {EditedCharacters | EditedAttributes, {0, 8}, 3}},
        {{remove(Range(4, 2)), insert(1, "zz")}, {EditedCharacters, {1, 5}, 0}},
        {{insert(9, "x"), remove(Range(9, 1))}, {EditedCharacters, {9, 0}, 0}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        TextStorage storage(AttributedString(QStringLiteral("0123456789")));
        RecordingDelegate delegate;
        storage.setDelegate(&delegate);
        storage.beginEditing();
        storage.beginEditing(); // nested: only the outermost end processes
        for (const Edit& edit : cases[i].edits)
            edit(storage);
        storage.endEditing();
        EXPECT_TRUE(delegate.did.empty());
        storage.endEditing();
        EXPECT_EQ(delegate.will, std::vector<Processed>{cases[i].expected}) << "case " << i;
        EXPECT_EQ(delegate.did, std::vector<Processed>{cases[i].expected}) << "case " << i;
        // Once processed, the storage holds no pending edit, so the next batch starts from
        // nothing.
        EXPECT_EQ(storage.editedMask(), 0u);
        EXPECT_TRUE(storage.editedRange().isNotFound());
    }
}

TEST(TextStorage, EachLoneEditIsProcessedAndFixed)
{
    const auto style = ParagraphStyle::create();
    TextStorage storage(AttributedString(QStringLiteral("ab\ncd"), Attributes{{ParagraphStyleAttribute, style}}));
    RecordingDelegate delegate;
    storage.setDelegate(&delegate);
    std::vector<TextStorage::Phase> phases;
    // Both phases see the mask still set. Inserting an attributed string counts as a change of
    // characters and of attributes.
    const auto id = storage.addObserver([&](TextStorage& s, TextStorage::Phase phase) {
        phases.push_back(phase);
        EXPECT_EQ(s.editedMask(), unsigned(EditedAttributes | EditedCharacters));
    });

    // Text without a paragraph style inserted mid-paragraph takes the paragraph's.
    storage.replaceCharacters(Range(4, 0), AttributedString(QStringLiteral("xy")));
    EXPECT_EQ(delegate.did.size(), 1u);
    // The insertion at 4 puts x and y at 4 and 5, so index 5 is inserted text.
    EXPECT_EQ(storage.attributeAtIndex(ParagraphStyleAttribute, 5).toObject(), style);
    EXPECT_EQ(phases, (std::vector{TextStorage::Phase::WillProcessEditing, TextStorage::Phase::DidProcessEditing}));

    // Changes made by the delegate before fixing join the batch; nothing is processed twice.
    storage.removeObserver(id);
    delegate.onWill = [](TextStorage& s) {
        if (s.length() > 3)
            s.addAttribute(QStringLiteral("t"), 1, Range(0, 1));
    };
    storage.replaceCharacters(Range(6, 1), QStringLiteral("!"));
    EXPECT_EQ(delegate.will.back(), (Processed{EditedCharacters, {6, 1}, 0}));
    // The attribute added over {0, 1} joins {6, 1} to make {0, 7}, while the will report above was
    // recorded before it.
    EXPECT_EQ(delegate.did.back(), (Processed{EditedCharacters | EditedAttributes, {0, 7}, 0}));
    EXPECT_EQ(delegate.did.size(), 2u);
    // The removed observer heard nothing of the second edit, so its two phases are still those of
    // the first.
    EXPECT_EQ(phases.size(), 2u);
}

// Colours applied by a highlighter are display-only; a batch that also holds
// anything else, or any character change, is an edit like every other.
TEST(TextStorage, DisplayOnlyBatchesHoldDisplayOnlyAttributeEditsAlone)
{
    using Edit = std::function<void(TextStorage&)>;
    // The mark holds while displayOnly lives, so the edit has to be made in the same scope.
    const Edit colour = [](TextStorage& s) {
        const TextStorage::DisplayOnlyEdits displayOnly(s);
        s.addAttribute(QStringLiteral("c"), 1, Range(2, 3));
    };
    const Edit tag = [](TextStorage& s) { s.addAttribute(QStringLiteral("t"), 1, Range(0, 1)); };
    const Edit typeInside = [](TextStorage& s) {
        const TextStorage::DisplayOnlyEdits displayOnly(s);
        s.replaceCharacters(Range(1, 0), QStringLiteral("x"));
    };
    struct Case {
        const char* what;
        std::vector<Edit> batch;
        bool displayOnly;
    } cases[] = {
        {"colours", {colour}, true},
        {"colours twice", {colour, colour}, true},
        {"an attribute edit", {tag}, false},
        {"colours with an attribute edit", {colour, tag}, false},
        {"an attribute edit, then colours", {tag, colour}, false},
        {"characters while colouring", {typeInside}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextStorage storage(AttributedString(QStringLiteral("0123456789")));
        std::vector<bool> seen;
        // The flag is read while the did phase runs, when it describes the batch being reported.
        storage.addObserver([&](TextStorage& s, TextStorage::Phase phase) {
            if (phase == TextStorage::Phase::DidProcessEditing)
                seen.push_back(s.batchIsDisplayOnly());
        });
        storage.beginEditing();
        for (const Edit& edit : c.batch)
            edit(storage);
        storage.endEditing();
        // Comparing the whole list also checks that the batch was reported once.
        EXPECT_EQ(seen, std::vector<bool>{c.displayOnly});
        // The next batch starts afresh.
        tag(storage);
        // After a display-only batch this shows that the flag was cleared, as the new edit carries
        // no mark.
        EXPECT_EQ(seen.back(), false);
    }
}

// Taking a text (a page opened into its storage) must edit, report and fix
// as copying it does, and leave the text taken from empty.
TEST(TextStorage, TakingATextIsCopyingItWithoutTheCopy)
{
    const auto style = ParagraphStyle::create();
    MutableAttributedString page(QStringLiteral("ab\ncd\nef"));
    // The range ends after c, at 3, in the middle of the second paragraph, so d has no paragraph
    // style until the storage fixes it.
    page.setAttributes(Attributes{{ParagraphStyleAttribute, style}, {QStringLiteral("t"), 1}}, Range(0, 4));
    page.addAttribute(QStringLiteral("u"), 2, Range(6, 2));
    const std::pair<const char*, QString> starts[] = {{"empty", QString()}, {"old text", QStringLiteral("old\ntext")}};
    for (const auto& [name, start] : starts) {
        SCOPED_TRACE(name);
        TextStorage copied{AttributedString(start)};
        TextStorage taken{AttributedString(start)};
        RecordingDelegate copiedDelegate;
        RecordingDelegate takenDelegate;
        copied.setDelegate(&copiedDelegate);
        taken.setDelegate(&takenDelegate);
        copied.setAttributedString(page);
        // Taking empties the source, and page is needed again for the next start, so a copy is
        // given up instead.
        MutableAttributedString source(page);
        taken.setAttributedString(std::move(source));
        EXPECT_EQ(AttributedString(taken), AttributedString(copied));
        EXPECT_EQ(takenDelegate.did, copiedDelegate.did);
        ASSERT_EQ(takenDelegate.did.size(), 1u);
        // Fixed: the second paragraph takes the style of its first character.
        EXPECT_EQ(taken.attributeAtIndex(ParagraphStyleAttribute, 4).toObject(), style);
        // Reading source after the move is intended: the take must leave it as an empty text, not
        // in an unspecified state.
        EXPECT_EQ(source.length(), 0);
        EXPECT_EQ(AttributedString(source), AttributedString());
    }
    // Taking an empty text into an empty storage changes nothing and reports nothing.
    TextStorage empty;
    RecordingDelegate delegate;
    empty.setDelegate(&delegate);
    empty.setAttributedString(MutableAttributedString());
    EXPECT_TRUE(delegate.did.empty());
}

// Taking the runs of a styled copy of the text (a page styled afresh) must
// edit, report and fix as setting the same runs does, in one edit.
TEST(TextStorage, TakingAttributeRunsIsSettingThemWithoutTheCopy)
{
    const auto style = ParagraphStyle::create();
    const QString text = QStringLiteral("ab\ncd\nef");
    MutableAttributedString styled(text);
    styled.setAttributes(Attributes{{ParagraphStyleAttribute, style}, {QStringLiteral("t"), 1}}, Range(0, 4));
    styled.addAttribute(QStringLiteral("u"), 2, Range(6, 2));
    TextStorage set{AttributedString(text)};
    TextStorage taken{AttributedString(text)};
    RecordingDelegate setDelegate;
    RecordingDelegate takenDelegate;
    set.setDelegate(&setDelegate);
    taken.setDelegate(&takenDelegate);
    // An AttributeRun holds a length but no location, so the runs are gathered in text order from
    // 0 to the end.
    std::vector<AttributeRun> runs;
    styled.enumerateAttributes(Range(0, styled.length()), 0,
                               [&](const Attributes& attributes, Range run, bool*) { runs.push_back({run.length, attributes}); });
    ASSERT_TRUE(set.setAttributeRuns(runs));
    MutableAttributedString source(styled);
    ASSERT_TRUE(taken.takeAttributeRuns(std::move(source)));
    EXPECT_EQ(AttributedString(taken), AttributedString(set));
    EXPECT_EQ(takenDelegate.did, setDelegate.did);
    ASSERT_EQ(takenDelegate.did.size(), 1u);
    // Fixed: the second paragraph takes the style of its first character.
    EXPECT_EQ(taken.attributeAtIndex(ParagraphStyleAttribute, 4).toObject(), style);
    EXPECT_EQ(AttributedString(source), AttributedString());

    // Runs of a text of another length are not taken: nothing changes, nothing is reported.
    MutableAttributedString shorter(QStringLiteral("ab"), Attributes{{QStringLiteral("t"), 1}});
    EXPECT_FALSE(taken.takeAttributeRuns(std::move(shorter)));
    // The lengths are 2 and 8. A refused source keeps its text, so the caller still has it despite
    // the move.
    EXPECT_EQ(shorter.length(), 2);
    EXPECT_EQ(AttributedString(taken), AttributedString(set));
    EXPECT_EQ(takenDelegate.did.size(), 1u);
}

TEST(TextEditJournal, RebuildsTheTouchedStretchAsItWas)
{
    const auto first = ParagraphStyle::create();
    const auto second = ParagraphStyle::create();
    second->setFirstLineHeadIndent(12);
    const QString bold = QStringLiteral("bold");
    // "beta", at 6 to 9, is bold, and 11 to 22, the second paragraph with its line break, has the
    // second style. The two styles differ in indent, so a wrong one shows up on comparison.
    auto original = [&] {
        MutableAttributedString text(AttributedString(QStringLiteral("alpha beta\ngamma delta\nepsilon zeta\neta"),
                                                      Attributes{{ParagraphStyleAttribute, first}}));
        text.addAttribute(bold, 1, Range(6, 4));
        text.addAttribute(ParagraphStyleAttribute, second, Range(11, 12));
        return AttributedString(text);
    }();
    using Edit = std::function<void(TextStorage&)>;
    struct Case {
        const char* what;
        std::vector<Edit> edits;
        // Batched edits are processed together at the end; otherwise the storage processes and
        // fixes after each one, and the journal has to follow several rounds.
        bool batched;
    } cases[] = {
        {"one insertion", {[](TextStorage& s) { s.replaceCharacters(Range(3, 0), QStringLiteral("xyz")); }}, false},
        {"attributes over a run's edge and a deletion before them",
         {[&](TextStorage& s) { s.addAttribute(bold, 2, Range(8, 6)); },
          [](TextStorage& s) { s.deleteCharacters(Range(2, 3)); }},
         false},
        // Joining paragraphs makes the storage give the joined one the first's style.
        {"a line break deleted",
         {[](TextStorage& s) { s.deleteCharacters(Range(10, 1)); }}, false},
        {"edits at both ends in one batch, overlapping ones between",
         {[](TextStorage& s) { s.replaceCharacters(Range(s.length(), 0), QStringLiteral("!")); },
          [](TextStorage& s) { s.replaceCharacters(Range(0, 5), AttributedString(QStringLiteral("A"))); },
          [&](TextStorage& s) { s.removeAttribute(bold, Range(0, s.length())); },
          [&](TextStorage& s) { s.setAttributes({}, Range(4, 9)); },
          [](TextStorage& s) { s.replaceCharacters(Range(6, 4), QStringLiteral("\n")); }},
         true},
        {"everything replaced",
         {[](TextStorage& s) { s.setAttributedString(AttributedString(QStringLiteral("new"))); }}, false},
        {"every dictionary taken from a restyled copy",
         {[&](TextStorage& s) {
             // The copy has the same characters, so its runs fit. It has no paragraph styles, so
             // the take drops the original ones along with the old bold.
             MutableAttributedString restyled(AttributedString(s.string(), Attributes{{bold, 3}}));
             s.takeAttributeRuns(std::move(restyled));
         }},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextStorage storage(original);
        // The journal learns of edits from the storage as they happen, so it is set up before the
        // first one.
        TextEditJournal journal(storage);
        if (c.batched)
            storage.beginEditing();
        for (const Edit& edit : c.edits)
            edit(storage);
        if (c.batched)
            storage.endEditing();
        // Without this, a case whose edits cancelled out would pass while testing nothing.
        ASSERT_NE(storage, original);
        const Range touched = journal.touchedRange();
        ASSERT_FALSE(touched.isNotFound());
        // Outside the touched stretch the text is as it was.
        const qsizetype delta = storage.length() - original.length();
        EXPECT_EQ(storage.attributedSubstring(Range(0, touched.location)),
                  original.attributedSubstring(Range(0, touched.location)));
        // Past the touched stretch, positions differ by delta. After inserting "xyz", delta is 3,
        // so position p here was p - 3 in the original.
        EXPECT_EQ(storage.attributedSubstring(Range(touched.end(), storage.length() - touched.end())),
                  original.attributedSubstring(Range(touched.end() - delta, storage.length() - touched.end())));

        const AttributedString before = journal.textBefore();
        // The stretch was touched.length - delta long before the edits. When everything is
        // replaced by "new", 39 characters become 3: delta is -36, and 3 + 36 = 39.
        EXPECT_EQ(before, original.attributedSubstring(Range(touched.location, touched.length - delta)));
        // Putting the old stretch back must bring back attributes as well as characters, including
        // styles the storage changed by itself while fixing.
        storage.replaceCharacters(touched, before);
        EXPECT_EQ(storage, original);
    }
}

TEST(TextEditJournal, KeepsNothingWithoutEditsNorAfterItEnds)
{
    TextStorage storage(AttributedString(QStringLiteral("text")));
    {
        // The block ends the journal before the last edit below, while the storage lives on.
        TextEditJournal journal(storage);
        EXPECT_TRUE(journal.touchedRange().isNotFound());
        EXPECT_EQ(journal.textBefore().length(), 0);
        // Empty edits change nothing.
        storage.replaceCharacters(Range(2, 0), QString());
        storage.addAttribute(QStringLiteral("t"), 1, Range(1, 0));
        EXPECT_TRUE(journal.touchedRange().isNotFound());
    }
    // The storage outlives the journal, which no longer hears of its edits.
    storage.replaceCharacters(Range(0, 1), QStringLiteral("n"));
    EXPECT_EQ(storage.string(), QStringLiteral("next"));
}
