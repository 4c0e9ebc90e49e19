#pragma once
// A publishing account as the lists that show accounts see it: one
// connection of the user to a blog service. The account kinds implement it;
// the export menu and the accounts list use accounts only through it.

#include "platform/graphics/Image.h"

#include <QString>
#include <memory>

class ZQIntegrationAuth {
public:
    virtual ~ZQIntegrationAuth() = default;

    virtual QString displayTitle() const = 0;
    virtual QString displaySubTitle() const = 0;
    // The grey image while the account is not valid.
    virtual plat::ImagePtr displayIcon() const = 0;
    virtual bool isValidAuth() const = 0;
    // 0 WordPress, 1 Medium, 2 Blogger: the sync type of a published copy.
    virtual qint64 authType() const = 0;
};

using ZQIntegrationAuthPtr = std::shared_ptr<ZQIntegrationAuth>;
