// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/i18n/i18n.h"

#include "tollwick/i18n/locale_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace tollwick::i18n {
namespace {

// A file tree in a temporary folder, filled with catalogues by the test.
class TreeTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Creates the parent folders too, so a relPath below default.po makes default.po itself a
    // folder. A failed ASSERT leaves only this helper; the calling test goes on.
    void Write(const QString& relPath, const QByteArray& bytes) {
        const QString path = dir.filePath(relPath);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // The locale values need to last only through Init, since T reads the loaded catalogue and not
    // the environment.
    void InitWithLang(const char* lang) {
        const LocaleEnv env(nullptr, nullptr, nullptr, lang);
        Init(dir.path());
    }

    QTemporaryDir dir;
};

// Holds the header under the empty msgid, one translated message and one with an empty
// translation.
const QByteArray XxCatalogue =
    "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
    "msgid \"Choir\"\nmsgstr \"Chœur\"\n\n"
    "msgid \"Pad\"\nmsgstr \"\"\n";

TEST_F(TreeTest, LooksUpTheChosenLanguage) {
    Write("locales/xx/default.po", XxCatalogue);
    Write("locales/en/default.po", "msgid \"Choir\"\nmsgstr \"Quire\"\n");
    InitWithLang("xx_YY.UTF-8");
    EXPECT_EQ(T("Choir"), "Ch\xC5\x93ur");
    EXPECT_EQ(T("Pad"), "Pad") << "an empty translation gives the msgid";
    EXPECT_EQ(T("Not there"), "Not there");
    EXPECT_EQ(T(""), "") << "the header is no message";
}

TEST_F(TreeTest, NoCatalogueForCodeWithoutFileOrFolder) {
    Write("locales/xx/default.po", XxCatalogue);
    // Without the loader's check on the code, an empty one would reach this file and "sub/xx" the
    // next.
    Write("locales/default.po", XxCatalogue);
    Write("locales/sub/xx/default.po", XxCatalogue);
    Write("locales/zz/default.po/keep", "");
    // Each code gives no catalogue for its own reason: "de" has no folder, "_XX" is cut to an
    // empty code, "sub/xx" holds a separator, and zz's default.po is a folder.
    for (const char* lang : {"de_DE.UTF-8", "_XX", "sub/xx", "zz"}) {
        InitWithLang("xx");
        ASSERT_EQ(T("Choir"), "Ch\xC5\x93ur");
        InitWithLang(lang);
        EXPECT_EQ(T("Choir"), "Choir") << lang << ": a later Init without a catalogue drops it";
    }
}

TEST_F(TreeTest, LookupsOnOtherThreadsDuringInitSeeWholeCatalogues) {
    Write("locales/xx/default.po", XxCatalogue);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::jthread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const std::string s = T("Choir");
                // With "de" no catalogue is loaded, so the msgid is as valid as the translation.
                if (s != "Choir" && s != "Ch\xC5\x93ur") {
                    ++bad;
                }
            }
        });
    }
    for (int i = 0; i < 100; ++i) {
        InitWithLang(i % 2 == 0 ? "xx" : "de");
    }
    // Must come before clear, which joins the readers; they loop until it is set.
    done = true;
    readers.clear();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
} // namespace tollwick::i18n
