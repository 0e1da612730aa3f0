// The two pruning passes over the installer folder.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "paths/files.hpp"
#include "support/links.hpp"
#include "support/temp_dir.hpp"
#include "updater/folder.hpp"

namespace updater {
namespace {

using testing_support::TempDir;

// Checks how installer folders are named, created, sealed and pruned, on real temporary
// directories. The tests build files, run prune_at_start() or keep_only(), and compare what is
// left as sets of names. An update folder is created, sealed and released in that order, and
// made_here() holds only between sealing and release. keep_only() goes by the offered version, or
// nullopt for none, while prune_at_start() goes by what is newer than the running version and by a
// flag for an active download. The last tests put links in the way and compare listings taken
// before and after.
std::set<std::string> names(const std::filesystem::path& folder) {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) out.insert(entry.path().filename().string());
    return out;
}

void make(const TempDir& dir, std::initializer_list<const char*> files) {
    for (const char* file : files) testing_support::write_file(dir / file, "x");
}

TEST(SetupNames, ReplaceTheExtensionForThePartialFile) {
    EXPECT_EQ(setup_name("1.0.13"), "Pixelshroud-Setup-1.0.13.exe");
    EXPECT_EQ(part_name("1.0.13"), "Pixelshroud-Setup-1.0.13.part");
}

TEST(UpdateFolders, AreFreshFoldersNamedBy128RandomBits) {
    TempDir dir;
    std::set<std::string> made;
    for (int i = 0; i < 8; ++i) {
        auto folder = create_update_folder(dir.path());
        ASSERT_TRUE(folder) << folder.error().text();
        EXPECT_EQ(folder->parent_path(), dir.path());
        EXPECT_TRUE(std::filesystem::is_empty(*folder));
        EXPECT_FALSE(made_here(*folder)) << "not sealed yet";
        ASSERT_TRUE(seal_update_folder(*folder));
        EXPECT_TRUE(made_here(*folder));
#ifndef _WIN32  // on Windows the private folder's access list is read back by the paths tests
        EXPECT_EQ(std::filesystem::status(*folder).permissions(), std::filesystem::perms::owner_all) << "owner only";
#endif
        // A set drops duplicates, so a size of 8 after the loop shows that the eight names all
        // differ.
        made.insert(folder->filename().string());
    }
    EXPECT_EQ(made.size(), 8u);
    // names() lists everything in the directory, so equality also shows that creating and sealing
    // leave no extra file beside the folders.
    EXPECT_EQ(names(dir.path()), made);
    for (const std::string& name : made) EXPECT_TRUE(is_update_folder(name)) << name;
    EXPECT_FALSE(create_update_folder(dir / "missing")) << "the installer folder must exist";
    // The name has the right form, so a false result shows that made_here() does not decide by the
    // name alone.
    std::filesystem::create_directory(dir / "00112233445566778899aabbccddeeff");
    EXPECT_FALSE(made_here(dir / "00112233445566778899aabbccddeeff")) << "made by someone else";
    // Held: it cannot be renamed away on Windows; where it can (elsewhere), a folder of the same
    // name put in its place is not the one made.
    const std::filesystem::path first = dir / *made.begin();
    std::error_code moved;
    // Passing an error_code keeps a refused rename from throwing, since refusal is the expected
    // result on Windows.
    std::filesystem::rename(first, dir / "away", moved);
#ifdef _WIN32
    EXPECT_TRUE(moved) << "a held folder was renamed";
#endif
    if (!moved) {
        std::filesystem::create_directory(first);
        EXPECT_FALSE(made_here(first)) << "another folder of the same name";
        // The original folder is still empty under its new name, so remove() can delete it. The
        // replacement stays under the old name.
        std::filesystem::remove(dir / "away");
    }
    for (const std::string& name : made) release_update_folder(dir / name);
    // Uses the last name because the rename above touched only the first. The false result
    // therefore comes from the release and not from a replaced folder.
    EXPECT_FALSE(made_here(dir / *made.rbegin())) << "let go";

    // 128 bits at 4 bits per hex digit make 32 digits. Upper case, 31 digits, 33 digits and the
    // letter g are each refused.
    const struct {
        const char* name;
        bool ours;
    } cases[] = {
        {"00112233445566778899aabbccddeeff", true},
        {"00112233445566778899AABBCCDDEEFF", false},
        {"00112233445566778899aabbccddeef", false},
        {"00112233445566778899aabbccddeeff0", false},
        {"00112233445566778899aabbccddeefg", false},
        {"Pixelshroud-Setup-1.0.13.exe", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_update_folder(c.name), c.ours) << c.name;
}

// Update folders a, b, c, d with the given entries (a trailing slash makes a folder).
void make_folders(const TempDir& dir, std::initializer_list<std::pair<const char*, std::initializer_list<const char*>>> folders) {
    for (const auto& [letter, entries] : folders) {
        // 31 zeros and one letter give the 32 characters of an update folder name, so the letter
        // must be a hex digit from a to f.
        const std::filesystem::path folder = dir / (std::string(31, '0') + letter);
        std::filesystem::create_directories(folder);
        for (const std::string entry : entries) {
            if (entry.ends_with("/")) {
                std::filesystem::create_directories(folder / entry);
                // A file inside makes the subfolder non-empty, so it disappears only if the
                // pruning removes folders with their contents.
                testing_support::write_file(folder / entry / "inner.dll", "x");
            } else {
                testing_support::write_file(folder / entry, "x");
            }
        }
    }
}

std::set<std::string> inside(const TempDir& dir, const char* letter) {
    const std::filesystem::path folder = dir / (std::string(31, '0') + letter);
    // The marker tells a removed folder from one that exists but is empty, which gives an empty
    // set.
    if (!std::filesystem::exists(folder)) return {"(gone)"};
    return names(folder);
}

TEST(KeepOnly, KeepsTheUpdateFolderOfTheOfferedVersionAndRemovesTheOthersWhole) {
    TempDir dir;
    // With 1.0.13 offered, a and c stay for their .exe and .part files. Folder b holds only
    // another version and foreign entries, and d holds nothing, so both go.
    make_folders(dir, {{"a", {"Pixelshroud-Setup-1.0.13.exe"}},
                       {"b", {"Pixelshroud-Setup-1.0.12.exe", "version.dll", "sub/"}},
                       {"c", {"Pixelshroud-Setup-1.0.13.part"}},
                       {"d", {}}});
    make(dir, {"0000000000000000000000000000000e"});  // a file with such a name is no update folder
    // This name is not 32 hex digits, so keep_only() must not look inside, even though the file
    // there is named like an old installer.
    std::filesystem::create_directories(dir / "mine");
    testing_support::write_file(dir / "mine" / "Pixelshroud-Setup-1.0.12.exe", "x");
    keep_only(dir.path(), std::string("1.0.13"));
    EXPECT_EQ(inside(dir, "a"), std::set<std::string>{"Pixelshroud-Setup-1.0.13.exe"});
    EXPECT_EQ(inside(dir, "b"), std::set<std::string>{"(gone)"});
    EXPECT_EQ(inside(dir, "c"), std::set<std::string>{"Pixelshroud-Setup-1.0.13.part"});
    EXPECT_EQ(inside(dir, "d"), std::set<std::string>{"(gone)"});
    // With no offered version, a and c lose their reason to stay and go as well.
    keep_only(dir.path(), std::nullopt);
    EXPECT_EQ(names(dir.path()), (std::set<std::string>{"0000000000000000000000000000000e", "mine"}));
    EXPECT_EQ(names(dir / "mine"), std::set<std::string>{"Pixelshroud-Setup-1.0.12.exe"});
}

TEST(PruneAtStart, LeavesNothingButNewerInstallersInTheUpdateFolders) {
    const struct {
        const char* name;
        bool downloading;
        std::set<std::string> a, b, c, d;
    } cases[] = {
        // An update folder of an earlier run goes whole, a newer installer in it too: it would
        // be fetched again into a fresh folder.
        {"idle", false, {"(gone)"}, {"(gone)"}, {"(gone)"}, {"(gone)"}},
        // A running download's partial file stays, and so does every empty folder, which may be
        // the one a download is about to write into.
        {"downloading", true, {"Pixelshroud-Setup-1.0.13.exe"}, {}, {"Pixelshroud-Setup-1.0.14.part"}, {}},
    };
    // In the downloading row, a keeps its newer installer but loses version.dll and sub. Folder b
    // loses both files, as 1.0.12 is not newer and .exe.old is no setup name, yet it remains as an
    // empty folder.
    for (const auto& c : cases) {
        TempDir dir;
        make_folders(dir, {{"a", {"Pixelshroud-Setup-1.0.13.exe", "version.dll", "sub/"}},
                           {"b", {"Pixelshroud-Setup-1.0.12.exe", "Pixelshroud-Setup-1.0.13.exe.old"}},
                           {"c", {"Pixelshroud-Setup-1.0.14.part"}},
                           {"d", {}}});
        const std::atomic<bool> active{c.downloading};
        prune_at_start(dir.path(), active);
        EXPECT_EQ(inside(dir, "a"), c.a) << c.name;
        EXPECT_EQ(inside(dir, "b"), c.b) << c.name;
        EXPECT_EQ(inside(dir, "c"), c.c) << c.name;
        EXPECT_EQ(inside(dir, "d"), c.d) << c.name;
    }
    // The folder this run made for its download stays with its installer.
    TempDir dir;
    // The folder is not sealed here, so being created in this run is enough to keep it. Folder a
    // in the idle row holds the same installer and goes.
    const auto own = create_update_folder(dir.path());
    ASSERT_TRUE(own);
    testing_support::write_file(*own / "Pixelshroud-Setup-1.0.13.exe", "x");
    // No download is active, so the flag cannot be what protects the folder.
    const std::atomic<bool> idle{false};
    prune_at_start(dir.path(), idle);
    EXPECT_EQ(names(*own), (std::set<std::string>{"Pixelshroud-Setup-1.0.13.exe"}));
    release_update_folder(*own);
}

// The version must match as a whole: 1.0.130 begins with 1.0.13 and is still removed.
// Pixelshroud-Setup.exe has no version and .exe.old has another ending, so neither counts as a
// setup file and both stay, as does notes.txt.
TEST(KeepOnly, KeepsBothFilesOfTheOfferedVersionAndNoOtherSetupFile) {
    TempDir dir;
    make(dir, {"Pixelshroud-Setup-1.0.13.exe", "Pixelshroud-Setup-1.0.13.part", "Pixelshroud-Setup-1.0.12.exe",
               "Pixelshroud-Setup-1.0.14.part", "Pixelshroud-Setup-1.0.130.exe", "Pixelshroud-Setup.exe",
               "notes.txt", "Pixelshroud-Setup-1.0.13.exe.old"});
    keep_only(dir.path(), std::string("1.0.13"));
    EXPECT_EQ(names(dir.path()),
              (std::set<std::string>{"Pixelshroud-Setup-1.0.13.exe", "Pixelshroud-Setup-1.0.13.part",
                                     "Pixelshroud-Setup.exe", "notes.txt", "Pixelshroud-Setup-1.0.13.exe.old"}));
    keep_only(dir.path(), std::nullopt);
    EXPECT_EQ(names(dir.path()),
              (std::set<std::string>{"Pixelshroud-Setup.exe", "notes.txt", "Pixelshroud-Setup-1.0.13.exe.old"}));
    keep_only(dir / "missing", std::nullopt);  // an unreadable folder is no failure
}

TEST(PruneAtStart, KeepsOnlyInstallersOfNewerVersions) {
    TempDir dir;
    // Unlike keep_only(), this pass also removes files that are no setup files, such as notes.txt.
    // The version junk does not parse, so it is not newer and goes too, and the .part file goes
    // because no download is active.
    make(dir, {"Pixelshroud-Setup-1.0.13.exe", "Pixelshroud-Setup-1.0.13.part", "Pixelshroud-Setup-1.0.12.exe",
               "Pixelshroud-Setup-1.0.9.exe", "Pixelshroud-Setup-junk.exe", "notes.txt"});
    std::filesystem::create_directory(dir / "folder");
    const std::atomic<bool> idle{false};
    prune_at_start(dir.path(), idle);
    // A folder cannot be removed as a file; that failure is ignored.
    EXPECT_EQ(names(dir.path()), (std::set<std::string>{"Pixelshroud-Setup-1.0.13.exe", "folder"}));
}

TEST(PruneAtStart, LeavesThePartialFileOfARunningDownload) {
    TempDir dir;
    make(dir, {"Pixelshroud-Setup-1.0.13.part", "Pixelshroud-Setup-1.0.12.exe"});
    std::atomic<bool> active{false};
    mark_download_active(active);
    ASSERT_TRUE(active.load());
    prune_at_start(dir.path(), active);
    // The flag shields only the partial file; the old 1.0.12 installer is removed even during a
    // download.
    EXPECT_EQ(names(dir.path()), (std::set<std::string>{"Pixelshroud-Setup-1.0.13.part"}));
    // Once the download has ended, the same partial file is a leftover and the next pass removes
    // it.
    active = false;
    prune_at_start(dir.path(), active);
    EXPECT_TRUE(names(dir.path()).empty());
}

// Every path below `folder` with its size, folders marked by a slash.
std::set<std::string> tree(const std::filesystem::path& folder) {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // generic_string() writes forward slashes on every system, so the listings look the same
        // on Windows and elsewhere.
        const std::string name = std::filesystem::relative(entry.path(), folder).generic_string();
        // The size is part of the text, so a file that was emptied but not removed also changes
        // the listing.
        out.insert(entry.is_directory() ? name + "/" : name + " " + std::to_string(entry.file_size()));
    }
    return out;
}

TEST(Prunings, NeverFollowALinkNorRemoveAnythingOutsideTheInstallerFolder) {
    TempDir dir;
    const std::filesystem::path updates = dir / "updates";
    const std::filesystem::path outside = dir / "outside";
    // Each target folder holds an old installer and a partial file, which a pruning would remove
    // if it reached them through a link.
    for (const char* folder : {"a", "b", "c"}) {
        std::filesystem::create_directories(outside / folder / "sub");
        for (const char* name : {"Pixelshroud-Setup-1.0.12.exe", "Pixelshroud-Setup-1.0.13.part", "keep.txt"}) {
            testing_support::write_file(outside / folder / name, "x");
        }
        testing_support::write_file(outside / folder / "sub" / "inner.dll", "x");
    }
    testing_support::write_file(outside / "Pixelshroud-Setup-1.0.11.exe", "x");
    const std::set<std::string> before = tree(outside);

    const std::filesystem::path own = updates / (std::string(31, '0') + "b");
    std::filesystem::create_directories(own);
    const struct {
        std::filesystem::path link;
        std::filesystem::path target;
    } links[] = {
        {updates / (std::string(31, '0') + "a"), outside / "a"},  // named like an update folder
        {updates / "Pixelshroud-Setup-1.0.10.exe", outside / "c"},  // named like a setup file
        {updates / "Pixelshroud-Setup-1.0.9.exe", outside / "Pixelshroud-Setup-1.0.11.exe"},
        {own / "sub", outside / "b"},  // inside an update folder
        {own / "Pixelshroud-Setup-1.0.12.exe", outside / "Pixelshroud-Setup-1.0.11.exe"},
    };
    for (const auto& l : links) {
        // Wine shows a Unix link to a file as the file itself, so only links to folders are
        // made everywhere.
        if (!testing_support::make_link(l.link, l.target) && std::filesystem::is_directory(l.target)) {
            GTEST_SKIP() << "this system makes no link at " << l.link;
        }
    }

    const std::atomic<bool> idle{false};
    // The passes run in a row over the same links, at start, with an offer and without one, so a
    // single comparison afterwards covers all three.
    prune_at_start(updates, idle);
    keep_only(updates, std::string("1.0.13"));
    keep_only(updates, std::nullopt);
    EXPECT_EQ(tree(outside), before);
    // What is left of the links is links: removed as links, or left where the system cannot
    // remove one as a link.
    for (const auto& folder : {updates, own}) {
        const auto entries = paths::list_entries(folder);
        // A pruning may have removed the update folder whole, and then there is nothing to list.
        if (!entries) continue;
        for (const paths::Entry& entry : *entries) {
            // The update folder is a real folder and may remain when a link inside it could not be
            // removed, so it is exempt from the link check.
            if (folder == updates && entry.name == own.filename().string()) continue;
            EXPECT_EQ(entry.kind, paths::EntryKind::link) << entry.name;
        }
    }
}

TEST(Prunings, LeaveAnInstallerFolderThatIsALinkOrLiesInOneAlone) {
    const struct {
        const char* name;
        const char* link;     // made a link to the folder "outside"
        const char* updates;  // the installer folder, below the test's folder
    } cases[] = {
        {"the installer folder is a link", "updates", "updates"},
        {"the folder above it is a link", "local", "local/updates"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::filesystem::path outside = dir / "outside";
        // When the link is the installer folder itself, its files belong directly in outside. When
        // the link is local, local/updates leads to outside/updates. The std::string makes this a
        // comparison of texts, since two const char* would compare as addresses.
        const std::filesystem::path target = std::string(c.link) == c.updates ? outside : outside / "updates";
        std::filesystem::create_directories(target / "keepme");
        std::filesystem::create_directories(target / (std::string(31, '0') + "a"));
        // Apart from e.txt and keepme, these are names that a pruning would act on in a real
        // installer folder, so an unchanged listing shows that it stopped at the link.
        for (const char* name : {"e.txt", "keepme/f.txt", "Pixelshroud-Setup-1.0.12.exe", "Pixelshroud-Setup-1.0.13.part",
                                 "0000000000000000000000000000000a/Pixelshroud-Setup-1.0.13.exe"}) {
            testing_support::write_file(target / name, "x");
        }
        const std::set<std::string> before = tree(outside);
        if (!testing_support::make_link(dir / c.link, outside)) GTEST_SKIP() << "this system makes no link";
        const std::filesystem::path updates = dir / c.updates;

        const std::atomic<bool> idle{false};
        prune_at_start(updates, idle);
        keep_only(updates, std::nullopt);
        keep_only(updates, std::string("1.0.14"));
        // An installer of 1.0.13 does lie in the update folder behind the link, so an empty result
        // shows that the search does not go through links either.
        EXPECT_TRUE(installers_of(updates, "1.0.13").empty()) << c.name;
        EXPECT_FALSE(create_update_folder(updates)) << c.name << ": a download went into it";
        EXPECT_EQ(tree(outside), before) << c.name;
        // The link goes as a link before the folder is cleared.
        EXPECT_TRUE(testing_support::remove_link(dir / c.link));
    }
}

}  // namespace
}  // namespace updater
