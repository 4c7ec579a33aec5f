#include "gui/widgets.h"

#include <glib.h>

#include "base/glib_ptr.h"

namespace quenzo::gui {

std::string encode_markup_text(std::string_view text) {
    return take_gchar(g_markup_escape_text(text.data(), static_cast<gssize>(text.size())));
}

}  // namespace quenzo::gui
