// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/options.h"

#include "carrier/carrier.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <string_view>

namespace render {
namespace {

using Failure = std::unexpected<std::string>;

std::string quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// The whole of `text` as a number; none for anything else (trailing characters included).
std::optional<double> number(std::string_view text) {
    double v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return v;
}

std::expected<double, std::string> nonNegative(std::string_view name, std::string_view text) {
    const auto v = number(text);
    if (!v || !std::isfinite(*v) || *v < 0)
        return Failure(std::string(name) + " must be a finite number of 0 or more, not " +
                       quoted(text));
    return *v;
}

std::expected<double, std::string> voiceMix(std::string_view text) {
    const auto v = number(text);
    if (!v || !(*v >= 0 && *v <= 1))
        return Failure("--mix must be a number from 0 to 1, not " + quoted(text));
    return *v;
}

std::expected<int, std::string> bandCount(std::string_view text) {
    int v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end || (v != 4 && v != 8 && v != 16 && v != 32))
        return Failure("--bands must be 4, 8, 16 or 32, not " + quoted(text));
    return v;
}

// The shortest text that reads back as v.
std::string shortest(double v) {
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

// A number within [low, high] for option `name`.
std::expected<double, std::string> inRange(std::string_view name, std::string_view text, double low,
                                           double high) {
    const auto v = number(text);
    if (!v || !(*v >= low && *v <= high))
        return Failure(std::string(name) + " must be a number from " + shortest(low) + " to " +
                       shortest(high) + ", not " + quoted(text));
    return *v;
}

// "ATTACK_MS,RELEASE_MS", both within the followers' range.
std::expected<std::pair<double, double>, std::string> follow(std::string_view text) {
    using engine::SoundOptions;
    const std::size_t comma = text.find(',');
    const auto a = number(text.substr(0, comma));
    const auto r = comma == std::string_view::npos ? std::nullopt : number(text.substr(comma + 1));
    auto ok = [](std::optional<double> v) {
        return v && *v >= SoundOptions::MinFollowMs && *v <= SoundOptions::MaxFollowMs;
    };
    if (!ok(a) || !ok(r))
        return Failure("--follow must be ATTACK_MS,RELEASE_MS, each from " +
                       shortest(SoundOptions::MinFollowMs) + " to " +
                       shortest(SoundOptions::MaxFollowMs) + ", not " + quoted(text));
    return std::pair{*a, *r};
}

std::expected<bool, std::string> levelAuto(std::string_view text) {
    if (text == "auto" || text == "fixed")
        return text == "auto";
    return Failure("--level must be auto or fixed, not " + quoted(text));
}

std::string presetList() {
    std::string all;
    for (const std::string& name : carrier::PresetNames())
        all += (all.empty() ? "" : ", ") + name;
    return all;
}

std::expected<std::vector<std::string>, std::string> carrierList(std::string_view text) {
    std::vector<std::string> names;
    for (std::size_t start = 0;;) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string name(text.substr(start, comma - start));
        if (!carrier::NewCarrier(name))
            return Failure("unknown carrier " + quoted(name) + " (the carriers are " +
                           presetList() + ")");
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
        if (comma == text.size())
            return names;
        start = comma + 1;
    }
}

// Stores `value` for option `name` (its long spelling) into `o`.
std::expected<void, std::string> apply(Options& o, std::string_view name,
                                       const std::string& value) {
    auto store = [](auto& field, auto parsed) -> std::expected<void, std::string> {
        if (!parsed)
            return Failure(parsed.error());
        field = *parsed;
        return {};
    };
    if (name == "--voice")
        o.voice = value;
    else if (name == "--midi")
        o.midi = value;
    else if (name == "--notes")
        o.notes = value;
    else if (name == "--output")
        o.output = value;
    else if (name == "--carriers")
        return store(o.carriers, carrierList(value));
    else if (name == "--bands")
        return store(o.bands, bandCount(value));
    else if (name == "--mix")
        return store(o.mix, voiceMix(value));
    else if (name == "--volume")
        return store(o.volume, nonNegative(name, value));
    else if (name == "--gain")
        return store(o.gain, nonNegative(name, value));
    else if (name == "--tail")
        return store(o.tail, nonNegative(name, value));
    else if (name == "--attack")
        return store(o.sound.attackMs, inRange(name, value, 0, engine::SoundOptions::MaxAttackMs));
    else if (name == "--follow") {
        const auto f = follow(value);
        if (!f)
            return Failure(f.error());
        o.sound.followAttackMs = f->first;
        o.sound.followReleaseMs = f->second;
    } else if (name == "--level")
        return store(o.sound.levelAuto, levelAuto(value));
    else if (name == "--unvoiced")
        return store(o.sound.unvoiced, inRange(name, value, 0, 1));
    else if (name == "--formant")
        return store(o.sound.formantSemitones,
                     inRange(name, value, -engine::SoundOptions::MaxFormantSemitones,
                             engine::SoundOptions::MaxFormantSemitones));
    else if (name == "--band-stages") {
        const auto stages = inRange(name, value, 1, engine::SoundOptions::MaxBandStages);
        if (!stages)
            return Failure(stages.error());
        if (*stages != std::floor(*stages))
            return Failure("--band-stages must be a whole number from 1 to 3, not " +
                           quoted(value));
        o.sound.bandStages = int(*stages);
    }
    return {};
}

bool takesValue(std::string_view name) {
    static constexpr std::string_view valued[] = {
        "--voice", "--midi",     "--notes",   "--output",     "--carriers", "--bands",
        "--mix",   "--volume",   "--gain",    "--tail",       "--attack",   "--follow",
        "--level", "--unvoiced", "--formant", "--band-stages"};
    return std::find(std::begin(valued), std::end(valued), name) != std::end(valued);
}

std::expected<void, std::string> complete(const Options& o) {
    if (o.voice.empty())
        return Failure("missing --voice VOICE.wav (see --help)");
    if (o.midi && o.notes)
        return Failure("give either --midi or --notes, not both");
    if (!o.midi && !o.notes)
        return Failure("missing --midi CHORDS.mid or --notes LIST (see --help)");
    if (o.midi && o.midi->empty())
        return Failure("--midi needs a file name");
    if (o.output.empty())
        return Failure("missing -o OUT.wav (see --help)");
    return {};
}

} // namespace

std::string Usage() {
    return "usage: brimvale-render --voice VOICE.wav (--midi CHORDS.mid | --notes LIST) -o "
           "OUT.wav\n"
           "                       [--carriers organ,strings] [--bands 4|8|16|32] [--mix 1]\n"
           "                       [--volume 0.7] [--gain 1] [--tail 0.5] [--quiet]\n"
           "                       [--clarity] [--attack MS] [--follow A,R] [--level auto|fixed]\n"
           "                       [--unvoiced X] [--formant SEMITONES] [--band-stages N]\n"
           "\n"
           "Vocodes a recorded voice with Brimvale's engine and writes a 32-bit float mono WAV\n"
           "at 44100 Hz, as long as the voice plus the tail.\n"
           "\n"
           "  --voice FILE     the voice: WAV, FLAC, Ogg or another format libsndfile reads\n"
           "  --midi FILE      a standard MIDI file: its notes with their velocities, the\n"
           "                   sustain pedal, all notes/sound off and pitch bend (2 semitones)\n"
           "  --notes LIST     the notes as time-stamped chords, in seconds: each chord is the\n"
           "                   set of notes that sound from then on, '-' releases everything,\n"
           "                   e.g. \"0:48,52,55; 2.5:-; 3:50,53,57; 6:-\" (velocity 100)\n"
           "  -o, --output FILE  the WAV file to write\n"
           "  --carriers LIST  carrier timbres, any of " +
           presetList() +
           " (default organ)\n"
           "  --bands N        vocoder bands: 4, 8, 16 or 32 (default 16)\n"
           "  --mix X          voice mix, 0 plain carrier to 1 fully vocoded (default 1)\n"
           "  --volume X       output volume (default 0.7)\n"
           "  --gain X         gain on the voice before the vocoder (default 1)\n"
           "  --tail SECONDS   extra time rendered after the voice ends (default 0.5)\n"
           "  -q, --quiet      no progress bar\n"
           "\n"
           "Sound options (each neutral by default, which is the instrument's own sound):\n"
           "  --attack MS      notes rise over MS ms (0 to 100), and the voices' shared scale\n"
           "                   glides over it when a chord gains or loses a note (default 0)\n"
           "  --follow A,R     the envelope followers' attack and release in ms (default 5,20)\n"
           "  --level MODE     auto: the vocoded part's gain made up for the band count and the\n"
           "                   bands' response; fixed (the default): none\n"
           "  --unvoiced X     passes the voice above 5 kHz (sibilants, breath) by X, 0 to 1\n"
           "                   (default 0)\n"
           "  --formant ST     synthesis bands shifted by ST semitones, -12 to 12 (default 0)\n"
           "  --band-stages N  each band's filters run N times in series, 1 to 3: steeper\n"
           "                   bands that hear less of their neighbours (default 1)\n"
           "  --clarity        the recommended set for intelligible speech: --attack 5\n"
           "                   --follow 1,3 --level auto --unvoiced 0.5 --band-stages 3; the\n"
           "                   flags above change any part of it\n"
           "  -h, --help       this text\n";
}

std::expected<Options, std::string> ParseArgs(std::span<const std::string> args) {
    Options o;
    // --clarity sets the base that the other sound flags change, wherever it stands.
    if (std::find(args.begin(), args.end(), "--clarity") != args.end())
        o.sound = engine::SoundOptions::Clarity();
    std::set<std::string> seen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            o.help = true;
            return o;
        }
        if (arg == "-q" || arg == "--quiet") {
            o.quiet = true;
            continue;
        }
        if (arg == "--clarity")
            continue;
        const std::size_t eq = arg.starts_with("--") ? arg.find('=') : std::string::npos;
        std::string name = arg.substr(0, eq);
        if (name == "-o")
            name = "--output";
        if (!takesValue(name))
            return Failure((arg.starts_with("-") ? "unknown option " : "unexpected argument ") +
                           quoted(arg) + " (see --help)");
        if (!seen.insert(name).second)
            return Failure(name + " is given twice");
        std::string value;
        if (eq != std::string::npos)
            value = arg.substr(eq + 1);
        else if (i + 1 < args.size())
            value = args[++i];
        else
            return Failure(name + " needs a value");
        if (auto done = apply(o, name, value); !done)
            return Failure(done.error());
    }
    if (auto done = complete(o); !done)
        return Failure(done.error());
    return o;
}

} // namespace render
