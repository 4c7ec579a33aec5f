/*
 * Gathers the write failures of up to three sources into one bar. Each change signal leads to
 * update(), which reads all sources afresh and rebuilds the whole text, so no failure is
 * remembered here and the order of signals does not matter.
 */
#include "gui/mainwindow/writefailurenotice.h"

#include <glibmm/markup.h>

#include <vector>

#include "base/i18n.h"
#include "base/strings.h"
#include "config/bookkeeping.h"
#include "gui/accessible.h"
#include "notebook/index/index.h"

namespace quenzo::gui {

WriteFailureNotice::WriteFailureNotice(Index* index, BookkeepingWrites& notebook, BookkeepingWrites& user)
    : index_(index), notebook_(notebook), user_(user) {
    set_accessible_name(*this, tr("Not saved"));
    if (index_) index_connection_ = index_->connect("writable-changed", [this] { update(); });
    notebook_connection_ = notebook_.connect("changed", [this] { update(); });
    user_connection_ = user_.connect("changed", [this] { update(); });
    // A write may have failed before this bar existed, and no signal would tell of it.
    update();
}

std::string WriteFailureNotice::text() const { return get_visible() ? label().get_text().raw() : std::string(); }

void WriteFailureNotice::update() {
    std::string headline, description;
    std::vector<std::string> others;
    if (index_) {
        if (const std::shared_ptr<const Error>& failure = index_->write_failure()) {
            headline = failure->msg();
            description = failure->description();
        }
    }
    // The order sets the rank: index, notebook, user. With the index fine and one failure in each
    // record, the notebook's becomes the headline and the user's a line below.
    for (const BookkeepingWrites* record : {&notebook_, &user_}) {
        for (const BookkeepingFailure& failure : record->failures()) {
            if (headline.empty()) {
                headline = failure.msg;
                description = failure.description;
            } else {
                others.push_back(format(tr("Could not save %s either: %s"), failure.what, failure.file));
            }
        }
    }
    if (headline.empty()) {
        hide();
        return;
    }
    // Each failure's own words say what failed and what to do; a notice
    // that stays needs no more.
    std::string markup = "<b>" + Glib::Markup::escape_text(headline) + "</b>\n" +
                         Glib::Markup::escape_text(description);
    // Leaves an empty line between the description and the other failures.
    if (!others.empty()) markup += "\n";
    // File names may hold "&" or "<", which would break the markup unescaped.
    for (const std::string& other : others) markup += "\n" + Glib::Markup::escape_text(other);
    label().set_markup(markup);
    show();
}

}  // namespace quenzo::gui
