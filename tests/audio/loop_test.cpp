// The sound thread's loop over a scripted engine and sound system on a clock of its own:
// what it plays when, how it fades, backs off, reports, follows the default device and
// restarts.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/loop.hpp"
#include "log/panic.hpp"

namespace {

using namespace std::chrono_literals;
using audio::Duration;
using audio::Instant;

// Most tests here run audio::play against World, which is the loop's host, its sound system and
// its clock in one object. Time moves just in World's sleep and in a normal write, so minutes of
// back-off need no real waiting. Scripted actions change the settings when the loop next questions
// the host, and streams report into World's tracks, which the assertions read after play returns.
// A run ends through stopping(): by a scripted stop, the time limit, the attempt cap or the until
// condition. The last tests call choose, waited_out and follow_default directly.
settings::Sound sound_on() {
    settings::Sound sound;
    sound.enabled = true;
    return sound;
}

// One fake stream's life, kept after the stream is gone.
struct Track {
    Instant opened;
    // The default device at the moment of opening, or empty text when there was none.
    std::string device;
    // Empty while the stream lives; the destructor of FakeOutput fills it in, also when an
    // exception unwinds the loop.
    std::optional<Instant> dropped;
    std::vector<std::pair<Instant, float>> levels;  // the level after each write
    bool stopping = false;                          // fading at the last write
};

// A report as the loop handed it over, with the failure count of that moment, so a test can tell
// which failure set it off.
struct Logged {
    core::Error error;
    std::optional<nlohmann::json> fields;
    std::size_t failures;  // failures the world had dealt out by then
};

// Declared ahead because FakeOutput refers to World while World::open creates FakeOutputs; the
// member bodies that need the full type follow after World.
class World;

// A stream that knows its track by index, since the vector may move its elements when a later
// stream is added. World must outlive it, because the destructor still writes to the track.
class FakeOutput final : public audio::Output {
  public:
    FakeOutput(World& world, std::size_t index);
    ~FakeOutput() override;
    // At this rate the 80 frames of a normal write last 10 ms, which is what World adds to its
    // clock.
    std::uint32_t rate() const override { return 8000; }
    core::Result<bool> write(audio::Voices& voices) override;
    nlohmann::json describe() const override { return {{"stream", index_}}; }
    Instant started_at() const override;
    Instant last_check() const override { return last_check_; }
    bool check_device(Instant now) override;

  private:
    World& world_;
    std::size_t index_;
    Instant last_check_;
    // The other device seen by the last check. It belongs to the stream, so a new stream starts
    // with nothing pending.
    std::optional<std::string> pending_;
};

class World final : public audio::Host, public audio::Audio {
  public:
    // Has to stay above clock, which is initialised from it.
    const Instant start = Instant{} + 1h;
    Instant clock = start;
    settings::Sound sound_now = sound_on();
    bool blocking_now = true;
    bool stop_now = false;
    std::optional<std::string> default_device = "A";
    // Asked on each stopping() call, so a run ends at the first such call after the condition
    // comes true.
    std::function<bool(const World&)> until = [](const World&) { return false; };
    // Fake time; it also ends a run whose until condition is not met.
    Duration limit = 10min;
    // Scripted failures: the error of an opening attempt (counted from 1), and the outcome
    // of a write, in place of a normal 10 ms write, given the stream and how long it has played.
    std::function<std::optional<core::Error>(std::size_t)> open_failure = [](std::size_t) { return std::nullopt; };
    std::function<std::optional<core::Result<bool>>(const Track&, Duration)> write_failure =
        [](const Track&, Duration) { return std::nullopt; };

    std::vector<Instant> attempts;
    std::vector<Track> tracks;
    std::vector<Duration> sleeps;
    std::vector<Logged> errors;
    std::vector<std::string> events;
    std::vector<std::string> panics;
    std::size_t failures = 0;
    int reads = 0, enters = 0, leaves = 0;

    // Add actions in rising order of offset: run_script looks at just the next entry, so a smaller
    // offset added later would wait behind a larger one. An action due at 1 s runs in the first
    // host query at or after 1 s, not in the middle of a sleep or write.
    void at(Duration offset, std::function<void(World&)> action) { script_.push_back({offset, std::move(action)}); }
    Duration since_start(Instant t) const { return t - start; }

    Instant now() override {
        run_script();
        return clock;
    }
    // The whole duration passes in one step, so a long sleep would jump over scripted changes;
    // expect_short_sleeps checks for that.
    void sleep(Duration duration) override {
        sleeps.push_back(duration);
        clock += duration;
    }
    settings::Sound sound() override {
        run_script();
        ++reads;
        return sound_now;
    }
    bool blocking() override {
        run_script();
        return blocking_now;
    }
    // The script runs first, so a stop scheduled for this very instant already counts in the same
    // call.
    bool stopping() override {
        run_script();
        // A loop that reopens streams without end would otherwise never let time pass.
        return stop_now || clock - start >= limit || attempts.size() > 500 || until(*this);
    }
    void error(const core::Error& error, std::optional<nlohmann::json> fields) override {
        errors.push_back({error, std::move(fields), failures});
    }
    void event(std::string_view key) override { events.emplace_back(key); }
    void panic(std::exception_ptr failure) override { panics.push_back(logs::failure_message(failure).value_or("")); }
    void enter() override { ++enters; }
    void leave() override { ++leaves; }

    // The loop must pass the current time, not one read before a sleep. The attempt is recorded
    // before open_failure is asked, which is why its count starts at 1. On success the track has
    // to exist before the FakeOutput, whose constructor reads the opening time from it.
    core::Result<std::unique_ptr<audio::Output>> open(Instant now) override {
        EXPECT_EQ(now, clock);
        attempts.push_back(clock);
        if (auto error = open_failure(attempts.size())) {
            ++failures;
            return core::fail(std::move(*error));
        }
        tracks.push_back({clock, default_device.value_or(""), std::nullopt, {}, false});
        return std::make_unique<FakeOutput>(*this, tracks.size() - 1);
    }

    // A scripted outcome replaces the whole write: the clock stands still, the voices do not
    // advance and no level is recorded. Without one, the voices are drawn for 80 frames and the
    // level they reached is noted.
    core::Result<bool> write(std::size_t index, audio::Voices& voices) {
        Track& track = tracks[index];
        if (auto outcome = write_failure(track, clock - track.opened)) {
            // An error and a plain false, meaning no request for sound came, both count as
            // failures; a scripted true would not.
            if (!*outcome || !**outcome) ++failures;
            return *outcome;
        }
        clock += 10ms;  // the audio engine's period
        for (int frame = 0; frame < 80; ++frame) voices.next();
        track.levels.emplace_back(clock, voices.level());
        track.stopping = voices.stopping();
        return true;
    }

  private:
    // The index moves on before the action is called, so an action that itself questions the host
    // does not start again.
    void run_script() {
        while (next_ < script_.size() && clock - start >= script_[next_].first) script_[next_++].second(*this);
    }
    std::vector<std::pair<Duration, std::function<void(World&)>>> script_;
    std::size_t next_ = 0;
};

// The opening time stands in for the first device check.
FakeOutput::FakeOutput(World& world, std::size_t index)
    : world_(world), index_(index), last_check_(world.tracks[index].opened) {}
FakeOutput::~FakeOutput() { world_.tracks[index_].dropped = world_.clock; }
core::Result<bool> FakeOutput::write(audio::Voices& voices) { return world_.write(index_, voices); }
Instant FakeOutput::started_at() const { return world_.tracks[index_].opened; }
// The decision is left to the program's own follow_default, with the fake supplying the devices; a
// true result asks the loop to move to the new default.
bool FakeOutput::check_device(Instant now) {
    last_check_ = now;
    return audio::follow_default(world_.tracks[index_].device, pending_, world_.default_device);
}

// Sleeps of at most 100 ms keep the loop quick to notice a stop or a changed setting, so longer
// waits must be made of several.
void expect_short_sleeps(const World& world) {
    for (const Duration d : world.sleeps) ASSERT_LE(d, 100ms);
}

struct SilentCase {
    std::string name;
    std::function<void(World&)> setup;
};

class LoopSilent : public testing::TestWithParam<SilentCase> {};

// With no stream open, sleeping is the one thing that moves the clock, so a total near the 2 s
// limit shows that the loop waited instead of spinning. It still enters and leaves once although
// nothing was opened.
TEST_P(LoopSilent, OpensNothingAndIdlesInShortSleeps) {
    World world;
    world.limit = 2s;
    GetParam().setup(world);
    audio::play(world, world);
    EXPECT_TRUE(world.attempts.empty());
    expect_short_sleeps(world);
    EXPECT_GE(std::accumulate(world.sleeps.begin(), world.sleeps.end(), Duration{}), 1900ms);
    EXPECT_EQ(world.enters, 1);
    EXPECT_EQ(world.leaves, 1);
}

// The not-a-number volume needs its own case because it compares false with zero in both
// directions, so a plain test for "zero or less" would let it through.
INSTANTIATE_TEST_SUITE_P(
    Settings, LoopSilent,
    testing::Values(SilentCase{"disabled", [](World& w) { w.sound_now.enabled = false; }},
                    SilentCase{"pulse_and_tones_off",
                               [](World& w) {
                                   w.sound_now.pulse = false;
                                   w.sound_now.moon = false;
                               }},
                    SilentCase{"volume_zero", [](World& w) { w.sound_now.volume = 0.0f; }},
                    SilentCase{"volume_negative", [](World& w) { w.sound_now.volume = -0.5f; }},
                    SilentCase{"volume_not_a_number", [](World& w) { w.sound_now.volume = std::nanf(""); }},
                    SilentCase{"censoring_off", [](World& w) { w.blocking_now = false; }}),
    [](const auto& info) { return info.param.name; });

// The switch comes at 1 s, and the time from there to the drop covers both noticing it and the
// fade. The last level must be exactly zero, since closing earlier would cut the sound off
// audibly. One attempt in 3 s shows that nothing reopens while censoring is off.
TEST(Loop, CensoringOffFadesTheStreamOutAndClosesIt) {
    World world;
    world.limit = 3s;
    world.at(1s, [](World& w) { w.blocking_now = false; });
    audio::play(world, world);
    ASSERT_EQ(world.attempts.size(), 1u);
    const Track& track = world.tracks[0];
    ASSERT_TRUE(track.dropped);
    const Duration fading = world.since_start(*track.dropped) - 1s;
    EXPECT_GE(fading, 240ms);
    EXPECT_LE(fading, 600ms);
    EXPECT_TRUE(track.stopping);
    EXPECT_EQ(track.levels.back().second, 0.0f);  // the fade ran to its end
}

// Censoring is off for 100 ms, less than the 240 ms a full fade needs at the least. The stream
// must therefore survive, and its level must turn round above zero and climb again rather than
// restart from silence.
TEST(Loop, CensoringBackOnDuringTheFadeResumesTheSameStream) {
    World world;
    world.limit = 2s;
    world.at(1s, [](World& w) { w.blocking_now = false; });
    world.at(1100ms, [](World& w) { w.blocking_now = true; });
    audio::play(world, world);
    ASSERT_EQ(world.attempts.size(), 1u);
    const Track& track = world.tracks[0];
    float lowest = 1.0f;
    for (const auto& [when, level] : track.levels) {
        if (world.since_start(when) > 1s) lowest = std::min(lowest, level);
    }
    EXPECT_GT(lowest, 0.05f);  // it climbed back from where the fade had taken it
    EXPECT_GT(track.levels.back().second, lowest + 0.03f);
    EXPECT_FALSE(track.stopping);
}

struct OpenCase {
    std::string name;
    // Called afresh for each attempt, because open moves the error out, and again for the expected
    // text.
    std::function<core::Error()> error;
    // False for the failures that waited_out recognises; they are retried at the same pace but not
    // reported.
    bool logged;
};

class LoopOpenFailure : public testing::TestWithParam<OpenCase> {};

// With 5 s between attempts the 24th failure falls about 115 s after the first, so a fault that
// clears up sooner stays out of the log. Running on to 30 attempts shows that the same streak is
// not reported twice. The extra 200 ms leaves room for the loop's short sleeps.
TEST_P(LoopOpenFailure, RetriesEveryFiveSecondsAndLogsOnlyAtTheTwentyFourth) {
    const OpenCase& c = GetParam();
    World world;
    world.open_failure = [&](std::size_t) { return c.error(); };
    world.until = [](const World& w) { return w.attempts.size() >= 30; };
    audio::play(world, world);
    for (std::size_t i = 1; i < world.attempts.size(); ++i) {
        EXPECT_GE(world.attempts[i] - world.attempts[i - 1], 5s);
        EXPECT_LE(world.attempts[i] - world.attempts[i - 1], 5200ms);
    }
    expect_short_sleeps(world);
    if (!c.logged) {
        EXPECT_TRUE(world.errors.empty());
        return;
    }
    ASSERT_EQ(world.errors.size(), 1u);
    EXPECT_EQ(world.errors[0].failures, 24u);
    EXPECT_EQ(world.errors[0].error.text(), c.error().text());
    // No stream was opened, so there is no format to report.
    EXPECT_FALSE(world.errors[0].fields);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, LoopOpenFailure,
    testing::Values(
        OpenCase{"unsupported_format", [] { return core::Error("unsupported playback format (tag 65534, 24 bits)"); },
                 true},
        OpenCase{"device_invalidated",
                 [] {
                     return core::Error::hresult("IAudioClient::Initialize", static_cast<std::int32_t>(0x88890004))
                         .context("could not start a playback stream");
                 },
                 true},
        OpenCase{"exclusive_use",
                 [] {
                     return core::Error::hresult("IAudioClient::Initialize", static_cast<std::int32_t>(0x8889000A))
                         .context("could not start a playback stream");
                 },
                 false},
        OpenCase{"no_endpoint",
                 [] {
                     return core::Error::hresult("IMMDeviceEnumerator::GetDefaultAudioEndpoint",
                                                 static_cast<std::int32_t>(0x80070490))
                         .context("no default playback device");
                 },
                 false}),
    [](const auto& info) { return info.param.name; });

// The write result to script and the error text the loop must report for it; a plain false carries
// no text, so the loop has to supply its own.
struct WriteCase {
    std::string name;
    std::function<core::Result<bool>()> outcome;
    std::string text;
};

class LoopWriteFailure : public testing::TestWithParam<WriteCase> {};

// Opening succeeds here and the first write fails, so a successful opening alone must not reset
// the failure count. Failed writes take no fake time, which is why a stream dropped straight away
// has equal opening and dropping instants.
TEST_P(LoopWriteFailure, DropsTheStreamReopensFiveSecondsLaterAndLogsWithTheFormat) {
    const WriteCase& c = GetParam();
    World world;
    world.write_failure = [&](const Track&, Duration) { return std::optional(c.outcome()); };
    world.until = [](const World& w) { return w.attempts.size() >= 30; };
    audio::play(world, world);
    for (std::size_t i = 1; i < world.attempts.size(); ++i) {
        EXPECT_GE(world.attempts[i] - world.attempts[i - 1], 5s);
        EXPECT_LE(world.attempts[i] - world.attempts[i - 1], 5200ms);
        EXPECT_EQ(world.tracks[i - 1].dropped, world.tracks[i - 1].opened);
    }
    ASSERT_EQ(world.errors.size(), 1u);
    EXPECT_EQ(world.errors[0].failures, 24u);
    EXPECT_EQ(world.errors[0].error.text(), c.text);
    // The field holds describe() of the stream that failed: the 24th, whose index counted from
    // zero is 23. It must be read before that stream is dropped.
    EXPECT_EQ(world.errors[0].fields, (nlohmann::json{{"format", {{"stream", 23}}}}));
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, LoopWriteFailure,
    testing::Values(WriteCase{"no_buffer_event", [] { return core::Result<bool>(false); },
                              "the sound card stopped asking for sound"},
                    WriteCase{"error",
                              [] { return core::Result<bool>(core::fail("could not read the buffer level")); },
                              "could not read the buffer level"}),
    [](const auto& info) { return info.param.name; });

// An error that waited_out does not recognise, so that streaks of it do get reported.
core::Error unsupported() { return core::Error("unsupported playback format (tag 1, 24 bits)"); }

// Attempts 1 to 23 fail, the 24th opens and plays for 31 s before its write fails. That failure is
// the 24th overall but the first of a new streak, so the report must wait for 23 more: 23 + 1 + 23
// = 47. Without the reset it would come at 24.
TEST(Loop, ThirtySecondsOfPlayStartANewStreak) {
    World world;
    world.open_failure = [](std::size_t n) { return n == 24 ? std::nullopt : std::optional(unsupported()); };
    world.write_failure = [](const Track&, Duration played) {
        return played >= 31s ? std::optional(core::Result<bool>(false)) : std::nullopt;
    };
    world.until = [](const World& w) { return !w.errors.empty() || w.attempts.size() > 80; };
    audio::play(world, world);
    ASSERT_EQ(world.errors.size(), 1u);
    EXPECT_EQ(world.errors[0].failures, 23u + 1u + 23u);
}

// Attempts 5 s apart put the 23rd failure at about 110 s and would put the 24th at about 115 s.
// The second with sound disabled lies between them, so the count starts over and the report comes
// after 24 further failures, at 47 in total.
TEST(Loop, AnIdlePassStartsANewStreak) {
    World world;
    world.open_failure = [](std::size_t) { return std::optional(unsupported()); };
    world.at(112s, [](World& w) { w.sound_now.enabled = false; });
    world.at(113s, [](World& w) { w.sound_now.enabled = true; });
    world.until = [](const World& w) { return !w.errors.empty() || w.attempts.size() > 80; };
    audio::play(world, world);
    ASSERT_EQ(world.errors.size(), 1u);
    EXPECT_EQ(world.errors[0].failures, 23u + 24u);
}

// Writes fail just while censoring is off, which is when the stream is on its way out anyway. The
// loop drops it without a report and without the 5 s pause: censoring returns at 1.2 s and the
// second stream has to open before 1.3 s.
TEST(Loop, AWriteErrorDuringTheFadeEndsItWithoutAWordOrAPause) {
    World world;
    world.limit = 2s;
    world.at(1s, [](World& w) { w.blocking_now = false; });
    world.at(1200ms, [](World& w) { w.blocking_now = true; });
    world.write_failure = [&](const Track&, Duration) {
        return world.blocking_now ? std::nullopt : std::optional(core::Result<bool>(core::fail("gone")));
    };
    audio::play(world, world);
    EXPECT_TRUE(world.errors.empty());
    ASSERT_EQ(world.attempts.size(), 2u);
    EXPECT_LT(world.since_start(*world.tracks[0].dropped), 1050ms);
    EXPECT_LT(world.since_start(world.attempts[1]), 1300ms);
}

// The drop has to come late enough for two checks to have seen device B and for the fade to
// finish, as the final level of zero shows. A deliberate move is no failure, so the next stream
// follows within 100 ms instead of 5 s.
TEST(Loop, ANewDefaultDeviceSeenTwiceTakesOverAfterAFadeWithoutAPause) {
    World world;
    world.limit = 8s;
    // Built from a count and a character: assigning the literal trips a false -Wrestrict
    // warning in GCC 12 at -O3.
    world.at(2s, [](World& w) { w.default_device = std::string(1, 'B'); });
    audio::play(world, world);
    ASSERT_EQ(world.attempts.size(), 2u);
    const Track& old = world.tracks[0];
    const Track& now = world.tracks[1];
    ASSERT_TRUE(old.dropped);
    EXPECT_GE(world.since_start(*old.dropped), 3s);
    EXPECT_LE(world.since_start(*old.dropped), 4700ms);
    EXPECT_EQ(old.levels.back().second, 0.0f);
    EXPECT_LE(now.opened - *old.dropped, 100ms);
    EXPECT_EQ(now.device, "B");
    // At 10 ms a write this is over 3 s of sound; the new stream opens by 4.8 s at the latest and
    // the run lasts 8 s.
    EXPECT_GT(now.levels.size(), 300u);  // and the new stream keeps playing
    EXPECT_GE(world.since_start(*now.dropped), 8s);
}

// The exception must unwind through the open stream, drop it and still reach leave, so enter and
// leave both count 2 after the second start. The panic and the restart event are each reported
// once.
TEST(Loop, AnUnexpectedFailureRestartsTheLoopFiveSecondsLater) {
    World world;
    world.limit = 10s;
    world.write_failure = [&](const Track& track, Duration played) -> std::optional<core::Result<bool>> {
        // Just the stream opened at the very start throws; the one after the restart plays on
        // until the limit.
        if (played >= 1s && track.opened == world.start) throw std::runtime_error("x");
        return std::nullopt;
    };
    audio::play(world, world);
    EXPECT_EQ(world.panics, std::vector<std::string>{"x"});
    EXPECT_EQ(world.events, std::vector<std::string>{"audio.restarting"});
    EXPECT_EQ(world.enters, 2);
    EXPECT_EQ(world.leaves, 2);
    ASSERT_EQ(world.attempts.size(), 2u);
    ASSERT_TRUE(world.tracks[0].dropped);
    EXPECT_GE(world.attempts[1] - *world.tracks[0].dropped, 5s);
    EXPECT_LE(world.attempts[1] - *world.tracks[0].dropped, 5300ms);
    EXPECT_LT(world.tracks[1].levels.front().second, 0.01f);  // a fresh synthesizer fades in again
    expect_short_sleeps(world);
}

// The failure at 1 s starts a 5 s wait that would last until about 6 s. The stop at 3 s has to end
// it within 100 ms, so the wait must keep asking stopping() between short sleeps.
TEST(Loop, StopDuringTheRestartWaitEndsWithoutReopening) {
    World world;
    world.write_failure = [](const Track&, Duration played) -> std::optional<core::Result<bool>> {
        if (played >= 1s) throw std::runtime_error("x");
        return std::nullopt;
    };
    world.at(3s, [](World& w) { w.stop_now = true; });
    audio::play(world, world);
    EXPECT_LT(world.since_start(world.clock), 3100ms);
    EXPECT_EQ(world.attempts.size(), 1u);
    EXPECT_EQ(world.enters, 1);
    EXPECT_EQ(world.leaves, 1);
}

// Stop is checked before enter, so there is nothing to undo and the settings are not read.
TEST(Loop, StopAlreadySetDoesNothing) {
    World world;
    world.stop_now = true;
    audio::play(world, world);
    EXPECT_EQ(world.enters, 0);
    EXPECT_EQ(world.reads, 0);
    EXPECT_TRUE(world.attempts.empty());
}

// Unlike a switch in the settings, a stop does not wait for a fade: the stream is dropped at
// exactly 1 s, while still audible. Writes come every 10 ms, yet 1 s of play at one settings read
// per 100 ms gives about 10 reads; the test allows one either way.
TEST(Loop, StopWhilePlayingDropsTheStreamAtOnceAndReadsSettingsAtMostEvery100Ms) {
    World world;
    world.at(1s, [](World& w) { w.stop_now = true; });
    audio::play(world, world);
    ASSERT_EQ(world.tracks.size(), 1u);
    EXPECT_EQ(world.since_start(*world.tracks[0].dropped), 1s);
    EXPECT_FALSE(world.tracks[0].stopping);
    EXPECT_GT(world.tracks[0].levels.back().second, 0.1f);
    EXPECT_EQ(world.leaves, 1);
    EXPECT_GE(world.reads, 9);
    EXPECT_LE(world.reads, 11);
}

struct ChooseCase {
    std::string name;
    std::function<void(settings::Sound&)> change;
    // Empty when the settings amount to silence.
    std::optional<audio::Tones> tones;
};

class Choose : public testing::TestWithParam<ChooseCase> {};

// The flags say that censoring is on, no switch of device is due and a stream is open, so the
// result depends on the settings alone.
TEST_P(Choose, ClampsTheSettingsIntoTones) {
    settings::Sound sound = sound_on();
    GetParam().change(sound);
    EXPECT_EQ(audio::choose(sound, true, false, true), GetParam().tones);
}

// Values outside a range move to its nearest end: a pulse of 100 becomes 90 and one of 10 becomes
// 40, while a beat of 0 becomes 0.1. A silenced pulse keeps its rate and just clears its flag, but
// silenced tones drop their values altogether. Volume is capped at 1, while one that is not a
// number means silence.
INSTANTIATE_TEST_SUITE_P(
    Settings, Choose,
    testing::Values(
        ChooseCase{"defaults", [](settings::Sound&) {}, audio::Tones{true, 70.0f, audio::Moon{210.42f, 3.0f}, 0.3f}},
        ChooseCase{"above_ranges",
                   [](settings::Sound& s) {
                       s.volume = 1.5f, s.pulse_bpm = 100.0f, s.moon_carrier = 900.0f, s.moon_beat = 20.0f;
                   },
                   audio::Tones{true, 90.0f, audio::Moon{600.0f, 16.0f}, 1.0f}},
        ChooseCase{"below_ranges",
                   [](settings::Sound& s) { s.pulse_bpm = 10.0f, s.moon_carrier = 50.0f, s.moon_beat = 0.0f; },
                   audio::Tones{true, 40.0f, audio::Moon{100.0f, 0.1f}, 0.3f}},
        ChooseCase{"tones_off", [](settings::Sound& s) { s.moon = false; },
                   audio::Tones{true, 70.0f, std::nullopt, 0.3f}},
        ChooseCase{"pulse_off", [](settings::Sound& s) { s.pulse = false; },
                   audio::Tones{false, 70.0f, audio::Moon{210.42f, 3.0f}, 0.3f}},
        ChooseCase{"both_off", [](settings::Sound& s) { s.pulse = false, s.moon = false; }, std::nullopt},
        ChooseCase{"disabled", [](settings::Sound& s) { s.enabled = false; }, std::nullopt},
        ChooseCase{"volume_not_a_number", [](settings::Sound& s) { s.volume = std::nanf(""); }, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Treating a due switch as silence sends the old stream through the ordinary fade. The last flag
// tells whether a stream is open; once it is false, the same settings give tones again and the new
// device can be opened.
TEST(Choose, CensoringOffOrASwitchOfTheOpenStreamIsSilence) {
    const settings::Sound sound = sound_on();
    EXPECT_FALSE(audio::choose(sound, false, false, false));
    EXPECT_FALSE(audio::choose(sound, true, true, true));
    EXPECT_TRUE(audio::choose(sound, true, true, false));  // with the stream gone the switch no longer counts
}

TEST(WaitedOut, KnowsExclusiveUseAndMissingEndpointAnywhereInTheChain) {
    // The added context puts a layer around the code, so waited_out has to look beneath the
    // outermost text.
    const auto hr = [](std::uint32_t code) {
        return core::Error::hresult("IAudioClient::Initialize", static_cast<std::int32_t>(code))
            .context("could not start a playback stream");
    };
    EXPECT_TRUE(audio::waited_out(hr(0x8889000A)));
    EXPECT_TRUE(audio::waited_out(hr(0x80070490)));
    EXPECT_TRUE(audio::waited_out(core::Error::windows("Call", 0x80070490)));
    EXPECT_FALSE(audio::waited_out(hr(0x88890004)));
    // These are the low 16 bits of 0x80070490 alone; the whole 32-bit value has to match.
    EXPECT_FALSE(audio::waited_out(core::Error::windows("Call", 0x490)));
    EXPECT_FALSE(audio::waited_out(core::Error("unsupported playback format (tag 1, 24 bits)")));
    // The code is data on the error; a message that merely quotes one is not that failure.
    EXPECT_FALSE(audio::waited_out(core::Error("the driver said (0x8889000A)")));
}

// One call of follow_default: the stream's own device, the pending one before the call, the
// current default, then the expected answer and the pending one afterwards.
struct CheckCase {
    std::string name;
    std::optional<std::string> device_id, pending, current;
    bool move;
    std::optional<std::string> pending_after;
};

class FollowDefault : public testing::TestWithParam<CheckCase> {};

// The function changes pending in place, so it gets a copy, and both the answer and what is left
// in the copy are checked.
TEST_P(FollowDefault, MovesOnlyWhenTwoChecksInARowSawTheSameOtherDevice) {
    const CheckCase& c = GetParam();
    std::optional<std::string> pending = c.pending;
    EXPECT_EQ(audio::follow_default(c.device_id, pending, c.current), c.move);
    EXPECT_EQ(pending, c.pending_after);
}

// With the stream on A and B pending, a default of B means move, while C replaces B and has to be
// seen again itself. Returning to A clears the pending device, so a brief change does not count
// towards a later one. When either id is unknown there is nothing to compare, so the stream stays
// and the pending device is cleared.
INSTANTIATE_TEST_SUITE_P(
    Checks, FollowDefault,
    testing::Values(CheckCase{"same_device", "A", "B", "A", false, std::nullopt},
                    CheckCase{"first_sight_of_another", "A", std::nullopt, "B", false, "B"},
                    CheckCase{"second_sight", "A", "B", "B", true, "B"},
                    CheckCase{"yet_another", "A", "B", "C", false, "C"},
                    CheckCase{"unreadable_default", "A", "B", std::nullopt, false, std::nullopt},
                    CheckCase{"own_id_unknown", std::nullopt, "B", "B", false, std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
