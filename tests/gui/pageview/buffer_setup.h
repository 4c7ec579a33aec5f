#pragma once
// What every buffer test needs once: the stock icons of checkboxes and
// anchors, found in the source tree's data folder.

#include "base/process.h"
#include "config/basedirs.h"
#include "gui/icons.h"
#include "support/tempdir.h"

namespace quenzo::gui {

inline void init_buffer_tests() {
    set_quenzo_executable((testing::source_dir() / "quenzo").string());
    set_basedirs();
    init_gui_toolkit();
}

}  // namespace quenzo::gui
