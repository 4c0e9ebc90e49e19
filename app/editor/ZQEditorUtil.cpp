/*
 * Finds the macro name being typed before the caret and brings the pop-up menu in line with the
 * editor's prepared items.
 */
#include "app/editor/ZQEditorUtil.h"

#include "app/editor/ZQAbstractEditor.h"
#include "app/editor/ZQEditorPopMenu.h"
#include "app/shell/ZQPopoverController.h"
#include "platform/foundation/Regex.h"

std::optional<QString> ZQEditorUtil::findTypingMacroName(const QString& text, plat::Range selection)
{
    static const auto pattern = plat::Regex::create(QStringLiteral("\\{(\\w*)\\z"));
    // The search ends at the caret, which ties the pattern's end to it: "see {im" with the caret
    // at 7 gives "im", while "{a b" gives none because of the space. Clamping keeps a location
    // outside the text usable.
    const qsizetype end = std::clamp<qsizetype>(selection.location, 0, text.size());
    const auto match = pattern->firstMatch(text, plat::Range(0, end));
    if (!match)
        return std::nullopt;
    const plat::Range name = match->rangeAtIndex(1);
    if (name.isNotFound())
        return QString();
    return text.mid(name.location, name.length);
}

bool ZQEditorUtil::displayContextMenu(ZQAbstractEditor& editor, plat::Range showRange,
                                      const std::optional<QString>&)
{
    ZQPopoverController* pop = editor.popController();
    if (!pop)
        return false;
    pop->setMenuItems(editor.popMenuDataSource().preparedData());
    if (pop->popMenu()->count() == 0) {
        if (pop->isShown())
            pop->closeMenu();
        return false;
    }
    // A menu already open keeps its place and only changes size.
    if (pop->isShown()) {
        pop->fitShowSize();
        return true;
    }
    QRectF rect = editor.firstRectForCharacterRange(showRange);
    // The menu is anchored to a thin strip at the start of the range, however wide the typed name
    // is.
    rect.setWidth(1.0);
    // The flag stays set until the editor has the focus back, so code that runs during the focus
    // change can tell that the menu is just opening.
    pop->setIsShowing(true);
    pop->showRelativeToRect(rect, editor.viewport(), editor.isMarkdownEditorVisible());
    editor.gainFocus();
    pop->setIsShowing(false);
    return true;
}
