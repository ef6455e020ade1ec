// SPDX-License-Identifier: GPL-3.0-or-later
// The plugin's panel loaded from the bundle as a host loads it: through lv2ui_descriptor, with a
// URID map, a write function that records what the panel sends and port events for what the
// plugin reports. Qt is started by the module itself, on the offscreen platform, or with
// BRIMVALE_UI_TEST_X11 set on a private Xvfb inside a parent window of the test's own, as an X11
// host embeds it.

#include "panel_drag.h"
#include "params/parameters.h"
#include "plugin/ports.h"
#include "x11_host.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/forge.h>
#include <lv2/midi/midi.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// One call of the write function.
struct Sent {
    std::uint32_t port;
    std::uint32_t format;
    std::vector<std::uint8_t> bytes;

    float Value() const {
        float v = 0;
        std::memcpy(&v, bytes.data(), sizeof v);
        return v;
    }
};

class PluginUiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::getenv("BRIMVALE_UI_TEST_X11") != nullptr) {
            ASSERT_TRUE(StartXvfb());
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            parent = NewParentWindow(1000, 700);
            ASSERT_NE(parent, 0u);
        } else {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        module = dlopen(BRIMVALE_LV2_DIR "/brimvale.lv2/brimvale_ui.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        auto* entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(module, "lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr);
        descriptor = entry(0);
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(entry(1), nullptr);
    }

    void SetUp() override {
        ASSERT_NE(descriptor, nullptr);
        idle = static_cast<const LV2UI_Idle_Interface*>(
            descriptor->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(idle, nullptr);
        if (parent != 0)
            features.insert(features.begin(), &parentFeature);
        Open();
        lv2_atom_forge_init(&forge, &map);
    }

    void TearDown() override {
        if (handle != nullptr)
            descriptor->cleanup(handle);
    }

    // Instantiates the panel and finds its window from the widget handed back.
    void Open() {
        widget = nullptr;
        handle = descriptor->instantiate(descriptor, "https://brimvale.org/lv2/brimvale",
                                         BRIMVALE_LV2_DIR "/brimvale.lv2/", &PluginUiTest::Record,
                                         this, &widget, features.data());
        ASSERT_NE(handle, nullptr);
        window = QWidget::find(WId(reinterpret_cast<std::uintptr_t>(widget)));
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        if (parent != 0) {
            // The panel's X window is a child of the host's, not a window of its own.
            ASSERT_TRUE(IdleUntil([&] { return ParentWindowOf(window->winId()) == parent; }));
        }
    }

    // Runs the host's idle callback until `done` or a second has passed.
    bool IdleUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < end) {
            EXPECT_EQ(idle->idle(handle), 0);
            if (done())
                return true;
            QTest::qWait(5);
        }
        return false;
    }

    QWidget* Child(const char* name) const { return window->findChild<QWidget*>(name); }

    // Presses the dial of knob `name`, moves it dy units, releases.
    void DragKnob(const char* name, int dy) {
        ASSERT_NE(Child(name), nullptr) << name;
        DragDial(Child(name), dy);
    }

    void Control(std::uint32_t port, float value) {
        descriptor->port_event(handle, port, sizeof value, 0, &value);
    }

    // The display message: the waveform, the notes and the level, forged as the plugin does.
    void Display(const std::vector<float>& wave, const std::vector<std::int32_t>& notes,
                 float level, bool wrongWaveType = false) {
        std::vector<std::uint8_t> buffer(8192);
        lv2_atom_forge_set_buffer(&forge, buffer.data(), buffer.size());
        LV2_Atom_Forge_Frame frame;
        auto* atom = reinterpret_cast<LV2_Atom*>(buffer.data());
        lv2_atom_forge_object(&forge, &frame, 0, Urid(plugin::DisplayUri));
        lv2_atom_forge_key(&forge, Urid(plugin::WaveformUri));
        lv2_atom_forge_vector(&forge, sizeof(float), wrongWaveType ? forge.Int : forge.Float,
                              std::uint32_t(wave.size()), wave.data());
        lv2_atom_forge_key(&forge, Urid(plugin::NotesUri));
        lv2_atom_forge_vector(&forge, sizeof(std::int32_t), forge.Int, std::uint32_t(notes.size()),
                              notes.data());
        lv2_atom_forge_key(&forge, Urid(plugin::LevelUri));
        lv2_atom_forge_float(&forge, level);
        lv2_atom_forge_pop(&forge, &frame);
        descriptor->port_event(handle, plugin::Notify, sizeof(LV2_Atom) + atom->size,
                               Urid(LV2_ATOM__eventTransfer), atom);
    }

    // Whether the scope draws its trace in its top quarter, where samples near +1 go.
    bool TraceHigh() const {
        const QImage image = Child("scope")->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < image.height() / 4; ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == qRgb(0, 255, 0))
                    return true;
        return false;
    }

    static LV2_URID Urid(const std::string& uri) {
        auto [it, added] = uris.try_emplace(uri, LV2_URID(uris.size() + 1));
        return it->second;
    }
    static int Resized(LV2UI_Feature_Handle h, int width, int height) {
        static_cast<PluginUiTest*>(h)->asked = QSize(width, height);
        return 0;
    }
    static LV2_URID MapUri(LV2_URID_Map_Handle, const char* uri) { return Urid(uri); }
    static void Record(LV2UI_Controller c, std::uint32_t port, std::uint32_t size,
                       std::uint32_t format, const void* buffer) {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        static_cast<PluginUiTest*>(c)->writes.push_back({port, format, {bytes, bytes + size}});
    }

    static inline void* module = nullptr;
    static inline const LV2UI_Descriptor* descriptor = nullptr;
    static inline std::map<std::string, LV2_URID> uris;
    static inline std::uintptr_t parent = 0; // the host's window that the panel goes into (X11)
    LV2_URID_Map map{nullptr, &PluginUiTest::MapUri};
    LV2UI_Resize resize{this, &PluginUiTest::Resized};
    QSize asked; // what the panel asked the host for
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
    const LV2_Feature resizeFeature{LV2_UI__resize, &resize};
    const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(parent)};
    std::vector<const LV2_Feature*> features{&mapFeature, &idleFeature, &resizeFeature, nullptr};
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    QWidget* window = nullptr;
    LV2_Atom_Forge forge{};
    std::vector<Sent> writes;
};

// The panel opens on the plugin's values as the host reports them: building it writes nothing,
// which would overwrite a session's values with the panel's own.
TEST_F(PluginUiTest, OpeningWritesNothing) {
    ASSERT_TRUE(IdleUntil([] { return true; }));
    EXPECT_TRUE(writes.empty());
    // The host is asked for room for the whole panel, which is what it shows.
    EXPECT_GE(asked.width(), window->minimumSizeHint().width());
    EXPECT_GE(asked.height(), window->minimumSizeHint().height());
    EXPECT_EQ(window->size(), asked);
}

// A reported value moves its own knob only, and a drag goes on from it and writes that knob's
// port: 20 units up is a tenth of the range.
TEST_F(PluginUiTest, ReportedValuesMoveTheirKnobAndDragsWriteTheirPort) {
    Control(plugin::VoiceMix, 0.25f);
    Control(plugin::Bands, 32);
    DragKnob(params::VoiceMix.id.data(), -20);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].port, plugin::VoiceMix);
    EXPECT_EQ(writes[0].format, 0u);
    EXPECT_FLOAT_EQ(writes[0].Value(), 0.35f);

    writes.clear();
    DragKnob(params::Volume.id.data(), -20);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].port, plugin::Volume);
    EXPECT_FLOAT_EQ(writes[0].Value(), float(params::Volume.def + 0.1));
}

// A key pressed and released on the panel's piano sends a note-on and a note-off to the MIDI
// input as MIDI event atoms; the lowest key is C of the base octave.
TEST_F(PluginUiTest, PianoKeysSendNoteAtomsToTheMidiInput) {
    QWidget* piano = Child("piano");
    ASSERT_NE(piano, nullptr);
    const QPoint lowest(3, piano->height() - 3);
    QTest::mousePress(piano, Qt::LeftButton, {}, lowest);
    QTest::mouseRelease(piano, Qt::LeftButton, {}, lowest);
    const std::uint8_t note = std::uint8_t(12 * params::BaseOctave.def);
    const std::vector<std::vector<std::uint8_t>> expected{{0x90, note, 100}, {0x80, note, 0}};
    ASSERT_EQ(writes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Sent& w = writes[i];
        EXPECT_EQ(w.port, plugin::MidiIn);
        EXPECT_EQ(w.format, Urid(LV2_ATOM__eventTransfer));
        ASSERT_EQ(w.bytes.size(), sizeof(LV2_Atom) + 3);
        LV2_Atom atom;
        std::memcpy(&atom, w.bytes.data(), sizeof atom);
        EXPECT_EQ(atom.type, Urid(LV2_MIDI__MidiEvent));
        EXPECT_EQ(atom.size, 3u);
        EXPECT_EQ(std::vector<std::uint8_t>(w.bytes.begin() + sizeof atom, w.bytes.end()),
                  expected[i]);
    }
}

// The scope draws the waveform the plugin sends; a message of the wrong shape changes nothing.
TEST_F(PluginUiTest, TheDisplayMessageReachesTheScope) {
    const std::vector<float> high(256, 0.9f);
    Display(high, {60, 64}, 0.1f, true);
    EXPECT_FALSE(IdleUntil([&] { return TraceHigh(); }));
    Display(high, {60, 64}, 0.1f);
    EXPECT_TRUE(IdleUntil([&] { return TraceHigh(); }));
    Display(std::vector<float>(256, 0.0f), {}, 0);
    EXPECT_TRUE(IdleUntil([&] { return !TraceHigh(); }));
}

// A host may close the panel and open it again; Qt stays up in between.
TEST_F(PluginUiTest, ClosesAndOpensAgain) {
    for (int i = 0; i < 3; ++i) {
        descriptor->cleanup(handle);
        handle = nullptr;
        Open();
        ASSERT_TRUE(IdleUntil([] { return true; }));
        Control(plugin::VoiceMix, 0.5f);
        DragKnob(params::VoiceMix.id.data(), -20);
        ASSERT_FALSE(writes.empty());
        EXPECT_FLOAT_EQ(writes.back().Value(), 0.6f);
    }
}

} // namespace
