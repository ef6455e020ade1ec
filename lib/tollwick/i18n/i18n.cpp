// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/i18n/i18n.h"

#include "tollwick/i18n/detect_lang.h"
#include "tollwick/i18n/po.h"

#include <QDir>
#include <QFile>
#include <memory>
#include <mutex>

namespace tollwick::i18n {
namespace {

using CataloguePtr = std::shared_ptr<const Catalogue>;

// Replaced whole by Init, so that a lookup on another thread keeps the catalogue it started with;
// the lock covers only the copy of the pointer. (libstdc++'s atomic<shared_ptr> would do, but its
// inner lock is invisible to ThreadSanitizer.)
struct Current {
    std::mutex mutex;
    CataloguePtr catalogue;
};

Current& current() {
    static Current c;
    return c;
}

void setCurrent(CataloguePtr catalogue) {
    Current& c = current();
    const std::lock_guard lock(c.mutex);
    c.catalogue.swap(catalogue);
}

CataloguePtr getCurrent() {
    Current& c = current();
    const std::lock_guard lock(c.mutex);
    return c.catalogue;
}

CataloguePtr load(const QString& treeRoot, const std::string& lang) {
    // A code that is empty or holds a separator names no folder of locales/.
    if (lang.empty() || lang.find_first_of("/\\") != std::string::npos) {
        return nullptr;
    }
    const QString path =
        QStringLiteral("locales/") + QString::fromStdString(lang) + QStringLiteral("/default.po");
    QFile file(QDir(treeRoot).filePath(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    return std::make_shared<const Catalogue>(
        ParsePO(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))));
}

} // namespace

void Init(const QString& treeRoot) {
    setCurrent(load(treeRoot, DetectLang()));
}

std::string T(std::string_view msgid) {
    const CataloguePtr catalogue = getCurrent();
    if (catalogue == nullptr) {
        return std::string(msgid);
    }
    const auto it = catalogue->find(msgid);
    if (it == catalogue->end() || it->second.empty()) {
        return std::string(msgid);
    }
    return it->second;
}

} // namespace tollwick::i18n
