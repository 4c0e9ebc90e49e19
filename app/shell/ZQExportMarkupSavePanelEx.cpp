/*
 * Loads the choice at construction, counting any non-zero integer as on, and writes it back only
 * in exportImageToFolder, so setChecked alone stores nothing.
 */
#include "app/shell/ZQExportMarkupSavePanelEx.h"

#include "platform/foundation/UserDefaults.h"

ZQExportMarkupSavePanelEx::ZQExportMarkupSavePanelEx()
    : m_checked(plat::UserDefaults::standardUserDefaults()->integerForKey(defaultsKey()) != 0)
{
}

bool ZQExportMarkupSavePanelEx::exportImageToFolder()
{
    const auto defaults = plat::UserDefaults::standardUserDefaults();
    defaults->setInteger(m_checked ? 1 : 0, defaultsKey());
    defaults->synchronize();
    return m_checked;
}
