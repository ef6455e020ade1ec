// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

// Checks the icon files and the desktop entry as bytes on disk, without starting the program. Each
// image goes through two steps: its raw header is read first, then the decoded pixels are counted
// by colour. The source icons are read from the resources directory, while the installed ones come
// from a real install into a temporary prefix, whose desktop entry supplies the icon name used to
// find them. A file that can't be opened reads as empty, so the size and emptiness checks also
// catch a missing file.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString sourceFile(const char* name) {
    return QDir(BRIMVALE_RESOURCES_DIR).filePath(name);
}

// PNG stores its numbers high byte first. The cast to quint8 keeps a byte of 0x80 or more from
// being sign-extended over the higher bits. The bytes 00 00 02 00 give 512. The caller makes sure
// that at + 3 is inside the array.
quint32 bigEndian32(const QByteArray& b, int at) {
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) |
           (quint32(quint8(b[at + 2])) << 8) | quint32(quint8(b[at + 3]));
}

// Walks from the last byte, the most significant, down to the first, so the bytes 16 00 (hex) give
// 22. At most four bytes fit the result.
quint32 littleEndian(const QByteArray& b, int at, int bytes) {
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | quint8(b[at + i]);
    }
    return v;
}

// Checks the PNG's own header, which a decoder would convert silently: size, 8-bit RGB without
// alpha (colour type 2), not interlaced.
void expectRgbPngHeader(const QByteArray& png, quint32 size) {
    // The signature takes 8 bytes and the IHDR chunk 25: length 4, type 4, data 13, checksum 4.
    // The fixed offsets below all lie within these 33. A failed ASSERT leaves only this function;
    // the calling test goes on.
    ASSERT_GE(png.size(), 33);
    EXPECT_EQ(png.left(8), QByteArray("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(png.mid(12, 4), QByteArray("IHDR"));
    EXPECT_EQ(bigEndian32(png, 16), size);
    EXPECT_EQ(bigEndian32(png, 20), size);
    EXPECT_EQ(int(png[24]), 8) << "bit depth";
    EXPECT_EQ(int(png[25]), 2) << "colour type";
    EXPECT_EQ(int(png[28]), 0) << "interlace";
}

// A thin line drawing in exactly (0, 220, 0) on black, with a black frame around it.
void expectGreenOnBlack(const QByteArray& png, int size) {
    const QImage image = QImage::fromData(png, "PNG");
    // Data that doesn't decode gives a null image of size 0 x 0, which stops here, before the
    // loops read pixels by the expected size.
    ASSERT_EQ(image.size(), QSize(size, size));
    EXPECT_FALSE(image.hasAlphaChannel());
    int green = 0;
    int other = 0;
    int frameNotBlack = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const QRgb p = image.pixel(x, y);
            const bool onFrame = x == 0 || y == 0 || x == size - 1 || y == size - 1;
            green += p == qRgb(0, 220, 0);
            other += p != qRgb(0, 220, 0) && p != qRgb(0, 0, 0);
            frameNotBlack += onFrame && p != qRgb(0, 0, 0);
        }
    }
    EXPECT_EQ(other, 0) << "pixels neither black nor the line colour";
    EXPECT_EQ(frameNotBlack, 0);
    // The bounds scale with the area: at 512 the count must lie between 2622 and 52427, at 16
    // between 3 and 50.
    EXPECT_GT(green, size * size / 100) << "a drawing, not a stray dot";
    EXPECT_LT(green, size * size / 5) << "thin lines on a black square";
}

TEST(Icon, PngIs512SquareRgbGreenOnBlack) {
    const QByteArray png = readFile(sourceFile("Icon.png"));
    expectRgbPngHeader(png, 512);
    expectGreenOnBlack(png, 512);
}

TEST(Icon, IcoHoldsTheDrawingAt256) {
    const QByteArray ico = readFile(sourceFile("Icon.ico"));
    // The 6-byte file header and one 16-byte directory entry; the fields read below are all inside
    // them.
    ASSERT_GE(ico.size(), 22);
    EXPECT_EQ(littleEndian(ico, 0, 2), 0u);
    EXPECT_EQ(littleEndian(ico, 2, 2), 1u) << "type: icon";
    ASSERT_EQ(littleEndian(ico, 4, 2), 1u) << "image count";
    EXPECT_EQ(littleEndian(ico, 6, 1), 0u) << "width 256 is written as 0";
    EXPECT_EQ(littleEndian(ico, 7, 1), 0u) << "height 256 is written as 0";
    const quint32 length = littleEndian(ico, 14, 4);
    const quint32 offset = littleEndian(ico, 18, 4);
    // The one image must end exactly where the file does, so a truncated file or bytes left over
    // after the image fail. ASSERT, since the slice below relies on both numbers.
    ASSERT_EQ(qsizetype(offset + length), ico.size());
    const QByteArray png = ico.mid(offset, length);
    expectRgbPngHeader(png, 256);
    expectGreenOnBlack(png, 256);
}

// Collects the keys of the main group alone, as other groups may repeat the same names. If a key
// occurs twice, the later line wins.
QMap<QString, QString> desktopEntryKeys(const QByteArray& text) {
    QMap<QString, QString> keys;
    bool inEntry = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
        } else if (inEntry && line.contains('=') && !line.startsWith('#')) {
            // Splits at the first equals sign only: "Exec=a b=c" gives the key "Exec" and the
            // value "a b=c".
            keys.insert(line.section('=', 0, 0).trimmed(), line.section('=', 1).trimmed());
        }
    }
    return keys;
}

TEST(DesktopEntry, InstallsWithItsIconWhereDesktopsLook) {
#if !defined(Q_OS_UNIX) || defined(Q_OS_MACOS)
    // Returns from the test at once, so nothing below runs on these platforms.
    GTEST_SKIP() << "freedesktop.org desktops only";
#endif
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    QProcess install;
    install.start(BRIMVALE_CMAKE_COMMAND, {"--install", BRIMVALE_BUILD_DIR, "--component",
                                           "desktop", "--prefix", prefix.path()});
    // Also false when the command could not be started, so the exit code is read only from a
    // process that ran to its end.
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    const QByteArray entry =
        readFile(prefix.filePath("share/applications/org.brimvale.Brimvale.desktop"));
    ASSERT_FALSE(entry.isEmpty());
    const QMap<QString, QString> keys = desktopEntryKeys(entry);
    EXPECT_EQ(keys.value("Type"), "Application");
    EXPECT_EQ(keys.value("Name"), "Brimvale");
    EXPECT_EQ(keys.value("Exec"), "brimvale");
    EXPECT_EQ(keys.value("Icon"), "org.brimvale.Brimvale");
    // The list may end in a semicolon, which would otherwise add an empty category.
    const QStringList categories = keys.value("Categories").split(';', Qt::SkipEmptyParts);
    for (const char* category : {"Audio", "Music", "Midi"})
        EXPECT_TRUE(categories.contains(category)) << category;
    // Every size the theme looks for is the drawing at that size, not a scaled copy that smears
    // the lines; the largest is the checked-in icon itself.
    const QString hicolor = prefix.filePath("share/icons/hicolor/");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        SCOPED_TRACE(size);
        const QString icon =
            hicolor + QString("%1x%1/apps/").arg(size) + keys.value("Icon") + ".png";
        const QByteArray png = readFile(icon);
        expectRgbPngHeader(png, quint32(size));
        expectGreenOnBlack(png, size);
        if (size == 512) {
            // Compares the bytes of the files, not the pixels, so even a re-encoded copy of the
            // same drawing fails.
            EXPECT_EQ(png, readFile(sourceFile("Icon.png")));
        }
    }
    const QByteArray svg = readFile(hicolor + "scalable/apps/" + keys.value("Icon") + ".svg");
    // Looks only at the two ends of the text, enough to notice a missing or cut-off file; the
    // drawing itself is not parsed.
    EXPECT_TRUE(svg.startsWith("<svg ") && svg.trimmed().endsWith("</svg>")) << svg.left(80).data();
}

} // namespace
