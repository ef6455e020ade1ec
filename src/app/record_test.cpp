// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/recorder.h"

#include "app/instrument.h"
#include "i18n/i18n.h"
#include "tollwick/i18n/locale_env.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <sndfile.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Checks recording from the live source up to the window: first the recorder on its own, then the
// instrument with its menu, title, status label and message boxes. Takes are read back with
// libsndfile and held against what the output pulled or against the recorder's own counts. Results
// that arrive while sound runs are polled with within3s, which keeps Qt's events going meanwhile.
// Tests that need a full or read-only disk mount a tmpfs, and do without it where mounting is
// refused.
const ma_backend NullBackend[] = {ma_backend_null};
// A backend that does not exist on this platform: no output, no microphone.
const ma_backend NoBackend[] = {ma_backend_wasapi};

// Gives an empty vector when the file does not open, so callers check the size before trusting a
// comparison.
std::vector<float> readWav(const std::string& path, SF_INFO* info) {
    *info = {};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, info);
    if (!f)
        return {};
    // One float per frame is enough only because takes are mono. The second resize trims the
    // vector to what was really read, so a short read shows as a smaller size.
    std::vector<float> samples(std::size_t(info->frames));
    samples.resize(std::size_t(sf_read_float(f, samples.data(), info->frames)));
    sf_close(f);
    return samples;
}

// Whether the WAV's RIFF and data chunk lengths are those of the file: a take closed properly.
bool lengthsAreWhole(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray b = f.readAll();
    // Reads a little-endian 32-bit number. Each char goes through quint8 first, since a signed
    // byte such as 0x80 would otherwise widen to 0xFFFFFF80 and spoil the OR. Bytes 24 08 00 00
    // give 0x0824, which is 2084.
    auto u32 = [&b](qsizetype at) {
        return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 |
               quint32(quint8(b[at + 2])) << 16 | quint32(quint8(b[at + 3])) << 24;
    };
    // Both lengths leave out their own 8 bytes of tag and length, and the data chunk must run to
    // the end of the file. With 1058 bytes and the data tag at offset 50, the lengths have to be
    // 1050 and 1000.
    const qsizetype data = b.indexOf("data");
    return b.startsWith("RIFF") && data > 0 && u32(4) == quint32(b.size() - 8) &&
           u32(data + 4) == quint32(b.size() - data - 8);
}

// The live source as the output pulls it, keeping a copy of every sample as the speaker gets it.
class Listening final : public audio::AudioProcessor {
public:
    explicit Listening(std::shared_ptr<sound::LiveSource> inner) : inner(std::move(inner)) {}
    // Called by the output while the test thread may be in Heard(), hence the lock. It is taken
    // after the inner source has run, so it covers only the copying.
    std::size_t ProcessBlock(std::span<double> out) override {
        const std::size_t n = inner->ProcessBlock(out);
        std::lock_guard lock(mu);
        // Only the n samples the source reports are kept. They pass through audio::OutputSample
        // because the buffer-size test later compares floats for exact equality.
        for (std::size_t i = 0; i < n; ++i)
            heard.push_back(audio::OutputSample(out[i]));
        return n;
    }
    // Returns a copy made under the lock, so the caller can search it while the output goes on
    // adding samples.
    std::vector<float> Heard() {
        std::lock_guard lock(mu);
        return heard;
    }

private:
    std::shared_ptr<sound::LiveSource> inner;
    std::mutex mu;
    std::vector<float> heard;
};

// Waits, handling events, until `done` or about three seconds have passed.
template <typename F> bool within3s(F done) {
    // At most 300 waits of 10 ms. QTest::qWait runs the event loop, so timers and queued calls
    // that the condition depends on can still fire.
    for (int i = 0; i < 300 && !done(); ++i)
        QTest::qWait(10);
    // Asked once more so that a change during the last wait counts. The condition is therefore
    // evaluated again after it has held, and must not have side effects.
    return done();
}

// A file system of its own, mounted for one test; not there when mounting is not allowed.
class Tmpfs {
public:
    explicit Tmpfs(const char* options) {
        const std::string cmd = "mount -t tmpfs -o " + std::string(options) + " brimvale-test '" +
                                dir.path().toStdString() + "' 2>/dev/null";
        // The folder is checked first, so no mount is tried on an invalid path. A refused mount is
        // not an error here: callers ask Mounted() and adapt.
        mounted = dir.isValid() && std::system(cmd.c_str()) == 0;
    }
    // The destructor's body runs before its members are destroyed, so the file system is unmounted
    // before QTemporaryDir removes the folder beneath it.
    ~Tmpfs() {
        if (mounted)
            std::system(("umount '" + dir.path().toStdString() + "'").c_str());
    }
    bool Mounted() const { return mounted; }
    std::string Path() const { return dir.path().toStdString(); }

private:
    QTemporaryDir dir;
    bool mounted = false;
};

TEST(Recorder, TheFileHoldsExactlyWhatTheOutputPlayedAtEachBufferSize) {
    for (std::uint32_t frames : {0u, 128u}) {
        QTemporaryDir folder;
        auto core = std::make_shared<engine::VocoderCore>();
        core->Prepare(44100, 2048);
        auto live = std::make_shared<sound::LiveSource>(core, 2048);
        auto listening = std::make_shared<Listening>(live);
        auto out = audio::NewOutputStream(listening, NullBackend, frames);
        ASSERT_TRUE(out.has_value());
        ASSERT_TRUE((*out)->Play().has_value());
        core->Send(engine::VocoderCore::Producer::Panel, engine::CoreEvent::NoteOn(57, 100));
        core->Send(engine::VocoderCore::Producer::Panel, engine::CoreEvent::NoteOn(61, 70));
        // Sound plays before the take starts, so the file's first sample lies somewhere inside the
        // heard samples and not at their beginning.
        std::this_thread::sleep_for(100ms);
        auto take = app::Recorder::Start(live, folder.path().toStdString(),
                                         std::chrono::system_clock::now());
        ASSERT_TRUE(take.has_value()) << take.error();
        std::this_thread::sleep_for(300ms);
        (*take)->Stop();
        // Copied after Stop, so it reaches at least as far as the end of the take.
        const std::vector<float> heard = listening->Heard();
        (*out)->Close();

        SF_INFO info;
        const std::vector<float> file = readWav((*take)->Path(), &info);
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        // 4410 samples are a tenth of a second at 44100 Hz, well under the 300 ms the take ran.
        // The bound matters for the search below, which would match an empty file at once.
        ASSERT_GT(file.size(), 4410u) << "buffer " << frames;
        EXPECT_EQ(std::int64_t(file.size()), (*take)->Written());
        EXPECT_EQ((*take)->Dropped(), 0);
        // The take is one unbroken stretch of what was heard.
        const auto at = std::search(heard.begin(), heard.end(), file.begin(), file.end());
        EXPECT_NE(at, heard.end()) << "buffer " << frames;
    }
}

// No output stream runs here: the test pulls the blocks itself, so the number of samples offered
// to the recorder is known exactly.
TEST(Recorder, AWriterTooSlowForItsRingCountsEverySampleItLost) {
    QTemporaryDir folder;
    auto core = std::make_shared<engine::VocoderCore>();
    core->Prepare(44100, 2048);
    auto live = std::make_shared<sound::LiveSource>(core, 2048);
    auto take = app::Recorder::Start(live, folder.path().toStdString(),
                                     std::chrono::system_clock::now(), 64);
    ASSERT_TRUE(take.has_value());
    // Each block of 2048 is 32 times the ring of 64, and the ten follow each other without a
    // pause, so the writer cannot keep up.
    std::vector<double> block(2048);
    for (int i = 0; i < 10; ++i)
        live->ProcessBlock(block);
    (*take)->Stop();
    EXPECT_GT((*take)->Dropped(), 0);
    // Every sample is either written or counted as dropped, and together they make 20480. How they
    // divide depends on thread timing, so only the sum is fixed.
    EXPECT_EQ((*take)->Written() + (*take)->Dropped(), 10 * 2048);
}

TEST(Recorder, NameIsTheDateAndTimeAndASecondTakeInTheSameSecondKeepsTheFirst) {
    QTemporaryDir folder;
    auto core = std::make_shared<engine::VocoderCore>();
    core->Prepare(44100, 2048);
    auto live = std::make_shared<sound::LiveSource>(core, 2048);
    // std::tm counts years from 1900 and months from 0, so tm_mon 2 is March. The -1 in tm_isdst
    // lets mktime work out daylight time, which keeps the hour at 09 in any local zone.
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 7;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 3;
    local.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
    auto first = app::Recorder::Start(live, folder.path().toStdString(), when);
    ASSERT_TRUE(first.has_value());
    (*first)->Stop();
    auto second = app::Recorder::Start(live, folder.path().toStdString(), when);
    ASSERT_TRUE(second.has_value());
    (*second)->Stop();
    // entryList sorts by name, and the space before "(2)" comes before the dot of ".wav", so the
    // second take is listed first.
    EXPECT_EQ(
        QDir(folder.path()).entryList(QDir::Files),
        (QStringList{"Brimvale 2026-03-07 09-05-03 (2).wav", "Brimvale 2026-03-07 09-05-03.wav"}));
}

// A window with the instrument on the null backend, its takes going to `folder`.
struct Playing {
    // A ring far smaller than the default makes the recorder lose samples on purpose. The title is
    // set before the instrument exists, as the tests expect it to come back to exactly this text.
    explicit Playing(const std::string& folder, std::size_t ring = app::Recorder::RingSamples) {
        window.setWindowTitle("Brimvale");
        inst = std::make_unique<app::Instrument>(&window, NullBackend);
        inst->SetRecordingFolder(folder, ring);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Asks for at least three further blocks, so one already under way when the count was read
    // does not pass for continued playing.
    bool StillPlays() const {
        const auto blocks = inst->Output()->BlocksProduced();
        return within3s([&] { return inst->Output()->BlocksProduced() > blocks + 2; });
    }
    QMessageBox* Message() const { return window.findChild<QMessageBox*>(); }

    // Declared before the instrument, so it is destroyed after it: the instrument holds a pointer
    // to this window.
    QWidget window;
    std::unique_ptr<app::Instrument> inst;
};

TEST(Recorder, InstrumentShowsTheTakeInItsTitleAndMenuAndQuittingFinishesTheFile) {
    QTemporaryDir folder;
    std::string path;
    std::int64_t written = 0;
    {
        Playing p(folder.path().toStdString());
        p.inst->RecordAction()->trigger();
        ASSERT_NE(p.inst->Recording(), nullptr);
        EXPECT_TRUE(p.inst->RecordAction()->isChecked());
        EXPECT_EQ(p.window.windowTitle(), "Brimvale \u2014 Recording");
        path = p.inst->Recording()->Path();
        EXPECT_EQ(QFileInfo(QString::fromStdString(path)).dir().path(), folder.path());
        // Waits for more than a tenth of a second of sound, so the file checked at the end has
        // real content.
        ASSERT_TRUE(within3s([&] { return p.inst->Recording()->Written() > 4410; }));
        // The take goes on after this reading until Shutdown, so the finished file may hold more
        // samples but never fewer.
        written = p.inst->Recording()->Written();
        // The take is still running here on purpose: shutting down has to finish it without a
        // separate stop.
        p.inst->Shutdown(); // as the window closes
        EXPECT_EQ(p.inst->Recording(), nullptr);
        EXPECT_FALSE(p.inst->RecordAction()->isChecked());
        EXPECT_EQ(p.window.windowTitle(), "Brimvale");
    }
    SF_INFO info;
    const std::vector<float> file = readWav(path, &info);
    EXPECT_GE(std::int64_t(file.size()), written);
    EXPECT_TRUE(lengthsAreWhole(path));
}

// The panel says a take is running and for how long, and where it went once it stopped.
TEST(Recorder, TheMenuBarShowsTheRunningTimeThenWhereTheTakeWent) {
    QTemporaryDir folder;
    Playing p(folder.path().toStdString());
    auto* status = p.window.findChild<QLabel*>("recordStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), "");
    p.inst->RecordAction()->trigger();
    ASSERT_NE(p.inst->Recording(), nullptr);
    const QString path = QString::fromStdString(p.inst->Recording()->Path());
    EXPECT_TRUE(status->text().contains("Recording 0:00")) << status->text().toStdString();
    EXPECT_EQ(status->toolTip(), path);
    // A second of recording has to pass before the label can change, which fits within the three
    // seconds allowed.
    ASSERT_TRUE(within3s([&] { return status->text().contains("Recording 0:01"); }))
        << status->text().toStdString();
    EXPECT_TRUE(status->isVisible());
    p.inst->RecordAction()->trigger();
    EXPECT_EQ(p.inst->Recording(), nullptr);
    EXPECT_TRUE(status->text().startsWith("Saved to ")) << status->text().toStdString();
    // The label's text is matched against the HTML-escaped file name, while the tool tip below
    // holds the plain path.
    EXPECT_TRUE(status->text().contains(QFileInfo(path).fileName().toHtmlEscaped()))
        << status->text().toStdString();
    EXPECT_EQ(status->toolTip(), path);
    p.inst->Shutdown();
}

TEST(Recording, TheMusicFolderOfTheEnvironmentWins) {
    const QByteArray old = qgetenv("XDG_MUSIC_DIR");
    const struct {
        const char* value;
        // An absolute path wins and loses its trailing slash; a relative or empty one is passed
        // over for the fallback.
        bool wins;
    } cases[] = {{"/tmp/brimvale-music/takes/", true}, {"relative/takes", false}, {"", false}};
    qunsetenv("XDG_MUSIC_DIR");
    // Taken with the variable unset, so the expected fallback is whatever this machine gives and
    // not a fixed path.
    const std::string fallback = app::RecordingFolder();
    for (const auto& c : cases) {
        qputenv("XDG_MUSIC_DIR", c.value);
        EXPECT_EQ(app::RecordingFolder(), c.wins ? "/tmp/brimvale-music/takes" : fallback)
            << c.value;
    }
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing, so the environment is put back exactly as it was.
    old.isNull() ? qunsetenv("XDG_MUSIC_DIR") : qputenv("XDG_MUSIC_DIR", old);
}

TEST(Recorder, AnUnwritableFolderSaysWhyAndTheSoundGoesOn) {
    QTemporaryDir dir;
    // A plain file stands where the parent folder should be, so creating "plain/takes" fails even
    // for root, whom permission bits would not stop.
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    Tmpfs readOnly("ro,size=64k");
    std::vector<std::string> places = {dir.filePath("plain/takes").toStdString()};
    if (readOnly.Mounted())
        places.push_back(readOnly.Path());
    else
        std::cerr << "mount is not allowed here: the read-only file system is not tried\n";
    for (const std::string& place : places) {
        Playing p(place);
        // Captured only around the trigger, so the reason must already be on stderr when the call
        // returns.
        testing::internal::CaptureStderr();
        p.inst->RecordAction()->trigger();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(p.inst->Recording(), nullptr) << place;
        EXPECT_FALSE(p.inst->RecordAction()->isChecked());
        EXPECT_EQ(p.window.windowTitle(), "Brimvale");
        EXPECT_NE(err.find(place), std::string::npos) << err;
        ASSERT_NE(p.Message(), nullptr) << place;
        EXPECT_NE(p.Message()->text().toStdString().find(place), std::string::npos);
        EXPECT_EQ(p.Message()->windowTitle(), "Cannot record") << "no take was ever running";
        EXPECT_TRUE(p.StillPlays());
    }
}

TEST(Recorder, AFullDiskStopsTheTakeWithAMessageAndLeavesAWavThatOpens) {
    Tmpfs small("size=64k");
    if (!small.Mounted())
        GTEST_SKIP() << "mount is not allowed here: no small file system to fill";
    Playing p(small.Path());
    p.inst->RecordAction()->trigger();
    ASSERT_NE(p.inst->Recording(), nullptr);
    const std::string path = p.inst->Recording()->Path();
    testing::internal::CaptureStderr();
    // The result is kept and asserted only after the capture has ended, so a failure does not
    // leave stderr captured for the rest of the run.
    const bool stopped = within3s([&] { return p.inst->Recording() == nullptr; });
    const std::string err = testing::internal::GetCapturedStderr();
    // 64 KiB are 65536 bytes or 16384 floats, about 0.37 s at 44100 Hz, so the disk fills long
    // before the three seconds are over.
    ASSERT_TRUE(stopped) << "64 KiB hold under half a second";
    EXPECT_FALSE(p.inst->RecordAction()->isChecked());
    EXPECT_EQ(p.window.windowTitle(), "Brimvale");
    EXPECT_NE(err.find("cannot write"), std::string::npos) << err;
    ASSERT_NE(p.Message(), nullptr);
    EXPECT_EQ(p.Message()->windowTitle(), "Recording stopped");
    EXPECT_TRUE(p.StillPlays());
    SF_INFO info;
    const std::vector<float> file = readWav(path, &info);
    EXPECT_GT(file.size(), 1000u) << "the part written before the disk filled";
    EXPECT_EQ(std::int64_t(file.size()), info.frames);
    // The header has to be right even though the last write failed, or other programs would
    // misjudge the length of the take.
    EXPECT_TRUE(lengthsAreWhole(path));
}

TEST(Recorder, LostSamplesShowInTheTitleAndOnStderr) {
    QTemporaryDir folder;
    // A ring of 64 samples overflows while the output plays normally, so losses appear without
    // slowing the writer.
    Playing p(folder.path().toStdString(), 64);
    testing::internal::CaptureStderr();
    p.inst->RecordAction()->trigger();
    const bool shown = within3s([&] {
        return p.window.windowTitle().startsWith("Brimvale \u2014 Recording \u2014 Samples lost: ");
    });
    // Stopped before the capture ends, so anything reported at the stop is caught as well.
    p.inst->SetRecording(false);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(shown) << p.window.windowTitle().toStdString();
    EXPECT_NE(err.find("has lost"), std::string::npos) << err;
}

// Looks one level deep and compares whole texts, so a missing ellipsis or an added mnemonic
// ampersand makes it return null.
QAction* findAction(QMenuBar* bar, const QString& menu, const QString& item) {
    for (QAction* top : bar->actions())
        if (top->text() == menu && top->menu())
            for (QAction* a : top->menu()->actions())
                if (a->text() == item)
                    return a;
    return nullptr;
}

// Loads the French catalogue for one test, and the user's own again at its end.
struct InFrench {
    // Members are initialised before the constructor's body, so the French locale is already in
    // place when the catalogue loads, although env is declared further down.
    InFrench() { i18n::Init(); }
    ~InFrench() {
        // The locale has to be restored before the second Init, which would otherwise load French
        // again. This is why env is a pointer that can be dropped early.
        env.reset();
        i18n::Init();
    }
    std::unique_ptr<tollwick::i18n::LocaleEnv> env =
        std::make_unique<tollwick::i18n::LocaleEnv>(nullptr, nullptr, nullptr, "fr_FR.UTF-8");
};

TEST(Menu, InFrenchWithItsShortcutsAndTheAboutBox) {
    // Declared first, so the menus are built in French and the locale is put back only after the
    // instrument and window are gone.
    const InFrench french;
    QWidget window;
    app::Instrument inst(&window, NoBackend);
    QMenuBar* bar = inst.MenuBar();
    ASSERT_NE(bar, nullptr);
    QStringList menus;
    for (QAction* a : bar->actions())
        menus << a->text();
    EXPECT_EQ(menus, (QStringList{"Fichier", "R\u00E9glages", "Aide"}));
    EXPECT_NE(findAction(bar, "R\u00E9glages", "Audio et MIDI\u2026"), nullptr);
    QAction* record = findAction(bar, "Fichier", "Enregistrer");
    QAction* quit = findAction(bar, "Fichier", "Quitter");
    QAction* about = findAction(bar, "Aide", "\u00C0 propos de Brimvale");
    ASSERT_TRUE(record && quit && about);
    // The menu entry and RecordAction() are one object, so its check mark and shortcut cannot
    // differ between the two.
    EXPECT_EQ(record, inst.RecordAction());
    EXPECT_TRUE(record->isCheckable());
    EXPECT_EQ(record->shortcut(), QKeySequence("Ctrl+R"));
    EXPECT_EQ(quit->shortcut(), QKeySequence("Ctrl+Q"));
    about->trigger();
    auto* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "\u00C0 propos de Brimvale");
    EXPECT_TRUE(box->text().contains("1.0.0"));
    // French puts a no-break space before the colon, so an ordinary space in the catalogue would
    // fail here.
    EXPECT_TRUE(box->informativeText().contains("Licence\u00A0: GPL-3.0-or-later"))
        << box->informativeText().toStdString();
    box->close();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    quit->trigger();
    EXPECT_FALSE(window.isVisible()) << "Quit closes the window, which ends the program";
    inst.Shutdown();
}

TEST(Menu, KeysStillPlayBesideTheMenuAndCtrlRRecordsRatherThanPlays) {
    QTemporaryDir folder;
    QWidget window;
    app::Instrument inst(&window, NoBackend);
    inst.SetRecordingFolder(folder.path().toStdString());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    // Qt delivers shortcuts through the active window, so Ctrl+R further down needs this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(inst.MenuBar()->focusPolicy(), Qt::NoFocus);
    std::vector<double> block(64);
    // With no output pulling sound, the test runs a block by hand so that the core takes in the
    // waiting key events before its voices are read.
    auto held = [&] {
        inst.Core()->Process(block, {}, inst.Core()->Mix());
        std::vector<int> notes;
        for (const auto& v : inst.Core()->ActiveVoices())
            if (!v.Releasing())
                notes.push_back(v.Note());
        return notes;
    };

    // A menu opened with the mouse and closed again leaves the keys to the piano.
    QMenu* file = inst.MenuBar()->actions().front()->menu();
    // Clicks the middle of the first menu's title, because the bar itself is the widget that
    // receives the mouse.
    QTest::mouseClick(inst.MenuBar(), Qt::LeftButton, {},
                      inst.MenuBar()->actionGeometry(inst.MenuBar()->actions().front()).center());
    ASSERT_TRUE(within3s([&] { return file->isVisible(); }));
    QTest::keyClick(file, Qt::Key_Escape);
    ASSERT_TRUE(within3s([&] { return !file->isVisible(); }));
    // Pressed without a release, so the note is still held when the voices are read; note 48 is
    // what this key plays.
    QTest::keyPress(&window, Qt::Key_A);
    EXPECT_EQ(held(), std::vector<int>{48});
    QTest::keyRelease(&window, Qt::Key_A);
    EXPECT_EQ(held(), std::vector<int>{});

    // The same shortcut starts the take and later stops it, and neither the R nor its modifier may
    // reach the piano keys.
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    EXPECT_NE(inst.Recording(), nullptr) << "Ctrl+R starts a take";
    EXPECT_EQ(held(), std::vector<int>{}) << "and plays no note";
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(inst.Recording(), nullptr);
    inst.Shutdown();
}

} // namespace
