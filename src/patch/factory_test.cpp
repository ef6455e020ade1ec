// SPDX-License-Identifier: GPL-3.0-or-later
#include "patch/factory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace patch {
namespace {

TEST(Factory, EveryFileReadsCleanlyWithItsOwnNameAndInitComesFirst) {
    // Fatal on purpose: front() below needs a bank that is not empty.
    ASSERT_GE(Factory().size(), 16u);
    std::set<std::string> names, slugs;
    for (const FactoryFile& f : FactoryFiles()) {
        // With an empty fallback, a file that lacks its name yields an empty one and fails below,
        // where Factory() would have put the slug in its place.
        const Reading r = Read(f.text, f.fileName, "");
        EXPECT_THAT(r.problems, ::testing::IsEmpty()) << f.fileName;
        EXPECT_FALSE(r.patch.name.empty()) << f.fileName;
        EXPECT_FALSE(r.patch.description.empty()) << f.fileName;
    }
    for (const FactoryPatch& f : Factory()) {
        // insert() reports false in `second` when the set already holds the text, so a name or
        // slug used twice fails here.
        EXPECT_TRUE(names.insert(f.patch.name).second) << f.patch.name;
        EXPECT_TRUE(slugs.insert(f.slug).second) << f.slug;
    }
    EXPECT_EQ(Factory().front().patch.name, InitName);
    EXPECT_TRUE(Factory().front().patch.SameSound(Patch::Init()));
    // Every other patch is a sound of its own.
    for (std::size_t i = 1; i < Factory().size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(Factory()[i].patch.SameSound(Factory()[j].patch))
                << Factory()[i].patch.name << " and " << Factory()[j].patch.name;
}

TEST(Factory, FindsByNameOrSlugIgnoringCase) {
    const FactoryPatch& second = Factory()[1];
    // Addresses are compared, not contents: the result has to be the bank's own entry, not an
    // equal copy.
    EXPECT_EQ(FindFactory(second.slug), &second);
    std::string upper = second.patch.name;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(FindFactory(upper), &second);
    // Lower case here, so the match on the first patch also relies on case being ignored.
    EXPECT_EQ(FindFactory("init"), &Factory().front());
    EXPECT_EQ(FindFactory("no such patch"), nullptr);
}

} // namespace
} // namespace patch
