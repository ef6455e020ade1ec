// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A player's drag on one of the panel's knobs, as the panel tests of both plugin formats make it.

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

// Presses the dial of `knob`, moves it dy units, releases.
inline void DragDial(QWidget* knob, int dy) {
    ASSERT_NE(knob, nullptr);
    QWidget* dial = knob->findChild<QWidget*>("dial");
    ASSERT_NE(dial, nullptr);
    QPoint p = dial->rect().center();
    QTest::mousePress(dial, Qt::LeftButton, {}, p);
    p.ry() += dy;
    QTest::mouseMove(dial, p);
    QTest::mouseRelease(dial, Qt::LeftButton, {}, p);
}
