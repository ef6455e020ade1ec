// SPDX-License-Identifier: GPL-3.0-or-later
// The VST3 module as a host sees it: loaded from the build tree, its factory, classes, buses and
// parameters; it sounds like brimvale-render and like the LV2 plugin at any host block size,
// the MIDI controllers included; and its saved state brings the same sound back.
#include "patch/factory.h"
#include "plugin/host_script.h"
#include "plugin/lv2_host.h"
#include "plugin/patch_controls.h"
#include "plugin/speech_like.h"
#include "vst3/parameters.h"
#include "vst3/state.h"
#include "vst3_host.h"

#include <pluginterfaces/vst/ivstmidicontrollers.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#ifdef BRIMVALE_RENDER_BIN
#include "plugin/renderer_take.h"
#endif
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using engine::CoreEvent;
using Type = CoreEvent::Type;
using plugin::test::MaxAbsDifference;
using plugin::test::Peak;
using plugin::test::Playing;
using vst3::test::Vst3Host;

// Renders whole takes through the module and compares them sample by sample with a reference: the
// LV2 plugin, the renderer's take or another instance of the module. renderVst3 cuts the voice and
// a time-sorted script into blocks, and feed turns each event into a note or parameter change at
// its frame in the block. The references are first checked to be audible or distinct, so that a
// difference of zero means something. An instance carries its sound over from block to block, so
// every take starts on a freshly loaded host with its controls queued before the first block. A
// failed load is reported here but still returns null, which callers check.
std::unique_ptr<Vst3Host> load(double rate, std::size_t maxFrames) {
    std::string why;
    auto host = Vst3Host::Load(BRIMVALE_VST3_MODULE, rate, maxFrames, &why);
    EXPECT_NE(host, nullptr) << why;
    return host;
}

// A control's normalized value for a plain one, as a host would compute it.
void setPlain(Vst3Host& host, std::uint32_t id, double plain) {
    // The id has to be a listed parameter, as the row is dereferenced unchecked. Plain 32 for
    // Bands, for instance, goes out as 1.0. With no frame given, the change lands at frame 0 of
    // the next block.
    host.SetParam(id, vst3::ToNormalized(*vst3::FindParam(id), plain));
}

// Writes every toggle, so a clear bit switches one off instead of leaving it as it was: 0b010001
// turns on toggles 0 and 4 and turns the others off. Normalized 0 and 1 are already the two ends,
// so nothing is converted.
void setToggles(Vst3Host& host, int mask) {
    for (std::uint32_t i = 0; i < plugin::ToggleCount; ++i)
        host.SetParam(plugin::FirstToggle + i, (mask >> i) & 1);
}

// One script event as a host hands it over: notes as events, the pedal, the freeze switch, the
// bend and the two panics as the parameters the controller maps those controllers to.
void feed(Vst3Host& host, const CoreEvent& e, std::int32_t frame) {
    // Works only for controllers that have a parameter, since the result of MidiParam is
    // dereferenced.
    auto mapped = [&](int controller, double value) {
        host.SetParam(*vst3::MidiParam(controller), value, frame);
    };
    switch (e.type) {
    case Type::NoteOn:
        // MIDI velocity 0 to 127 becomes VST3's 0 to 1: 127 gives 1.0 and 64 gives about 0.504.
        host.NoteOn(frame, e.note, float(e.velocity) / 127);
        break;
    case Type::NoteOff:
        host.NoteOff(frame, e.note);
        break;
    case Type::Sustain:
        mapped(kCtrlSustainOnOff, e.number ? 1.0 : 0.0);
        break;
    case Type::Freeze:
        mapped(vst3::FreezeController, e.number ? 1.0 : 0.0);
        break;
    case Type::PitchBend: {
        // The bend is taken from the MIDI bytes that the LV2 run also gets, so both plugins start
        // from the same 14-bit value. Bytes 0 and 64 make 64 << 7 = 8192, the centre, which is
        // sent as 8192 / 16383, about 0.50003; 16383 is sent as 1.0.
        const std::vector<std::uint8_t> m = plugin::test::MidiFor(e);
        mapped(kPitchBend, (m[1] | (m[2] << 7)) / 16383.0);
        break;
    }
    case Type::ReleaseAll:
        mapped(kCtrlAllNotesOff, 0);
        break;
    case Type::SoundOff:
        mapped(kCtrlAllSoundsOff, 0);
        break;
    default:
        // An event that a host could not send would make the comparison meaningless, so it fails
        // the test instead of being skipped.
        ADD_FAILURE() << "not a MIDI event";
    }
}

// Plays the voice through the host and returns the left channel, as long as the voice; the right
// is appended to *right when asked for. The script must be sorted by time, because next only moves
// forward, and events at or after the voice's end are not sent. The block may not exceed the
// maxFrames the host was loaded with.
std::vector<float> renderVst3(Vst3Host& host, const std::vector<float>& voice,
                              const std::vector<CoreEvent>& script, std::size_t block,
                              Vst3Host::VoiceBus bus = Vst3Host::VoiceBus::Connected,
                              std::vector<float>* right = nullptr) {
    std::vector<float> out;
    std::size_t next = 0;
    for (std::size_t pos = 0; pos < voice.size(); pos += block) {
        // The last block may be shorter: 36000 samples in blocks of 4096 leave 3232.
        const std::size_t len = std::min(block, voice.size() - pos);
        // Times become offsets from the block's start. With blocks of 1000, an event at 20500 is
        // sent at frame 500 of the block from 20000, and one at 21000 waits for frame 0 of the
        // next.
        for (; next < script.size() && script[next].time < std::int64_t(pos + len); ++next)
            feed(host, script[next], std::int32_t(script[next].time - std::int64_t(pos)));
        std::copy_n(voice.begin() + std::ptrdiff_t(pos), len, host.Voice().begin());
        host.Run(std::int32_t(len), bus);
        // Copied after every block, since the next Run writes over the same buffers.
        out.insert(out.end(), host.Out().begin(), host.Out().begin() + std::ptrdiff_t(len));
        if (right != nullptr)
            right->insert(right->end(), host.OutRight().begin(),
                          host.OutRight().begin() + std::ptrdiff_t(len));
    }
    return out;
}

// The fields of the factory's structs have a fixed size, so the length is bounded by n in case no
// terminator is found.
std::string text(const char* s, std::size_t n) {
    return std::string(s, strnlen(s, n));
}

TEST(Vst3Module, FactoryClassesAndBuses) {
    auto host = load(44100, 512);
    ASSERT_NE(host, nullptr);
    IPluginFactory* factory = host->Factory();
    PFactoryInfo fi;
    ASSERT_EQ(factory->getFactoryInfo(&fi), kResultOk);
    EXPECT_EQ(text(fi.vendor, sizeof fi.vendor), "Brimvale");
    IPluginFactory2* factory2 = nullptr;
    // The subcategories are only in PClassInfo2, which needs this newer interface; the query adds
    // a reference that is released below.
    ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)),
              kResultOk);
    ASSERT_EQ(factory->countClasses(), 2);
    std::vector<std::pair<std::string, std::string>> classes;
    for (int32 i = 0; i < 2; ++i) {
        PClassInfo2 info;
        ASSERT_EQ(factory2->getClassInfo2(i, &info), kResultOk);
        EXPECT_EQ(text(info.name, sizeof info.name), "Brimvale");
        classes.emplace_back(text(info.category, sizeof info.category),
                             text(info.subCategories, sizeof info.subCategories));
    }
    factory2->release();
    EXPECT_EQ(classes[0].first, kVstAudioEffectClass);
    EXPECT_EQ(classes[0].second, "Instrument|Synth");
    EXPECT_EQ(classes[1].first, kVstComponentControllerClass);

    // What a host should read for one media type and direction. In a row with count 0 the bus type
    // and channels are not looked at.
    struct Bus {
        MediaType type;
        BusDirection dir;
        int32 count;
        BusType busType;
        int32 channels;
    };
    const Bus buses[] = {
        {kEvent, kInput, 1, kMain, 16},
        {kEvent, kOutput, 0, kMain, 0},
        {kAudio, kInput, 1, kAux, 1}, // the voice, a side-chain
        {kAudio, kOutput, 1, kMain, 2},
    };
    IComponent* c = host->Component();
    for (const Bus& b : buses) {
        // Names the row in a failure, as the checks are the same for all four.
        SCOPED_TRACE(std::to_string(b.type) + "/" + std::to_string(b.dir));
        ASSERT_EQ(c->getBusCount(b.type, b.dir), b.count);
        BusInfo info{};
        if (b.count == 0) {
            // With no bus, even index 0 is out of range and has to be refused.
            EXPECT_NE(c->getBusInfo(b.type, b.dir, 0, info), kResultOk);
            continue;
        }
        ASSERT_EQ(c->getBusInfo(b.type, b.dir, 0, info), kResultOk);
        EXPECT_EQ(info.busType, b.busType);
        EXPECT_EQ(info.channelCount, b.channels);
        // One past the only bus.
        EXPECT_NE(c->getBusInfo(b.type, b.dir, 1, info), kResultOk);
    }
    // A stereo output, or mono for a host that asks; the voice stays mono.
    SpeakerArrangement stereo = SpeakerArr::kStereo, mono = SpeakerArr::kMono;
    EXPECT_EQ(host->Processor()->setBusArrangements(&mono, 1, &stereo, 1), kResultTrue);
    EXPECT_EQ(host->Processor()->setBusArrangements(&mono, 1, &mono, 1), kResultTrue);
    // A stereo voice is turned down even though the output asked for is one the module takes.
    EXPECT_EQ(host->Processor()->setBusArrangements(&stereo, 1, &stereo, 1), kResultFalse);
    SpeakerArrangement arrangement = 0;
    ASSERT_EQ(host->Processor()->getBusArrangement(kOutput, 0, arrangement), kResultOk);
    // The last accepted call had asked for mono, so this expects the refused one to leave the
    // output stereo.
    EXPECT_EQ(arrangement, SpeakerArr::kStereo);
    // Zero latency is also what lets the takes below be compared without shifting one against the
    // other.
    EXPECT_EQ(host->Processor()->getLatencySamples(), 0u);
    EXPECT_EQ(host->Processor()->canProcessSampleSize(kSample64), kResultFalse);

    // Every parameter listed, titled and at its default; the controllers mapped on any channel.
    IEditController* ec = host->Controller();
    ASSERT_EQ(ec->getParameterCount(), int32(vst3::Params().size()));
    for (int32 i = 0; i < ec->getParameterCount(); ++i) {
        ParameterInfo info{};
        ASSERT_EQ(ec->getParameterInfo(i, info), kResultOk);
        const vst3::ParamRow* p = vst3::FindParam(info.id);
        ASSERT_NE(p, nullptr);
        EXPECT_NE(info.title[0], 0) << p->key;
        // Holds only because nothing has been set on this host yet: a fresh controller stands at
        // its defaults.
        EXPECT_EQ(info.defaultNormalizedValue, ec->getParamNormalized(info.id)) << p->key;
        EXPECT_EQ(bool(info.flags & ParameterInfo::kIsHidden), p->hidden) << p->key;
    }
    String128 shown{};
    ASSERT_EQ(ec->getParamStringByValue(plugin::Bands, 1.0, shown), kResultOk);
    // The top of the range is 32 bands, so the text shown for 1.0 begins with a 3.
    EXPECT_EQ(shown[0], u'3');
    IMidiMapping* mapping = nullptr;
    ASSERT_EQ(ec->queryInterface(IMidiMapping::iid, reinterpret_cast<void**>(&mapping)), kResultOk);
    // The first and last of the sixteen channels, counted from 0.
    for (int16 channel : {0, 15}) {
        ParamID id = 0;
        EXPECT_EQ(mapping->getMidiControllerAssignment(0, channel, kPitchBend, id), kResultTrue);
        EXPECT_EQ(id, *vst3::MidiParam(kPitchBend));
        // The modulation wheel has no parameter, so the mapping must say so instead of naming one.
        EXPECT_EQ(mapping->getMidiControllerAssignment(0, channel, kCtrlModWheel, id),
                  kResultFalse);
    }
    mapping->release();
}

TEST(Vst3Module, SoundsLikeTheLv2PluginAtEveryHostBlockSize) {
    const std::vector<float> voice = plugin::test::SpeechLike(36000, 44100);
    // Set before loading, and overwriting any value from outside, so that the plugin is looked up
    // in the build tree and not among installed ones.
    setenv("LV2_PATH", BRIMVALE_LV2_DIR, 1);
    std::string why;
    auto lv2 = plugin::test::Lv2Host::Load("https://brimvale.org/lv2/brimvale", 44100, 4096, &why);
    ASSERT_NE(lv2, nullptr) << why;
    // The same settings are made on the VST3 side below, there by parameter id. They have to stay
    // in step, or the comparison fails for no fault of the module.
    lv2->SetControl("bands", 8);
    lv2->SetControl("strings", 1);
    lv2->SetControl("formant", 3);
    lv2->SetControl("width", 0.6f);
    lv2->SetControl("ensemble", 1);
    std::vector<float> expected, expectedRight;
    std::size_t next = 0;
    // The bands frozen for a while on the freeze switch.
    std::vector<CoreEvent> script = Playing();
    // upper_bound keeps the script sorted and puts each event after any others at its time. Both
    // switches fall inside a block: with blocks of 4096 they are at frames 20 and 2523 of the one
    // that starts at 20480.
    for (const CoreEvent& e :
         {CoreEvent::Make(Type::Freeze, 1, 0, 20500), CoreEvent::Make(Type::Freeze, 0, 0, 23003)})
        script.insert(std::upper_bound(
                          script.begin(), script.end(), e,
                          [](const CoreEvent& a, const CoreEvent& b) { return a.time < b.time; }),
                      e);
    // Cuts the voice and script as renderVst3 does, but hands the events over as MIDI bytes. The
    // reference is rendered once, at 4096 only.
    for (std::size_t pos = 0; pos < voice.size(); pos += 4096) {
        const std::size_t len = std::min<std::size_t>(4096, voice.size() - pos);
        for (; next < script.size() && script[next].time < std::int64_t(pos + len); ++next)
            lv2->AddMidi(std::uint32_t(script[next].time - std::int64_t(pos)),
                         plugin::test::MidiFor(script[next]));
        std::copy_n(voice.begin() + std::ptrdiff_t(pos), len, lv2->Audio("voice").begin());
        lv2->Run(std::uint32_t(len));
        expected.insert(expected.end(), lv2->Audio("out").begin(),
                        lv2->Audio("out").begin() + std::ptrdiff_t(len));
        expectedRight.insert(expectedRight.end(), lv2->Audio("out_r").begin(),
                             lv2->Audio("out_r").begin() + std::ptrdiff_t(len));
    }
    ASSERT_GT(Peak(expected), 0.05f);
    // With equal channels, a swapped or doubled channel in the VST3 output would go unnoticed.
    ASSERT_GT(MaxAbsDifference(expected, expectedRight), 0.01f) << "the channels must differ";
    // From one frame a block up to the reference's own size. 128 does not divide 36000, so that
    // run also ends on a short block.
    for (std::size_t block : {1u, 128u, 1000u, 4096u}) {
        auto host = load(44100, block);
        ASSERT_NE(host, nullptr);
        setPlain(*host, plugin::Bands, 8);
        setPlain(*host, plugin::FirstToggle + 1, 1);
        setPlain(*host, plugin::Formant, 3);
        // The LV2 control was given 0.6f directly, while this value travels normalized; the zero
        // difference below leaves no room for a trace of that.
        setPlain(*host, plugin::PortOf(params::Width), 0.6);
        setPlain(*host, plugin::PortOf(params::Ensemble), 1);
        std::vector<float> right;
        EXPECT_EQ(MaxAbsDifference(renderVst3(*host, voice, script, block,
                                              Vst3Host::VoiceBus::Connected, &right),
                                   expected),
                  0.0f)
            << "host blocks of " << block;
        EXPECT_EQ(MaxAbsDifference(right, expectedRight), 0.0f) << "right, blocks of " << block;
    }
}

#ifdef BRIMVALE_RENDER_BIN
TEST(Vst3Module, SoundsLikeTheRendererAtEveryHostBlockSize) {
    const plugin::test::RendererTake take = plugin::test::RenderTake(BRIMVALE_RENDER_BIN, "vst3");
    // An empty take would have no samples to compare, so the test stops here.
    ASSERT_FALSE(take.rendered.empty());
    ASSERT_GT(Peak(take.rendered), 0.05f);
    ASSERT_LT(Peak(take.rendered), 1.0f); // the renderer's file stops at full scale
    for (std::size_t block : {1u, 128u, 1000u, 4096u}) {
        auto host = load(44100, block);
        ASSERT_NE(host, nullptr);
        // The take was rendered once with fixed settings, which these calls have to reproduce.
        setPlain(*host, plugin::Volume, 0.25);
        setPlain(*host, plugin::VoiceMix, 0.625);
        setPlain(*host, plugin::VoiceGain, 0.5);
        setPlain(*host, plugin::Bands, 32);
        setToggles(*host, 0b010001);
        std::vector<float> right;
        const float worst = MaxAbsDifference(renderVst3(*host, take.input, take.script, block,
                                                        Vst3Host::VoiceBus::Connected, &right),
                                             take.rendered);
        // The message is built only on failure, so a difference of zero never reaches the
        // logarithm. It gives the worst error relative to the peak: 0.001 against a peak of 0.1
        // reads -60 + 20 = -40 dB.
        EXPECT_EQ(worst, 0.0f) << "host blocks of " << block << ": "
                               << 20 * std::log10(worst / Peak(take.rendered)) << " dB";
        // Both channels are held against the same take, so at these settings left and right must
        // be identical.
        EXPECT_EQ(MaxAbsDifference(right, take.rendered), 0.0f) << "right, blocks of " << block;
    }
}
#endif

// A host with nothing for the voice input gets the core's sound without a microphone, whether
// it gives no bus or a null channel; a voice of NaN and infinities reads as silence.
TEST(Vst3Module, AMissingOrBrokenVoiceHasADefinedSound) {
    using Bus = Vst3Host::VoiceBus;
    std::vector<CoreEvent> script = Playing();
    // Keeps the first eight events, enough for a take of 20000 samples.
    script.resize(8);
    const std::vector<float> silence(20000, 0.0f);
    std::vector<float> hostile = silence;
    // Every third sample is broken, by turns: 0 is NaN, 3 is infinity, 6 is NaN. The samples
    // between stay 0, so the only right reading of the whole is silence.
    for (std::size_t i = 0; i < hostile.size(); i += 3)
        hostile[i] = i % 2 ? INFINITY : NAN;
    auto play = [&](const std::vector<float>& voice, Bus bus) {
        auto host = load(44100, 1000);
        // A fatal assertion cannot be used in a lambda that returns a value, so a failed load is
        // noted and an empty take returned.
        EXPECT_NE(host, nullptr);
        if (host == nullptr)
            return std::vector<float>();
        setPlain(*host, plugin::VoiceMix, 0.5);
        return renderVst3(*host, voice, script, 1000, bus);
    };
    const std::vector<float> noBus = play(silence, Bus::Missing);
    ASSERT_GT(Peak(noBus), 0.05f);
    EXPECT_EQ(MaxAbsDifference(play(silence, Bus::NullChannel), noBus), 0.0f);
    // A connected but silent voice is a reference of its own: nothing here asks it to match noBus,
    // as a silent microphone need not sound like none.
    const std::vector<float> silent = play(silence, Bus::Connected);
    ASSERT_GT(Peak(silent), 0.05f);
    EXPECT_EQ(MaxAbsDifference(play(hostile, Bus::Connected), silent), 0.0f);
}

TEST(Vst3Module, SavedStateBringsTheSameSoundBack) {
    const std::vector<float> voice = plugin::test::SpeechLike(20000, 44100);
    std::vector<CoreEvent> script = Playing();
    script.resize(8);
    auto first = load(44100, 1000);
    ASSERT_NE(first, nullptr);
    const std::string defaults = first->GetState();
    setPlain(*first, plugin::Volume, 0.5);
    setPlain(*first, plugin::Bands, 32);
    setToggles(*first, 0b100100);
    setPlain(*first, plugin::Clarity, 1);
    setPlain(*first, plugin::Unvoiced, 0.25);
    // A fractional value, so that rounding on the way through the saved state would show.
    setPlain(*first, plugin::FollowRelease, 55.5);
    const std::vector<float> played = renderVst3(*first, voice, script, 1000);
    // Saved after the take, because SetParam only queues: the component learns of the new values
    // in the first Run.
    const std::string saved = first->GetState();
    EXPECT_NE(saved, defaults);

    auto second = load(44100, 1000);
    ASSERT_NE(second, nullptr);
    // Guards the test itself: if a host at its defaults sounded the same, the match after SetState
    // would prove nothing.
    const std::vector<float> unchanged = renderVst3(*second, voice, script, 1000);
    ASSERT_GT(MaxAbsDifference(unchanged, played), 1e-3f) << "the changes changed nothing";
    // The instance above has already played, so the state is restored into a new one that starts
    // from rest.
    second = load(44100, 1000);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->SetState(saved));
    EXPECT_EQ(MaxAbsDifference(renderVst3(*second, voice, script, 1000), played), 0.0f);
    // Saving again has to give the very same text, so nothing drifts over repeated saves.
    EXPECT_EQ(second->GetState(), saved);
    // The controller shows what the state holds.
    EXPECT_EQ(second->Controller()->getParamNormalized(plugin::Bands), 1.0);
    // Bit 0 of 0b100100 is clear, so the first toggle is off.
    EXPECT_EQ(second->Controller()->getParamNormalized(plugin::FirstToggle), 0.0);
    // 55.5 is normalized and turned back, which may cost the last bits; the two checks above are
    // at the ends of a range and can be exact.
    EXPECT_DOUBLE_EQ(
        second->Controller()->normalizedParamToPlain(
            plugin::FollowRelease, second->Controller()->getParamNormalized(plugin::FollowRelease)),
        55.5);
}

// A host's program list is the factory bank; picking a program plays that patch, and a control
// changed in the same block keeps its change whichever the host queued first.
TEST(Vst3Module, AFactoryProgramPlaysItsPatch) {
    const auto bank = patch::Factory();
    const patch::FactoryPatch* robot = patch::FindFactory("robot");
    ASSERT_NE(robot, nullptr);
    // The program's number is its place in the bank. The subtraction relies on bank viewing the
    // same array that FindFactory points into.
    const auto index = double(robot - bank.data());
    const vst3::ParamRow& program = *vst3::FindParam(vst3::ProgramParam);
    const std::vector<float> voice = plugin::test::SpeechLike(20000, 44100);
    std::vector<CoreEvent> script = Playing();
    script.resize(8);

    auto host = load(44100, 1000);
    ASSERT_NE(host, nullptr);
    IUnitInfo* units = nullptr;
    ASSERT_EQ(host->Controller()->queryInterface(IUnitInfo::iid, reinterpret_cast<void**>(&units)),
              kResultOk);
    ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    ASSERT_EQ(list.programCount, int32(bank.size()));
    for (std::size_t i = 0; i < bank.size(); ++i) {
        String128 name{};
        ASSERT_EQ(units->getProgramName(list.id, int32(i), name), kResultOk);
        std::string ascii;
        // Names arrive as UTF-16 units; cutting each to a char keeps them intact as long as they
        // are ASCII.
        for (std::size_t k = 0; name[k] != 0; ++k)
            ascii.push_back(char(name[k]));
        EXPECT_EQ(ascii, bank[i].patch.name);
    }
    units->release();

    // Queued ahead of the program, at the same frame 0. If the program were simply applied after
    // it, the patch's own volume would win.
    setPlain(*host, plugin::Volume, 0.5);
    host->SetParam(vst3::ProgramParam, vst3::ToNormalized(program, index));
    const std::vector<float> picked = renderVst3(*host, voice, script, 1000);
    // SetParam has already told the controller once; the direct call is there for its result.
    // Picking a program must also move the controller's other parameters, as the check of Bands
    // shows.
    EXPECT_EQ(host->Controller()->setParamNormalized(vst3::ProgramParam,
                                                     vst3::ToNormalized(program, index)),
              kResultOk);
    EXPECT_EQ(host->Controller()->getParamNormalized(plugin::Bands),
              vst3::ToNormalized(*vst3::FindParam(plugin::Bands), robot->patch.Get(params::Bands)));

    // The same sound described without a program: the patch's controls with the one change laid
    // over them, loaded as a state into a second host.
    plugin::ControlValues expected = plugin::ControlsOf(robot->patch);
    expected[plugin::Volume] = 0.5f;
    auto fromState = load(44100, 1000);
    ASSERT_NE(fromState, nullptr);
    ASSERT_TRUE(fromState->SetState(vst3::WriteState(expected)));
    const std::vector<float> loaded = renderVst3(*fromState, voice, script, 1000);
    ASSERT_GT(Peak(loaded), 0.01f);
    EXPECT_EQ(MaxAbsDifference(picked, loaded), 0.0f);
    // Equal sound could hide a control that this take does not exercise; equal states compare what
    // both components would save.
    EXPECT_EQ(host->GetState(), fromState->GetState());
}

} // namespace
