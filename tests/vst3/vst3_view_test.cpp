// SPDX-License-Identifier: GPL-3.0-or-later
// The VST3 plugin's own view as a host uses it, on a private Xvfb: the controller makes it, it
// opens the panel inside the host's window and runs from the host's run loop; a knob dragged on
// it reaches the host as an edit of that parameter, a value the host sets moves the knob, and
// the view goes and comes back.
#include "panel_drag.h"
#include "params/parameters.h"
#include "plugin/ports.h"
#include "vst3/parameters.h"
#include "vst3_host.h"
#include "x11_host.h"

#include <pluginterfaces/base/funknownimpl.h>
#include <pluginterfaces/gui/iplugview.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using vst3::test::Vst3Host;

struct Handler : U::Implements<U::Directly<IComponentHandler>> {
    struct Edit {
        ParamID id;
        ParamValue value;
    };
    std::vector<Edit> edits;
    tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override {
        edits.push_back({id, value});
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
};

// The host's window frame and run loop: it keeps the timer the view registers.
struct Frame : U::Implements<U::Directly<IPlugFrame, Linux::IRunLoop>> {
    Linux::ITimerHandler* timer = nullptr;
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* rect) override {
        return view->onSize(rect);
    }
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override {
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler*) override { return kResultOk; }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval) override {
        timer = handler;
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override {
        if (timer == handler)
            timer = nullptr;
        return kResultOk;
    }
};

// Runs the host's timer until `done` or a second has passed.
bool runUntil(Frame& frame, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end) {
        if (frame.timer != nullptr)
            frame.timer->onTimer();
        if (done())
            return true;
        QTest::qWait(5);
    }
    return false;
}

// The panel's top-level widget: the one that holds the knob `name`.
QWidget* findKnob(const char* name) {
    if (QApplication::instance() == nullptr)
        return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (QWidget* knob = w->findChild<QWidget*>(name))
            return knob;
    return nullptr;
}

TEST(Vst3View, OpensInTheHostsWindowAndEditsGoBothWays) {
    ASSERT_TRUE(StartXvfb());
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const std::uintptr_t parent = NewParentWindow(1000, 700);
    ASSERT_NE(parent, 0u);
    std::string why;
    auto host = Vst3Host::Load(BRIMVALE_VST3_MODULE, 44100, 512, &why);
    ASSERT_NE(host, nullptr) << why;
    IEditController* controller = host->Controller();
    Handler handler;
    controller->setComponentHandler(&handler);
    EXPECT_EQ(controller->createView("no such view"), nullptr);

    for (int round = 0; round < 3; ++round) {
        IPlugView* view = controller->createView(ViewType::kEditor);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
        EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
        Frame frame;
        view->setFrame(&frame);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        ASSERT_NE(frame.timer, nullptr) << "the view runs from the host's run loop";
        ViewRect size;
        ASSERT_EQ(view->getSize(&size), kResultOk);
        EXPECT_GE(size.getWidth(), 600);
        EXPECT_GE(size.getHeight(), 300);
        QWidget* mix = nullptr;
        ASSERT_TRUE(runUntil(frame, [&] { return (mix = findKnob(params::VoiceMix.id.data())); }));
        QWidget* top = mix->window();
        ASSERT_TRUE(runUntil(frame, [&] { return ParentWindowOf(top->winId()) == parent; }))
            << "the panel is inside the host's window";

        // The host sets the voice mix to 0.2; a drag of 20 units up then gives 0.3 on the host.
        const vst3::ParamRow& row = *vst3::FindParam(plugin::VoiceMix);
        controller->setParamNormalized(plugin::VoiceMix, vst3::ToNormalized(row, 0.2));
        handler.edits.clear();
        DragDial(mix, -20);
        ASSERT_TRUE(runUntil(frame, [&] { return !handler.edits.empty(); }));
        EXPECT_EQ(handler.edits.back().id, ParamID(plugin::VoiceMix));
        EXPECT_NEAR(vst3::ToPlain(row, handler.edits.back().value), 0.3, 1e-6);
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(plugin::VoiceMix),
                         handler.edits.back().value);

        // A key held on the panel's piano plays on the processor, which the host runs.
        host->SetParam(plugin::VoiceMix, 0);
        auto loudest = [&] {
            float peak = 0;
            for (int block = 0; block < 8; ++block) {
                host->Run(512);
                for (float s : host->Out())
                    peak = std::max(peak, std::abs(s));
            }
            return peak;
        };
        EXPECT_EQ(loudest(), 0.0f) << "nothing plays before a key";
        QWidget* piano = top->findChild<QWidget*>("piano");
        ASSERT_NE(piano, nullptr);
        const QPoint key(piano->width() / 2, piano->height() - 3);
        QTest::mousePress(piano, Qt::LeftButton, {}, key);
        EXPECT_GT(loudest(), 0.01f) << "the held key sounds";
        QTest::mouseRelease(piano, Qt::LeftButton, {}, key);
        loudest(); // the release
        EXPECT_EQ(loudest(), 0.0f) << "the released key ends";

        EXPECT_EQ(view->removed(), kResultOk);
        EXPECT_EQ(frame.timer, nullptr);
        view->release();
    }
    controller->setComponentHandler(nullptr);
}

} // namespace
