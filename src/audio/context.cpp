// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/context.h"

namespace audio {

std::expected<Context, Error> InitAudio(std::span<const ma_backend> backends,
                                        const char* jackClient) {
    auto ctx = std::make_unique<ma_context>();
    ma_context_config config = ma_context_config_init();
    // Every JACK client of the program carries its name, and none starts a server of its own.
    config.jack.pClientName = jackClient;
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

} // namespace audio
