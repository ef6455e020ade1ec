// SPDX-License-Identifier: GPL-3.0-or-later
#include "vst3/view.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace vst3 {
namespace {

using namespace Steinberg;

// How often Qt gets to run: often enough for a drag to feel direct.
constexpr Linux::TimerInterval IdleMs = 20;

// The context is the address of the view's outputs member, handed over in attached(). Orphan()
// empties that member in place, so a panel still open afterwards finds no edit to call and the
// change is dropped.
void hostPanelWrite(void* context, std::uint32_t port, float value) {
    if (const View::Edit& edit = static_cast<View::Outputs*>(context)->edit)
        edit(port, value);
}

void hostPanelMidi(void* context, const std::uint8_t* bytes, std::uint32_t size) {
    if (const View::Play& play = static_cast<View::Outputs*>(context)->play)
        play(bytes, size);
}

} // namespace

// The lambda runs once per process and its result is kept, null included: a panel module that
// fails to load is not tried again.
const BrimvalePanelCalls* PanelCalls() {
    static const BrimvalePanelCalls* calls = []() -> const BrimvalePanelCalls* {
        Dl_info self{};
        // Asking about this function's own address gives the path of the module that holds it, not
        // of the host program.
        if (dladdr(reinterpret_cast<void*>(&PanelCalls), &self) == 0 || self.dli_fname == nullptr)
            return nullptr;
        std::string path = self.dli_fname;
        // "/b/x.so" becomes "/b/" plus the module name. Without a slash, npos + 1 wraps to 0 and
        // the prefix is empty.
        path = path.substr(0, path.rfind('/') + 1) + PanelModuleName;
        // Qt, once started, keeps threads that point into the module: it is never unloaded.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (module == nullptr)
            return nullptr;
        using Entry = const BrimvalePanelCalls* (*)();
        const auto entry = reinterpret_cast<Entry>(dlsym(module, PanelCallsSymbol));
        return entry == nullptr ? nullptr : entry();
    }();
    return calls;
}

View::View(Outputs outputs, Notice opened, Notice gone)
    : outputs(std::move(outputs)), opened(std::move(opened)), gone(std::move(gone)) {}

// The panel closes while outputs still exists, since it holds their address; only then is the
// owner told.
View::~View() {
    removed();
    if (gone)
        gone();
}

// The panel stays open here; only the ways back to the controller are cut.
void View::Orphan() {
    outputs = {};
    opened = nullptr;
    gone = nullptr;
}

void View::ControlChanged(std::uint32_t port, float value) {
    if (panel != nullptr)
        calls->control(panel, port, value);
}

tresult PLUGIN_API View::isPlatformTypeSupported(FIDString type) {
    return type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue
                                                                                    : kResultFalse;
}

tresult PLUGIN_API View::attached(void* parent, FIDString type) {
    // A view holds one panel at a time: a second attach fails until removed() has run.
    if (isPlatformTypeSupported(type) != kResultTrue || parent == nullptr || panel != nullptr)
        return kResultFalse;
    calls = PanelCalls();
    if (calls == nullptr)
        return kResultFalse;
    const BrimvalePanelHost host{&outputs, hostPanelWrite, hostPanelMidi};
    // The panel writes its opening size into width and height, which then become the smallest size
    // allowed.
    panel = calls->open(reinterpret_cast<std::uintptr_t>(parent), &host, &width, &height);
    if (panel == nullptr)
        return kResultFalse;
    minWidth = width;
    minHeight = height;
    if (opened)
        opened();
    // The timer depends on setFrame() having come first. queryInterface adds a reference to the
    // run loop, which removed() releases.
    if (frame != nullptr &&
        frame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&runLoop)) ==
            kResultOk &&
        runLoop != nullptr)
        runLoop->registerTimer(this, IdleMs);
    return kResultOk;
}

tresult PLUGIN_API View::removed() {
    // The timer stops before the panel closes, so no tick arrives for a closing panel. Clearing
    // both pointers lets the destructor call this again after the host has.
    if (runLoop != nullptr) {
        runLoop->unregisterTimer(this);
        runLoop->release();
        runLoop = nullptr;
    }
    if (panel != nullptr) {
        calls->close(panel);
        panel = nullptr;
    }
    return kResultOk;
}

tresult PLUGIN_API View::getSize(ViewRect* size) {
    if (size == nullptr)
        return kInvalidArgument;
    if (width == 0) {
        // Before it is attached, a host asks the size to make its window.
        width = 800;
        height = 500;
    }
    *size = ViewRect(0, 0, width, height);
    return kResultOk;
}

tresult PLUGIN_API View::onSize(ViewRect* newSize) {
    if (newSize == nullptr)
        return kInvalidArgument;
    width = newSize->getWidth();
    height = newSize->getHeight();
    if (panel != nullptr)
        calls->resize(panel, width, height);
    return kResultOk;
}

tresult PLUGIN_API View::setFrame(IPlugFrame* newFrame) {
    frame = newFrame;
    return kResultOk;
}

tresult PLUGIN_API View::checkSizeConstraint(ViewRect* rect) {
    if (rect == nullptr)
        return kInvalidArgument;
    // The left and top edges stay put. With a minimum width of 800, a rect from 100 to 500 gets
    // its right edge at 900.
    rect->right = rect->left + std::max(rect->getWidth(), minWidth);
    rect->bottom = rect->top + std::max(rect->getHeight(), minHeight);
    return kResultOk;
}

void PLUGIN_API View::onTimer() {
    if (calls != nullptr)
        calls->idle();
}

} // namespace vst3
