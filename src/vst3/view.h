// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The VST3 plugin's own view: the panel of the LV2 plugin, inside the host's X11 window. The
// module holds no Qt: the view opens the panel module that sits beside it in the bundle and
// drives it from the host's run loop. Event thread.

#include "plugin_ui/panel_module.h"

#include <pluginterfaces/base/funknownimpl.h>
#include <pluginterfaces/gui/iplugview.h>

#include <cstdint>
#include <functional>

namespace vst3 {

class View : public Steinberg::U::Implements<
                 Steinberg::U::Directly<Steinberg::IPlugView, Steinberg::Linux::ITimerHandler>> {
public:
    // What the panel's changes go to: a control port's plain value.
    using Edit = std::function<void(std::uint32_t port, float value)>;
    // A MIDI message the panel's piano or letter keys play.
    using Play = std::function<void(const std::uint8_t* bytes, std::uint32_t size)>;
    // Called when the panel opens (to show every control's value) and when the view goes.
    using Notice = std::function<void()>;
    struct Outputs {
        Edit edit;
        Play play;
    };

    View(Outputs outputs, Notice opened, Notice gone);
    ~View() override;

    // The host changed a control: the panel follows it.
    void ControlChanged(std::uint32_t port, float value);
    // The controller is gone: the view changes nothing more and tells nobody when it goes.
    void Orphan();

    // IPlugView
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel(float) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16, Steinberg::int16,
                                            Steinberg::int16) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16, Steinberg::int16,
                                          Steinberg::int16) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool) override {
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override { return Steinberg::kResultTrue; }
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;
    // ITimerHandler
    void PLUGIN_API onTimer() override;

private:
    Outputs outputs;
    Notice opened, gone;
    const BrimvalePanelCalls* calls = nullptr;
    void* panel = nullptr;
    Steinberg::IPlugFrame* frame = nullptr;
    Steinberg::Linux::IRunLoop* runLoop = nullptr;
    int width = 0, height = 0;
    int minWidth = 0, minHeight = 0;
};

// The panel module's calls, from the file beside this module; null when it is missing.
const BrimvalePanelCalls* PanelCalls();

} // namespace vst3
