#pragma once
// What every buffer test needs: the stock icons of checkboxes and anchors,
// found in the source tree's data folder, and wiki text read and written.

#include <string>

#include "base/process.h"
#include "base/strings.h"
#include "config/basedirs.h"
#include "formats/registry.h"
#include "gui/icons.h"
#include "gui/pageview/textbuffer.h"
#include "support/tempdir.h"

namespace quenzo::gui {

inline void init_buffer_tests() {
    set_quenzo_executable((testing::source_dir() / "quenzo").string());
    set_basedirs();
    init_gui_toolkit();
}

inline ParseTree wiki(const std::string& text) { return get_parser("wiki")->parse(text); }
inline std::string wiki_text(const ParseTree& tree) { return join(get_dumper("wiki")->dump(tree), ""); }

// A buffer of no page holding the wiki text.
inline Glib::RefPtr<TextBuffer> load_wiki(const std::string& text) {
    auto buffer = TextBuffer::create(nullptr, nullptr);
    buffer->set_parsetree(wiki(text));
    return buffer;
}

}  // namespace quenzo::gui
