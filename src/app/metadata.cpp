// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/metadata.h"

#include <QApplication>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <algorithm>

// Resources compiled into a static library are registered only when something refers to them, and
// Q_INIT_RESOURCE must be used outside any namespace.
static void registerIcon() {
    Q_INIT_RESOURCE(icon);
}

namespace app {
namespace {

QString toQString(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// "org.brimvale.Brimvale" → "brimvale.org": the identifier without its last part, reversed.
QString organizationDomain() {
    QStringList parts = toQString(AppID).split('.');
    parts.removeLast();
    std::reverse(parts.begin(), parts.end());
    return parts.join('.');
}

} // namespace

void ApplyMetadata(QApplication& app) {
    registerIcon();
    QApplication::setApplicationName(toQString(AppName));
    QApplication::setApplicationVersion(toQString(AppVersion));
    QApplication::setOrganizationDomain(organizationDomain());
    QApplication::setDesktopFileName(toQString(AppID));
    app.setWindowIcon(QIcon(toQString(AppIconResource)));
}

} // namespace app
