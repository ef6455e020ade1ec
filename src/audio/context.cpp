#include "audio/context.h"

namespace audio {

std::expected<Context, Error> InitAudio(std::span<const ma_backend> backends) {
    auto ctx = std::make_unique<ma_context>();
    const ma_context_config config = ma_context_config_init();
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
