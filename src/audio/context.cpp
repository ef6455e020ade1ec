// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/context.h"

#include <dlfcn.h>

namespace audio {

std::expected<Context, Error> InitAudio(std::span<const ma_backend> backends) {
    auto ctx = std::make_unique<ma_context>();
    ma_context_config config = ma_context_config_init();
    // Every JACK client of the program carries its name, and none starts a server of its own.
    config.jack.pClientName = JackClientName;
    config.jack.tryStartServer = MA_FALSE;
    const ma_result r = ma_context_init(backends.empty() ? nullptr : backends.data(),
                                        ma_uint32(backends.size()), &config, ctx.get());
    if (r != MA_SUCCESS)
        return std::unexpected(MakeError("ma_context_init", r));
    return Context(ctx.release(), [](ma_context* c) {
        ma_context_uninit(c);
        delete c;
    });
}

void QuietJack() {
    // miniaudio loads the same library by this name; the handle stays open so the setting lasts.
    static void* const jack = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!jack)
        return;
    using Printer = void (*)(const char*);
    using SetPrinter = void (*)(Printer);
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (auto set = reinterpret_cast<SetPrinter>(dlsym(jack, name)))
            set([](const char*) {});
}

} // namespace audio
