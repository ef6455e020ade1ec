// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/options.h"

#include "app/metadata.h"
#include "audio/context.h"
#include "audio/jack_server.h"
#include "cli/sound_flags.h"
#include "params/audio_constants.h"

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <map>

namespace app {
namespace {

using Failure = std::unexpected<std::string>;

// Turns the command line into Options, lays the remembered settings under them and starts the
// instrument. ParseOptions keeps each value and, in `given`, the fact that it was given, since a
// value equal to the default looks the same as silence; WithRemembered reads those marks to decide
// which side wins. Main goes from parsing through the early exits and the backend check to the
// merge, the quantum request and the run, in that order. One table of backend names serves both
// the option and the remembered setting.
const std::map<std::string, std::vector<ma_backend>>& backendNames() {
    static const std::map<std::string, std::vector<ma_backend>> names = {
        {"default", {}},
        {"jack", {ma_backend_jack}},
        {"pulseaudio", {ma_backend_pulseaudio}},
        {"alsa", {ma_backend_alsa}},
    };
    return names;
}

std::expected<std::uint32_t, std::string> bufferFrames(const std::string& text) {
    std::uint32_t n = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, n);
    // from_chars skips no spaces and takes no sign for an unsigned number, so '-128' fails at
    // once. '128x' parses as 128 but stops before the end, and a number too large for 32 bits sets
    // ec. Zero is refused because elsewhere it means that no size was asked for.
    if (ec != std::errc() || p != end || n == 0 || !audio::ValidBufferFrames(n))
        return Failure("--buffer takes a power of two from " +
                       std::to_string(audio::MinBufferFrames) + " to " +
                       std::to_string(audio::MaxBufferFrames) + ", not '" + text + "'");
    return n;
}

} // namespace

// Reads from left to right and stops at the first error. A repeated option overwrites the earlier
// one, so `--audio alsa --audio default` leaves no backend named. --help does not end the loop: a
// wrong option after it is still an error.
std::expected<Options, std::string> ParseOptions(std::span<const std::string> args) {
    Options o;
    o.audio.midi = midi::System::Auto;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i], value;
        bool inlineValue = false;
        // Splits at the first '=', so '--buffer=16' becomes '--buffer' and '16'. The value is
        // copied out before the name is cut short, and args[i] stays whole for the error text.
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            inlineValue = true;
        }
        if (name == "--help" || name == "-h") {
            o.help = true;
            continue;
        }
        if (name == "--version") {
            o.version = true;
            continue;
        }
        // With a value attached the flag is not matched here and falls through to the
        // unknown-option error, as '--no-connect=1' does.
        if (name == "--no-connect" && !inlineValue) {
            o.given.connect = true;
            o.audio.connectJack = false;
            continue;
        }
        if (name == cli::ClarityFlag && !inlineValue) {
            o.clarity = true;
            continue;
        }
        const bool sound = cli::IsSoundFlag(name);
        // The name is checked before its value, so an unknown option at the end of the line is
        // called unknown and not short of a value.
        if (!sound && name != "--buffer" && name != "--audio" && name != "--midi")
            return Failure("unknown option '" + args[i] + "'");
        if (!inlineValue) {
            if (i + 1 == args.size())
                return Failure(name + " needs a value");
            // The next argument is taken whatever it looks like, which lets `--formant -12` work;
            // stepping i keeps it from being read as an option too.
            value = args[++i];
        }
        if (sound) {
            // A scratch object tests the flag now, while an error can still be reported. The text
            // is kept and applied again later, over sound options that are not loaded yet.
            engine::SoundOptions check;
            if (auto ok = cli::ApplySoundFlag(check, name, value); !ok)
                return Failure(ok.error());
            o.soundFlags.emplace_back(name, value);
        } else if (name == "--buffer") {
            o.given.buffer = true;
            auto n = bufferFrames(value);
            if (!n)
                return Failure(n.error());
            o.audio.bufferFrames = *n;
        } else if (name == "--midi") {
            o.given.midi = true;
            const auto system = midi::ParseSystem(value);
            if (!system)
                return Failure("--midi takes auto, alsa, jack or none, not '" + value + "'");
            o.audio.midi = *system;
        } else {
            const auto found = backendNames().find(value);
            if (found == backendNames().end())
                return Failure("--audio takes jack, pulseaudio, alsa or default, not '" + value +
                               "'");
            o.given.audio = true;
            o.audio.backends = found->second;
            // Assigned for each --audio, so a later `--audio alsa` takes back an earlier `--audio
            // jack`.
            o.jack = value == "jack";
        }
    }
    return o;
}

// An empty vector is a valid answer here, so callers must test the optional itself and not whether
// the list is empty.
std::optional<std::vector<ma_backend>> BackendsNamed(const std::string& name) {
    const auto found = backendNames().find(name);
    if (found == backendNames().end())
        return std::nullopt;
    return found->second;
}

// A remembered value that no longer passes its check is passed over without a message: a bad
// buffer size, MIDI name or backend name leaves what `options` already holds.
AudioOptions WithRemembered(const Options& options, const Settings& remembered) {
    AudioOptions a = options.audio;
    if (!options.given.buffer && audio::ValidBufferFrames(remembered.bufferFrames))
        a.bufferFrames = remembered.bufferFrames;
    if (!options.given.midi)
        a.midi = midi::ParseSystem(remembered.midi).value_or(a.midi);
    if (!options.given.connect)
        a.connectJack = remembered.connectJack;
    if (!options.given.audio) {
        const auto found = backendNames().find(remembered.backend);
        if (found != backendNames().end())
            a.backends = found->second;
    }
    // The base is chosen first and the flags go on top, so the place of --clarity on the line does
    // not matter: `--unvoiced 0.25 --clarity` still ends with 0.25.
    a.sound = options.clarity ? engine::SoundOptions::Clarity() : remembered.sound;
    for (const auto& [name, value] : options.soundFlags)
        (void)cli::ApplySoundFlag(a.sound, name, value); // checked when parsed
    return a;
}

// The numbers come from the constants that the parser and the audio code use, so the help follows
// a change of limits.
std::string Usage() {
    return "Usage: brimvale [OPTION]...\n"
           "A real-time polyphonic vocoder: play chords, speak or sing into the microphone.\n"
           "\n"
           "  --buffer FRAMES   frames per processing block and device period, a power of two\n"
           "                    from " +
           std::to_string(audio::MinBufferFrames) + " to " +
           std::to_string(audio::MaxBufferFrames) +
           " (128 plays like a hardware synth); without it,\n"
           "                    " +
           std::to_string(params::BlockSamples) + "-sample blocks with " +
           std::to_string(audio::PlaybackRing::CapacityFrames) +
           " frames buffered ahead\n"
           "  --audio BACKEND   jack, pulseaudio, alsa or default (miniaudio's own order)\n"
           "  --midi SYSTEM     MIDI keyboard input: auto (JACK MIDI with --audio jack, else\n"
           "                    the ALSA sequencer), alsa, jack or none\n"
           "  --no-connect      under JACK, leave every connection of Brimvale's ports to you\n"
           "                    or a patchbay\n"
           "  --version         print the version and exit\n"
           "  --help            print this help and exit\n"
           "\n"
           "Sound options (each neutral by default, which is the instrument's own sound; given\n"
           "here they hold for this run, and the Audio and MIDI dialog changes them for good):\n" +
           cli::SoundFlagsUsage();
}

int Main(std::span<const std::string> args) {
    // The whole help would bury the one line that says what went wrong.
    auto options = ParseOptions(args);
    if (!options) {
        std::cerr << "brimvale: " << options.error() << '\n' << UsageHint;
        return 2;
    }
    // Tested before the version, so with both flags the help is printed. Both exits come before
    // any settings are read or audio is started.
    if (options->help) {
        std::cout << Usage();
        return 0;
    }
    if (options->version) {
        std::cout << "brimvale " << AppVersion << '\n';
        return 0;
    }
    if (options->jack)
        audio::QuietJack();
    // A backend asked for by name ends the run when it fails, unlike a remembered one, which is
    // replaced further down.
    if (options->jack && !audio::InitAudio(options->audio.backends)) {
        std::cerr << "brimvale: " << AudioBackendMissing(options->audio.backends) << '\n';
        return 1;
    }
    const std::string path = DefaultSettingsPath();
    Settings remembered = LoadSettings(path, std::cerr);
    AudioOptions chosen = WithRemembered(*options, remembered);
    // Only a remembered backend is tried here. An empty list names none in particular, so there is
    // nothing to try.
    if (!options->given.audio && !chosen.backends.empty()) {
        if (chosen.backends == std::vector{ma_backend_jack})
            audio::QuietJack();
        if (!audio::InitAudio(chosen.backends)) {
            std::cerr << "brimvale: the remembered audio backend '" << remembered.backend
                      << "' cannot start; using the default one\n";
            // Changes this run only: `remembered` keeps the backend's name and goes on to Run with
            // it.
            chosen.backends.clear();
        }
    }
    // Comes after the fallback, so a JACK backend that was just given up sets no quantum, and
    // before Run, because the environment must be ready when clients are opened.
    if (chosen.backends == std::vector{ma_backend_jack})
        AskQuantum(chosen.bufferFrames);
    return Run(chosen, Memory{path, std::move(remembered)});
}

// Only a list holding exactly JACK gets the JACK advice; an empty or longer list gets the general
// line.
std::string AudioBackendMissing(std::span<const ma_backend> backends) {
    if (backends.size() != 1 || backends[0] != ma_backend_jack)
        return "the chosen audio backend cannot start; choose another with --audio or in the "
               "Audio and MIDI dialog";
    // PipeWire's JACK library is not Debian's default one: JACK programs reach it through pw-jack.
    if (audio::PipeWireRunning())
        return "PipeWire is running: start Brimvale with `pw-jack`, or choose `--audio "
               "pulseaudio`";
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    // The name is added only when the variable is set, as a null pointer must not be made into a
    // string. With 'studio' it reads "no JACK server is running under the name 'studio'".
    return std::string("no JACK server is running") +
           (server ? std::string(" under the name '") + server + "'" : std::string()) +
           "; start one (for example with qjackctl or jackd) or choose another backend with "
           "--audio";
}

void AskQuantum(std::uint32_t frames) {
    // A variable that is set but empty still counts as the user's choice and is left alone.
    if (frames == 0 || std::getenv("PIPEWIRE_QUANTUM"))
        return;
    // PipeWire runs its graph at the longest period any client asks for (1024 frames unless
    // told): the program's own clients ask for the buffer they were given.
    if (const auto server = audio::ProbeJack(); server && server->pipeWire)
        setenv("PIPEWIRE_QUANTUM", audio::QuantumRequest(*server, frames).c_str(), 1);
}

} // namespace app
