#pragma once
// The editor's side of the typing pop-up menu: the macro name typed after
// "{" before the caret, and showing, resizing or closing the menu.

#include "platform/foundation/Range.h"

#include <QString>
#include <optional>

class ZQAbstractEditor;

class ZQEditorUtil {
public:
    // The word characters between a "{" and the selection's start; empty right
    // after the brace; none without such a brace.
    static std::optional<QString> findTypingMacroName(const QString& text, plat::Range selection);
    // Shows the menu of editor's prepared items at range, or fits an open one
    // to them; closes it when there are none. True when it has items.
    static bool displayContextMenu(ZQAbstractEditor& editor, plat::Range showRange,
                                   const std::optional<QString>& macroFilter);
};
