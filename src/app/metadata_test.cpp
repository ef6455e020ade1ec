// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/metadata.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

namespace app {
namespace {

// Applies the metadata to the QApplication that is already running, then reads it back through
// Qt's own getters and through a fresh widget. Both tests need that application to exist and each
// calls ApplyMetadata itself, so either can run alone.
TEST(Metadata, GivesTheApplicationItsIdentity) {
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    ApplyMetadata(*application);
    EXPECT_EQ(QCoreApplication::applicationName(), "Brimvale");
    EXPECT_EQ(QCoreApplication::applicationVersion(), "1.0.0");
    EXPECT_EQ(QCoreApplication::organizationDomain(), "brimvale.org");
    EXPECT_EQ(QGuiApplication::desktopFileName(), "org.brimvale.Brimvale");
}

TEST(Metadata, WindowsGetTheBuiltInIcon) {
    ApplyMetadata(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    // A widget with no icon of its own reports the application's, so this reads what ApplyMetadata
    // set, without showing a window.
    const QWidget window;
    const QIcon icon = window.windowIcon();
    ASSERT_FALSE(icon.isNull()) << "the icon resource is built in";
    const QImage image = icon.pixmap(QSize(512, 512)).toImage();
    ASSERT_EQ(image.size(), QSize(512, 512));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 0));
    bool green = false;
    for (int x = 0; x < image.width() && !green; ++x) {
        green = image.pixelColor(x, image.height() / 2) == QColor(0, 220, 0);
    }
    EXPECT_TRUE(green) << "a green line crosses the middle row";
}

} // namespace
} // namespace app
