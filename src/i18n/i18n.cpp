// SPDX-License-Identifier: GPL-3.0-or-later
#include "i18n/i18n.h"

#include "tollwick/i18n/i18n.h"

#include <QtGlobal>

// Resources compiled into a static library are registered only when something refers to them, and
// Q_INIT_RESOURCE must be used outside any namespace.
static void registerCatalogues() {
    Q_INIT_RESOURCE(locales);
}

namespace i18n {

void Init() {
    registerCatalogues();
    tollwick::i18n::Init(QStringLiteral(":/"));
}

std::string T(std::string_view msgid) {
    return tollwick::i18n::T(msgid);
}

} // namespace i18n
