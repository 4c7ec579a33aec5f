#include "plugins/tags/gui/tagcloud_widget.h"

#include <glib.h>
#include <gtkmm/checkmenuitem.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>

#include <utility>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "gui/widgets.h"
#include "plugins/tags/tagcloud.h"

namespace quenzo::gui {

namespace {
constexpr std::size_t TAGS_PER_PARAGRAPH = 64;
}  // namespace

TagCloudItem::TagCloudItem(IndexTag tag) : Gtk::ToggleButton(tag.name(), false), tag_(std::move(tag)) {
    set_relief(Gtk::RELIEF_NONE);
}

void TagCloudItem::on_toggled() {
    Gtk::ToggleButton::on_toggled();
    if (auto* label = dynamic_cast<Gtk::Label*>(get_child())) {
        if (get_active())
            label->set_markup("<b>" + encode_markup_text(tag_.name()) + "</b>");
        else
            label->set_text(tag_.name());
    }
}

TagCloudWidget::TagCloudWidget(Index* index, const std::string& sorting) {
    set_name("quenzo-tags-tagcloud");
    set_editable(false);
    set_cursor_visible(false);
    set_wrap_mode(Gtk::WRAP_CHAR);
    set_sorting(sorting);
    signal_populate_popup().connect(sigc::mem_fun(*this, &TagCloudWidget::on_populate_popup));
    if (index) connect_index(*index);
}

TagCloudWidget::~TagCloudWidget() {
    disconnect_all();
    cancel_update();
}

void TagCloudWidget::set_sorting(const std::string& sorting) { alphabetical_ = sorting == TAGCLOUD_SORT_ALPHA; }

void TagCloudWidget::connect_index(Index& index) {
    disconnect_all();
    index_ = &index;
    connect_update_iter(*index.update_iter());
    connectto(index, "new-update-iter",
              [this](const IndexUpdateIterPtr& update_iter) { connect_update_iter(*update_iter); });
    update();
}

void TagCloudWidget::connect_update_iter(IndexUpdateIter& update_iter) {
    TagsIndexer& tags = update_iter.tags();
    // A pass of the index (building it for a notebook) adds tags between
    // all its steps: the cloud is made again once, at its end.
    in_pass_ = false;
    connectto(update_iter, "pass-started", [this] { in_pass_ = true; });
    connectto(update_iter, "pass-ended", [this] {
        in_pass_ = false;
        if (std::exchange(changed_in_pass_, false)) queue_update();
    });
    connectto(tags, "tag-row-inserted", [this](const TagRow&) { on_tags_changed(); });
    connectto(tags, "tag-row-deleted", [this](const TagRow&) { on_tags_changed(); });
}

void TagCloudWidget::on_tags_changed() {
    if (in_pass_)
        changed_in_pass_ = true;
    else
        queue_update();
}

void TagCloudWidget::disconnect_index() {
    disconnect_all();
    cancel_update();
    index_ = nullptr;
    clear();
}

std::vector<IndexTag> TagCloudWidget::get_tag_filter() const {
    std::vector<IndexTag> tags;
    for (const auto& item : items_)
        if (item->get_active()) tags.push_back(item->tag());
    return tags;
}

std::vector<TagCloudItem*> TagCloudWidget::items() const {
    std::vector<TagCloudItem*> result;
    for (const auto& item : items_) result.push_back(item.get());
    return result;
}

void TagCloudWidget::clear() {
    retired_.clear();
    for (auto& item : items_) {
        remove(*item);
        retired_.push_back(std::move(item));
    }
    items_.clear();
    get_buffer()->set_text("");
}

void TagCloudWidget::update() {
    cancel_update();
    const std::vector<IndexTag> chosen = get_tag_filter();
    // Buttons added to a realized view are realized, styled and mapped one
    // at a time, each time among all their siblings: with thousands of tags
    // that is seconds. Off screen they are all done in one pass when shown.
    hide();
    unrealize();
    clear();
    if (index_) {
        TagCloudContent content = tag_cloud_content(TagsView(index_->db()), chosen, alphabetical_);
        Glib::RefPtr<Gtk::TextBuffer> buffer = get_buffer();
        std::size_t on_line = 0;
        for (IndexTag& tag : content.tags) {
            // The text view lays out a whole paragraph again for every child
            // anchored in it: a cloud of thousands of tags in one paragraph
            // costs seconds. Short paragraphs keep each button's share small.
            if (on_line++ == TAGS_PER_PARAGRAPH) {
                buffer->insert(buffer->end(), "\n");
                on_line = 1;
            }
            const bool active = std::find(content.selected.begin(), content.selected.end(), tag) !=
                                content.selected.end();
            auto item = std::make_unique<TagCloudItem>(std::move(tag));
            item->set_active(active);
            item->signal_toggled().connect([this] { update(); });
            add_child_at_anchor(*item, buffer->create_child_anchor(buffer->end()));
            items_.push_back(std::move(item));
        }
    }
    show_all();
    selection_changed_.emit();
}

void TagCloudWidget::queue_update() {
    if (!idle_source_) idle_source_ = g_idle_add(&TagCloudWidget::on_update_idle, this);
}

void TagCloudWidget::cancel_update() {
    if (idle_source_) g_source_remove(idle_source_);
    idle_source_ = 0;
}

int TagCloudWidget::on_update_idle(void* data) {
    auto* self = static_cast<TagCloudWidget*>(data);
    self->idle_source_ = 0;
    try {
        self->update();
    } catch (...) {
        exception_handler("Exception while updating the tag cloud");
    }
    return G_SOURCE_REMOVE;
}

void TagCloudWidget::on_populate_popup(Gtk::Menu* menu) {
    if (!menu) return;  // a touch popover: nothing of ours goes there
    populate_popup_add_separator(*menu, true);
    auto* item = Gtk::make_managed<Gtk::CheckMenuItem>(tr("Sort alphabetically"));
    item->set_active(alphabetical_);
    item->signal_toggled().connect([this, item] {
        const std::string sorting = item->get_active() ? TAGCLOUD_SORT_ALPHA : TAGCLOUD_SORT_SCORE;
        set_sorting(sorting);
        update();
        sorting_changed_.emit(sorting);
    });
    menu->prepend(*item);
    menu->show_all();
}

}  // namespace quenzo::gui
