// SPDX-License-Identifier: GPL-3.0-or-later
#include "patch/factory.h"

#include <algorithm>
#include <cctype>

namespace patch {
namespace {

// "03-robot.bvpatch" loses what follows its last dot, then "03-", since only digits stand before
// the first dash. "my-robot.bvpatch" keeps its dash and gives "my-robot".
std::string slugOf(std::string_view fileName) {
    std::string_view s = fileName.substr(0, fileName.rfind('.'));
    const std::size_t dash = s.find('-');
    if (dash != std::string_view::npos &&
        std::all_of(s.begin(), s.begin() + std::ptrdiff_t(dash),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        s.remove_prefix(dash + 1);
    return std::string(s);
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // tolower is undefined for negative values, which a plain char may hold for bytes from
        // 0x80 up; hence the casts.
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

std::span<const FactoryPatch> Factory() {
    // Built on the first call and const from then on, so spans and pointers into it stay valid.
    static const std::vector<FactoryPatch> bank = [] {
        std::vector<FactoryPatch> all;
        for (const FactoryFile& f : FactoryFiles()) {
            const std::string slug = slugOf(f.fileName);
            // The slug is also the fallback name, for a file that gives none.
            all.push_back({slug, Read(f.text, f.fileName, slug).patch});
        }
        return all;
    }();
    return bank;
}

// The first match in bank order wins, whether by name or by slug.
const FactoryPatch* FindFactory(std::string_view name) {
    for (const FactoryPatch& f : Factory())
        if (sameIgnoringCase(f.patch.name, name) || sameIgnoringCase(f.slug, name))
            return &f;
    return nullptr;
}

} // namespace patch
