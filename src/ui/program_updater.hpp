// The program's updater thread body for the update button: the updater's own run, opening its
// pages through the shell's open-as-user. Windows only.
#pragma once

#include "ui/app.hpp"
#include "ui/site.hpp"

namespace ui {

// The body for AppInputs::updater; `open` opens the download page when the install gives up.
UpdaterBody program_updater(Open open);

}  // namespace ui
