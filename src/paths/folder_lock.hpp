// Locking the folder an installer is started from, so that nothing can be put beside it while
// it runs, and giving the folder its access list back afterwards. Defined in the Windows build
// only.
#pragma once

#include <cstddef>
#include <vector>

#include "core/error.hpp"

namespace paths {

// An access list: a security descriptor, self-relative.
struct FolderAccess {
    std::vector<std::byte> descriptor;
};

// The access list a lock sets, as a self-relative security descriptor: its own, inheriting
// nothing, with full access for the system and the administrators (who run an elevated
// installer) and, for the user and for whoever owns the folder, only listing, reading and
// running what is in it and deleting it; every entry is inheritable.
core::Result<FolderAccess> locked_access();

// Locks the folder open at `folder` (a handle with READ_CONTROL and WRITE_DAC, which only the
// folder's creator holds: paths::create_private_folder): its access list becomes
// locked_access(), set on the folder alone (what it holds was made with the same entries for
// the user). The entry for the folder's owner takes away the owner's implicit right to change
// the list, so no process of the user can give itself back the right to add, replace or
// rename anything in the folder. Returns the access list the folder had; fails with the
// system's error and leaves the folder as it was.
core::Result<FolderAccess> lock_folder(void* folder);

// Gives the folder open at `folder` (the handle the lock was set through) the access list it
// had before the lock.
core::Status unlock_folder(void* folder, const FolderAccess& before);

}  // namespace paths
