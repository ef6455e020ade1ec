// SPDX-License-Identifier: GPL-3.0-or-later
// The module's entry points and its factory: two classes, the component and its controller.

#include "vst3/class_ids.h"
#include "vst3/controller.h"
#include "vst3/processor.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

namespace vst3 {
namespace {

using namespace Steinberg;

constexpr std::string_view Vendor = "Brimvale";
constexpr std::string_view Name = "Brimvale";
constexpr std::string_view Version = BRIMVALE_VST3_VERSION;

// The size is deduced from the destination array, so text that is too long is cut to N - 1
// characters and still terminated. Char is deduced too, which lets one function fill both the
// 8-bit and the UTF-16 fields. Going through unsigned char keeps a byte above 127 from being
// sign-extended.
template <typename Char, std::size_t N> void copyText(std::string_view from, Char (&to)[N]) {
    const std::size_t n = std::min(from.size(), N - 1);
    for (std::size_t i = 0; i < n; ++i)
        to[i] = Char(static_cast<unsigned char>(from[i]));
    to[n] = 0;
}

// The id is held by reference because an array can't be copied in an initializer; it refers to the
// constants in class_ids.h, which last as long as the module.
struct ClassEntry {
    const TUID& cid;
    const char* category;
    const char* subCategories;
    int32 flags;
};

// A class's position here is the index hosts pass to the getClassInfo methods. kDistributable
// tells the host that the processor and controller may run apart, so the two must communicate
// through the host's calls and messages, not through shared pointers.
constexpr ClassEntry Classes[] = {
    {ProcessorUid, kVstAudioEffectClass, Vst::PlugType::kInstrumentSynth, Vst::kDistributable},
    {ControllerUid, kVstComponentControllerClass, "", 0},
};

// Serves PClassInfo2 and PClassInfoW, which have the same field names but differ in the character
// type of some fields; copyText picks the right one for each.
template <typename Info> void fillClassInfo2(const ClassEntry& c, Info& info) {
    std::memcpy(info.cid, c.cid, sizeof(TUID));
    info.cardinality = PClassInfo::kManyInstances;
    copyText(c.category, info.category);
    copyText(Name, info.name);
    info.classFlags = uint32(c.flags);
    copyText(c.subCategories, info.subCategories);
    copyText(Vendor, info.vendor);
    copyText(Version, info.version);
    copyText(kVstVersionString, info.sdkVersion);
}

class Factory : public U::ImplementsNonDestroyable<U::Directly<IPluginFactory3>,
                                                   U::Indirectly<IPluginFactory2, IPluginFactory>> {
public:
    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override {
        if (info == nullptr)
            return kInvalidArgument;
        *info = PFactoryInfo{};
        copyText(Vendor, info->vendor);
        copyText("https://brimvale.org", info->url);
        // Announces that the class information is also available as UTF-16, through
        // getClassInfoUnicode.
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }

    int32 PLUGIN_API countClasses() override { return int32(std::size(Classes)); }

    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override {
        // Valid indexes are 0 and 1, one for each entry of Classes. The older PClassInfo lacks the
        // vendor, version and subcategory fields, so it can't go through fillClassInfo2.
        if (info == nullptr || index < 0 || index >= countClasses())
            return kInvalidArgument;
        const ClassEntry& c = Classes[index];
        std::memcpy(info->cid, c.cid, sizeof(TUID));
        info->cardinality = PClassInfo::kManyInstances;
        copyText(c.category, info->category);
        copyText(Name, info->name);
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override {
        if (info == nullptr || index < 0 || index >= countClasses())
            return kInvalidArgument;
        fillClassInfo2(Classes[index], *info);
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override {
        if (info == nullptr || index < 0 || index >= countClasses())
            return kInvalidArgument;
        fillClassInfo2(Classes[index], *info);
        return kResultOk;
    }

    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override {
        if (cid == nullptr || iid == nullptr || obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        FUnknown* made = nullptr;
        try {
            // The casts name one base on purpose: a class that implements several interfaces
            // contains several FUnknown bases, and a direct conversion would be ambiguous.
            if (FUnknownPrivate::iidEqual(cid, ProcessorUid))
                made = static_cast<Vst::IComponent*>(new Processor);
            else if (FUnknownPrivate::iidEqual(cid, ControllerUid))
                made = static_cast<Vst::IEditController*>(new Controller);
        } catch (const std::bad_alloc&) {
            // An exception must not cross the plugin interface into the host, so running out of
            // memory becomes a result code.
            return kOutOfMemory;
        }
        if (made == nullptr)
            return kNoInterface;
        // The new object starts with one reference. A successful query adds the host's, and the
        // release drops ours, leaving exactly one. If the interface isn't supported, the same
        // release destroys the object.
        const tresult result = made->queryInterface(iid, obj);
        made->release();
        return result;
    }

    // The context isn't needed here: the controller gets its own through initialize.
    tresult PLUGIN_API setHostContext(FUnknown*) override { return kResultOk; }
};

// A static object whose reference count never deletes it, so hosts may addRef and release it
// freely while the module is loaded.
Factory factory;

} // namespace
} // namespace vst3

extern "C" {

// There is nothing to set up or tear down by hand, since the factory is a static object; both
// entry points just report success.
SMTG_EXPORT_SYMBOL bool ModuleEntry(void*) {
    return true;
}

SMTG_EXPORT_SYMBOL bool ModuleExit() {
    return true;
}

SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() {
    // The caller owns the reference it gets and is expected to release it.
    vst3::factory.addRef();
    return &vst3::factory;
}
}
