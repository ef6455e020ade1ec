// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 UI module: the panel in a host's window, talking to the plugin only through ports and
// atom messages, so that it works when the host runs it in another process. Qt runs from the
// host's idle callback; the QApplication is the host's if it has one, else ours, made once and
// never destroyed (Qt cannot be started twice in a process).

#include "plugin/ports.h"
#include "plugin_ui/host_window.h"

#include <QApplication>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace plugin_ui {
namespace {

// Connects the host's C callbacks to one Lv2Panel per UI handle. Incoming port events are split by
// format: plain floats move a control, and atoms from the Notify port are unpacked into waveform,
// notes and level for the panel. In the other direction the panel's outputs call the host's write
// function, with a float for a control and an atom for MIDI. instantiate builds the panel, embeds
// it and returns the handle that the descriptor's other callbacks cast back. Nothing in the panel
// moves unless the host keeps calling idle.
constexpr const char* UiUri = "https://brimvale.org/lv2/brimvale#ui";

class Lv2Panel {
public:
    Lv2Panel(LV2_URID_Map* map, LV2UI_Write_Function writeFn, LV2UI_Controller controller)
        : eventTransfer(map->map(map->handle, LV2_ATOM__eventTransfer)),
          midiEvent(map->map(map->handle, LV2_MIDI__MidiEvent)),
          atomObject(map->map(map->handle, LV2_ATOM__Object)),
          atomVector(map->map(map->handle, LV2_ATOM__Vector)),
          atomFloat(map->map(map->handle, LV2_ATOM__Float)),
          atomInt(map->map(map->handle, LV2_ATOM__Int)),
          display(map->map(map->handle, plugin::DisplayUri)),
          waveform(map->map(map->handle, plugin::WaveformUri)),
          notes(map->map(map->handle, plugin::NotesUri)),
          level(map->map(map->handle, plugin::LevelUri)), host(outputs(writeFn, controller)) {}

    HostWindow& Host() { return host; }

    // Both kinds of event are checked for size before the buffer is read, and whatever fits
    // neither kind is ignored.
    void PortEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format,
                   const void* buffer) {
        if (buffer == nullptr)
            return;
        // Format 0 is LV2's plain control value, a single float.
        if (format == 0) {
            if (size == sizeof(float))
                host.Panel().ControlChanged(port, *static_cast<const float*>(buffer));
        } else if (format == eventTransfer && port == plugin::Notify && size >= sizeof(LV2_Atom)) {
            const auto* atom = static_cast<const LV2_Atom*>(buffer);
            // The atom states its own body size, which must fit in the bytes delivered: of 40
            // bytes, 8 are the header, so a body of up to 32 passes. The subtraction cannot wrap,
            // as size was checked above.
            if (atom->size <= size - sizeof(LV2_Atom))
                displayMessage(atom);
        }
    }

private:
    // Without a write function both outputs stay empty, and the panel tests each before calling
    // it.
    Outputs outputs(LV2UI_Write_Function writeFn, LV2UI_Controller controller) {
        Outputs o;
        if (writeFn == nullptr)
            return o;
        o.writeControl = [writeFn, controller](std::uint32_t port, float value) {
            writeFn(controller, port, sizeof(float), 0, &value);
        };
        // Captures this to read the mapped ids at each call, so the Lv2Panel must stay at its
        // address while the panel can play notes.
        o.sendMidi = [this, writeFn, controller](std::span<const std::uint8_t> bytes) {
            struct {
                LV2_Atom atom;
                std::uint8_t body[3];
            } message{{std::uint32_t(bytes.size()), midiEvent}, {}};
            // Longer messages are dropped, as the copy below would overrun the three-byte body.
            if (bytes.size() > sizeof(message.body))
                return;
            std::memcpy(message.body, bytes.data(), bytes.size());
            // Only the header and the bytes used are sent: a note-on is 8 + 3 = 11 bytes, without
            // the struct's padding.
            writeFn(controller, plugin::MidiIn, std::uint32_t(sizeof(LV2_Atom) + bytes.size()),
                    eventTransfer, &message);
        };
        return o;
    }

    // A display object with its three keys of the right types; anything else is ignored.
    void displayMessage(const LV2_Atom* atom) {
        // The object's body must be there in full before otype can be read from it.
        if (atom->type != atomObject || atom->size < sizeof(LV2_Atom_Object_Body))
            return;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
        if (object->body.otype != display)
            return;
        // These start as null because lv2_atom_object_get leaves the pointer of an absent key
        // untouched. A missing or mistyped key does not reject the message: the panel gets an
        // empty span, or 0 for the level, in its place.
        const LV2_Atom* wave = nullptr;
        const LV2_Atom* sounding = nullptr;
        const LV2_Atom* rms = nullptr;
        lv2_atom_object_get(object, waveform, &wave, notes, &sounding, level, &rms, 0);
        const std::span<const float> w = vector<float>(wave, atomFloat);
        const std::span<const std::int32_t> n = vector<std::int32_t>(sounding, atomInt);
        float l = 0;
        if (rms != nullptr && rms->type == atomFloat && rms->size == sizeof(float))
            l = reinterpret_cast<const LV2_Atom_Float*>(rms)->body;
        // The panel copies the spans, so they may point into the host's buffer, which is used only
        // during this call.
        host.Panel().DisplayArrived(w, n, l);
    }

    // The elements of a vector atom of `type`, or none.
    template <typename T> static std::span<const T> vector(const LV2_Atom* atom, LV2_URID type) {
        const auto* v = reinterpret_cast<const LV2_Atom_Vector*>(atom);
        // The null test comes first, so v is not read for a missing key; the size test covers the
        // two fields read after it.
        if (atom == nullptr || atom->size < sizeof(LV2_Atom_Vector_Body) ||
            v->body.child_type != type || v->body.child_size != sizeof(T))
            return {};
        // The elements follow the 8-byte vector body. An atom size of 20 with floats gives (20 -
        // 8) / 4 = 3 elements, and a partial one at the end is left out.
        return {reinterpret_cast<const T*>(&v->body + 1),
                (atom->size - sizeof(LV2_Atom_Vector_Body)) / sizeof(T)};
    }

    LV2_URID eventTransfer, midiEvent, atomObject, atomVector, atomFloat, atomInt;
    LV2_URID display, waveform, notes, level;
    // Declared last, so the ids above are set before the panel and its outputs are built.
    HostWindow host;
};

Lv2Panel* self(LV2UI_Handle h) {
    return static_cast<Lv2Panel*>(h);
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function writeFn, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    LV2_URID_Map* map = nullptr;
    void* parent = nullptr;
    const LV2UI_Resize* resize = nullptr;
    // The feature list ends with a null pointer; features not named here are skipped.
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        const char* uri = features[i]->URI;
        if (std::strcmp(uri, LV2_URID__map) == 0)
            map = static_cast<LV2_URID_Map*>(features[i]->data);
        else if (std::strcmp(uri, LV2_UI__parent) == 0)
            parent = features[i]->data;
        else if (std::strcmp(uri, LV2_UI__resize) == 0)
            resize = static_cast<const LV2UI_Resize*>(features[i]->data);
    }
    // The map and the widget slot are required, while parent and resize are optional.
    // EnsureApplication is tested last, so a refused request does not create a QApplication.
    if (map == nullptr || widget == nullptr || pluginUri == nullptr ||
        std::strcmp(pluginUri, "https://brimvale.org/lv2/brimvale") != 0 || !EnsureApplication())
        return nullptr;
    Lv2Panel* ui = nullptr;
    // A failed construction becomes a null handle, since an exception must not cross the host's C
    // interface.
    try {
        ui = new Lv2Panel(map, writeFn, controller);
    } catch (const std::exception&) {
        return nullptr;
    }
    const QSize size = ui->Host().Wanted();
    // Without a parent feature this passes 0, which opens the panel as a window of its own.
    ui->Host().Embed(reinterpret_cast<std::uintptr_t>(parent));
    if (resize != nullptr && resize->ui_resize != nullptr)
        resize->ui_resize(resize->handle, size.width(), size.height());
    *widget = reinterpret_cast<LV2UI_Widget>(ui->Host().WindowId());
    return ui;
}

// Serves the whole Qt application, not one panel, so the handle is not needed. Returning 0 tells
// the host that the UI is still open.
int idle(LV2UI_Handle) {
    QApplication::processEvents();
    return 0;
}

// The host resized its window: the panel fills it.
int hostResized(LV2UI_Feature_Handle h, int width, int height) {
    self(h)->Host().Resize(width, height);
    return 0;
}

const LV2UI_Idle_Interface IdleInterface = {idle};
// The handle is null because a host calling a UI's own resize function passes the UI handle, which
// hostResized casts back.
const LV2UI_Resize ResizeInterface = {nullptr, hostResized};

const LV2UI_Descriptor Descriptor = {
    UiUri,
    instantiate,
    [](LV2UI_Handle h) { delete self(h); },
    [](LV2UI_Handle h, std::uint32_t port, std::uint32_t size, std::uint32_t format,
       const void* buffer) { self(h)->PortEvent(port, size, format, buffer); },
    [](const char* uri) -> const void* {
        if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
            return &IdleInterface;
        if (std::strcmp(uri, LV2_UI__resize) == 0)
            return &ResizeInterface;
        return nullptr;
    },
};

} // namespace
} // namespace plugin_ui

// Hosts count up from index 0 until they get null, so this announces a single UI.
LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index) {
    return index == 0 ? &plugin_ui::Descriptor : nullptr;
}
