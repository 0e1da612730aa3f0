// settings.json against the interleavings of everything that writes the live settings while a
// settings window is open: reverse mode turned off by its hotkey (the engine's own change and
// save), the window's commits with and without a pointer button held, saves refused while
// another program holds the file, the window rebuilt after a lost graphics device, and the
// window closing. However they interleave, once the last save goes through the file holds the
// live settings.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "engine/shared.hpp"
#include "ui/app.hpp"
#include "ui/app_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::AppFixture;

// settings.json in memory, for every save of the live settings: what the last save that went
// through wrote, and whether another program holds the file, so that saves are refused.
class MemoryFile {
  public:
    // Every save of the live settings goes here from now on, the windows' and the engine's.
    void install(engine::Shared& shared) {
        shared.save_file = [this](const fs::path&, const std::function<settings::Settings()>& current) {
            return save(current);
        };
    }
    void hold(bool held) { held_.store(held); }
    // What a start would load: the settings of the last save that went through.
    std::optional<settings::Settings> read() const {
        std::lock_guard lock(mutex_);
        return written_;
    }

  private:
    // As a save to the disk: the settings are taken once the save has its turn.
    core::Status save(const std::function<settings::Settings()>& current) {
        std::lock_guard lock(mutex_);
        settings::Settings settings = current();
        if (held_.load()) return core::fail("replacing settings.json: another program holds it");
        written_ = std::move(settings);
        return {};
    }

    mutable std::mutex mutex_;
    std::optional<settings::Settings> written_;
    std::atomic<bool> held_{false};
};

// Where the hotkey's change lands in the window's commit: before it, at the first, second or
// third reading of the engine's clock inside it, or from the tray's thread racing it.
enum class Landing { before, first_clock, second_clock, third_clock, racing };
constexpr std::array landings{Landing::before, Landing::first_clock, Landing::second_clock, Landing::third_clock,
                              Landing::racing};

// How the round ends once the window has taken the engine's settings over.
enum class Ending {
    settle,               // the window stays open past the retry interval
    exit,                 // the window closes (Quit)
    rebuild_settle,       // device lost, its closing save refused too; the new window stays open
    rebuild_exit,         // ... and the new window closes
    rebuild_refused,      // ... the new window's first retry is refused as well, then it stays open
    rebuild_twice_exit,   // two windows in a row lose their device and fail to save; the third closes
    rebuild_edit_refused, // ... the new window's own edit is refused as well, then it stays open
};
constexpr std::array endings{Ending::settle,          Ending::exit,
                             Ending::rebuild_settle,  Ending::rebuild_exit,
                             Ending::rebuild_refused, Ending::rebuild_twice_exit,
                             Ending::rebuild_edit_refused};

const char* name_of(Ending ending) {
    switch (ending) {
        case Ending::settle: return "settle";
        case Ending::exit: return "exit";
        case Ending::rebuild_settle: return "rebuild, settle";
        case Ending::rebuild_exit: return "rebuild, exit";
        case Ending::rebuild_refused: return "rebuild, refused again, settle";
        case Ending::rebuild_twice_exit: return "rebuild twice, exit";
        case Ending::rebuild_edit_refused: return "rebuild, an edit refused, settle";
    }
    return "?";
}

struct Pattern {
    Landing landing;
    bool held;            // an edit of an earlier pass with a pointer button held, in the engine, unsaved
    bool edited;          // an edit of the commit's own pass
    bool hotkey_refused;  // the hotkey's save is refused
    bool window_refused;  // the commit's own save is refused
    Ending ending;

    std::string text() const {
        return "landing " + std::to_string(static_cast<int>(landing)) + (held ? ", held" : "") +
               (edited ? ", edited" : "") + (hotkey_refused ? ", hotkey's save refused" : "") +
               (window_refused ? ", window's save refused" : "") + ", " + name_of(ending);
    }
};

constexpr int patterns = static_cast<int>(landings.size()) * 16 * static_cast<int>(endings.size());

Pattern pattern_of(int round) {
    const int p = round % patterns;
    const int flags = (p / static_cast<int>(landings.size())) % 16;
    return {landings[p % landings.size()], (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0,
            endings[p / (static_cast<int>(landings.size()) * 16)]};
}

// The window's device is lost while its save is refused: the pass that hands it over and its
// closing save fail, and the window loop builds the next window.
void lose_the_window(AppFixture& f, MemoryFile& file) {
    file.hold(true);
    f.lost.lost->store(true);
    f.app->commit(false);
    f.app->exit();
    file.hold(false);
    f.rebuild();
}

// The window stays open with the disk working again, past the retry interval of a failed save.
void settle(AppFixture& f) {
    f.app->commit(false);
    f.clock.advance(ui::auto_save_interval);
    f.app->commit(false);
    f.app->commit(false);
}

void end_round(AppFixture& f, MemoryFile& file, Ending ending) {
    switch (ending) {
        case Ending::settle:
            settle(f);
            break;
        case Ending::exit:
            f.app->exit();
            f.rebuild();  // the next round's window
            break;
        case Ending::rebuild_settle:
            lose_the_window(f, file);
            settle(f);
            break;
        case Ending::rebuild_exit:
            lose_the_window(f, file);
            f.app->exit();
            f.rebuild();
            break;
        case Ending::rebuild_refused:
            lose_the_window(f, file);
            file.hold(true);
            settle(f);
            file.hold(false);
            settle(f);
            break;
        case Ending::rebuild_twice_exit:
            lose_the_window(f, file);
            lose_the_window(f, file);
            f.app->exit();
            f.rebuild();
            break;
        case Ending::rebuild_edit_refused:
            lose_the_window(f, file);
            file.hold(true);
            f.app->working().profile.pad = f.app->working().profile.pad == 0.25f ? 0.3f : 0.25f;
            f.app->commit(false);
            file.hold(false);
            settle(f);
            break;
    }
}

TEST(SettingsFile, NoInterleavingOfHotkeyCommitsRefusedSavesRebuildsAndExitsLeavesItStale) {
    constexpr int rounds = 4480;
    static_assert(rounds % patterns == 0, "every pattern as often as the others");
    MemoryFile file;  // outlives the engine's state, which saves into it
    AppFixture f;
    file.install(*f.shared);
    std::mt19937 random(33);
    int stale = 0;
    std::string first_stale;
    std::map<std::string, int> stale_by_ending;
    for (int round = 0; round < rounds; ++round) {
        const Pattern p = pattern_of(round);
        // A fresh start for the round: no failure of an earlier round is recent, and reverse
        // mode is on everywhere, in the window, the engine and the file.
        f.clock.advance(std::chrono::hours(1));
        f.app->working().profile.reverse = true;
        f.app->commit(false);
        ASSERT_TRUE(file.read().value_or(settings::Settings{}).profile.reverse) << "round " << round;
        if (p.held) {
            f.app->working().profile.pixel_size = 10 + round % 50;
            f.app->commit(true);
        }
        if (p.edited) f.app->working().profile.border_width = 1 + round % 12;

        // The hotkey, with its save refused or let through as the pattern says; the window's
        // own save around it as the pattern says.
        const auto hotkey = [&f, &file, &p] {
            file.hold(p.hotkey_refused);
            const bool changed = f.shared->reverse_off();
            file.hold(p.window_refused);
            return changed;
        };
        bool landed = false;
        std::optional<testing_support::HotkeyRacer> racer;
        file.hold(p.window_refused);
        switch (p.landing) {
            case Landing::before:
                landed = hotkey();
                break;
            case Landing::racing: {
                // Both saves refused or both let through: the race decides which goes first.
                file.hold(p.hotkey_refused || p.window_refused);
                racer.emplace(*f.shared, std::uniform_int_distribution<int>(0, 4000)(random));
                landed = true;
                break;
            }
            default:
                *f.on_clock_read = [&landed, &hotkey, countdown = static_cast<int>(p.landing)]() mutable {
                    if (--countdown == 0) landed = hotkey();
                };
        }
        if (racer) racer->go();
        f.app->commit(false);
        *f.on_clock_read = nullptr;
        racer.reset();
        if (!landed) {
            // The commit read the clock less often: the hotkey comes right after it.
            file.hold(p.hotkey_refused);
            ASSERT_TRUE(f.shared->reverse_off()) << "round " << round;
        }
        file.hold(false);
        // The next passes take the engine's settings over.
        f.app->commit(false);
        f.app->commit(false);
        ASSERT_EQ(f.app->working(), f.shared->settings()) << "round " << round << ": " << p.text();

        end_round(f, file, p.ending);

        const settings::Settings live = f.shared->settings();
        ASSERT_FALSE(live.profile.reverse);
        const std::optional<settings::Settings> saved = file.read();
        if (saved != live) {
            ++stale_by_ending[name_of(p.ending)];
            if (stale++ == 0)
                first_stale = "round " + std::to_string(round) + " (" + p.text() + ")" +
                              (saved && saved->profile.reverse ? ": reverse mode on" : "");
        }
    }
    std::string by_ending;
    for (const auto& [ending, count] : stale_by_ending) by_ending += "; " + ending + ": " + std::to_string(count);
    EXPECT_EQ(stale, 0) << "stale files in " << rounds << " rounds, the first at " << first_stale << by_ending;
}

}  // namespace
