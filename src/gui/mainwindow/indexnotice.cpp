#include "gui/mainwindow/indexnotice.h"

#include <glibmm/markup.h>

#include "base/i18n.h"
#include "gui/accessible.h"
#include "notebook/index/index.h"

namespace quenzo::gui {

IndexNotice::IndexNotice(Index& index) : index_(index) {
    set_accessible_name(*this, tr("Index"));
    connection_ = index_.connect("writable-changed", [this] { update(); });
    update();
}

std::string IndexNotice::text() const { return get_visible() ? label().get_text().raw() : std::string(); }

void IndexNotice::update() {
    const std::shared_ptr<const Error>& failure = index_.write_failure();
    if (!failure) {
        hide();
        return;
    }
    // The failure's own words say what failed and what to do; a notice
    // that stays needs no more.
    label().set_markup("<b>" + Glib::Markup::escape_text(failure->msg()) + "</b>\n" +
                      Glib::Markup::escape_text(failure->description()));
    show();
}

}  // namespace quenzo::gui
