#include "plugins/tags/gui/tagcloud_widget.h"

#include <glib.h>
#include <glibmm/main.h>
#include <gtkmm/checkmenuitem.h>
#include <gtkmm/menu.h>

#include <algorithm>
#include <utility>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/workers.h"
#include "gui/widgets.h"
#include "notebook/index/reader.h"

namespace quenzo::gui {

namespace {

// Every tag's look is a pair of toggles in its paragraph, and the text
// buffer walks a paragraph's toggles to find a place in it: the cost of
// writing a paragraph grows with the square of its words (200 words: 10
// ms, 50: 0.5 ms). Each paragraph ends in a short line, so not too few.
constexpr std::size_t TAGS_PER_PARAGRAPH = 100;
// The most a rebuild writes in one main-loop turn; the view lays out and
// draws between steps.
constexpr gint64 WRITE_STEP_US = 15000;
// A word is its tag's name between no-break spaces, so its background
// pads it and lines wrap only at the plain spaces between words.
constexpr const char* WORD_PAD = "\u00a0";
constexpr int WORD_PAD_CHARS = 1;
// The least time between two rebuilds for index changes: a series of
// page saves (a move that updates links in many pages) changes tags on
// page after page.
constexpr gint64 UPDATE_INTERVAL_US = 300000;

const Logger tagcloud_log("quenzo.plugins.tags");

}  // namespace

TagCloudWidget::TagCloudWidget(Index* index, const std::string& sorting) {
    set_name("quenzo-tags-tagcloud");
    set_editable(false);
    set_cursor_visible(false);
    set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    set_left_margin(4);
    set_right_margin(4);
    set_top_margin(4);
    set_bottom_margin(4);
    set_pixels_below_lines(4);
    set_pixels_inside_wrap(4);
    // A translucent grey reads as a chip on light and dark themes alike.
    word_tag_ = get_buffer()->create_tag("cloud-word");
    word_tag_->property_background_rgba() = Gdk::RGBA("rgba(128,128,128,0.18)");
    chosen_tag_ = get_buffer()->create_tag("cloud-chosen");
    chosen_tag_->property_weight() = Pango::WEIGHT_BOLD;
    chosen_tag_->property_background_rgba() = Gdk::RGBA("rgba(128,128,128,0.40)");
    set_sorting(sorting);
    signal_populate_popup().connect(sigc::mem_fun(*this, &TagCloudWidget::add_menu_items));
    signal_event_after().connect(sigc::mem_fun(*this, &TagCloudWidget::on_event_after));
    signal_motion_notify_event().connect(sigc::mem_fun(*this, &TagCloudWidget::on_motion), false);
    signal_key_press_event().connect(sigc::mem_fun(*this, &TagCloudWidget::on_key), false);
    if (index) connect_index(*index);
}

TagCloudWidget::~TagCloudWidget() {
    disconnect_all();
    cancel_update();
    writing_.disconnect();
}

void TagCloudWidget::set_sorting(const std::string& sorting) { alphabetical_ = sorting == TAGCLOUD_SORT_ALPHA; }

void TagCloudWidget::connect_index(Index& index) {
    disconnect_all();
    index_ = &index;
    connect_update_iter(*index.update_iter());
    connectto(index, "new-update-iter",
              [this](const IndexUpdateIterPtr& update_iter) { connect_update_iter(*update_iter); });
    connectto(index, "changed", [this] { on_index_changed(); });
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
        if (std::exchange(changed_in_pass_, false))
            queue_update();
        else
            on_index_changed();
    });
    connectto(tags, "tag-row-inserted", [this](const TagRow&) { on_tags_changed(); });
    connectto(tags, "tag-row-deleted", [this](const TagRow&) { on_tags_changed(); });
    connectto(tags, "tag-added-to-page", [this](const TagRow&, const PageRow&) { on_tags_changed(); });
    connectto(tags, "tag-removed-from-page", [this](const TagRow&, const PageRow&) { on_tags_changed(); });
}

void TagCloudWidget::on_tags_changed() {
    if (in_pass_)
        changed_in_pass_ = true;
    else
        queue_update();
}

void TagCloudWidget::on_index_changed() {
    if (!index_ || in_pass_) return;
    if (!index_->db().change_stamp().only_own_writes_since(read_stamp_)) queue_update();
}

void TagCloudWidget::disconnect_index() {
    disconnect_all();
    cancel_update();
    rebuilds_.renew();
    reading_ = false;
    index_ = nullptr;
    selection_.clear();
    clear();
}

std::vector<IndexTag> TagCloudWidget::get_tag_filter() const {
    std::vector<IndexTag> tags;
    for (const Word& word : words_)
        if (word.chosen) tags.push_back(word.tag);
    return tags;
}

std::vector<std::string> TagCloudWidget::tag_names() const {
    std::vector<std::string> names;
    names.reserve(words_.size());
    for (const Word& word : words_) names.push_back(word.tag.name());
    return names;
}

bool TagCloudWidget::chosen(const std::string& name) const {
    std::optional<std::size_t> index = find(name);
    return index && words_[*index].chosen;
}

std::optional<Gdk::Rectangle> TagCloudWidget::tag_area(const std::string& name) const {
    std::optional<std::size_t> index = find(name);
    if (!index || *index >= written_) return std::nullopt;
    auto buffer = const_cast<TagCloudWidget*>(this)->get_buffer();
    Gdk::Rectangle first, last;
    get_iter_location(buffer->get_iter_at_offset(words_[*index].start), first);
    get_iter_location(buffer->get_iter_at_offset(words_[*index].end - 1), last);
    if (last.get_y() == first.get_y()) first.set_width(last.get_x() + last.get_width() - first.get_x());
    return first;
}

void TagCloudWidget::toggle(const std::string& name) {
    if (std::optional<std::size_t> index = find(name)) toggle_word(*index, false);
}

void TagCloudWidget::toggle_word(std::size_t index, bool by_key) {
    // The newest choice: a rebuild whose tags are still being read has
    // its toggle in it already, and the word shown may predate it.
    std::vector<IndexTag> selection = selection_;
    const IndexTag& tag = words_.at(index).tag;
    if (auto at = std::find(selection.begin(), selection.end(), tag); at != selection.end())
        selection.erase(at);
    else
        selection.push_back(tag);
    if (by_key)
        select_after_ = tag.name();
    else
        select_after_.reset();
    rebuild(selection);
}

void TagCloudWidget::clear() {
    writing_.disconnect();
    words_.clear();
    written_ = 0;
    pressed_.reset();
    get_buffer()->set_text("");
}

void TagCloudWidget::update() {
    updated_at_ = g_get_monotonic_time();
    if (index_) read_stamp_ = index_->db().change_stamp();
    rebuild(selection_);
}

void TagCloudWidget::rebuild(const std::vector<IndexTag>& selection) {
    cancel_update();
    rebuilds_.renew();
    reading_ = false;
    selection_ = selection;
    if (!index_) {
        clear();
        selection_changed_.emit();
    } else if (WorkerPool* pool = worker_.for_index(index_)) {
        read_on_worker(*pool, selection);
    } else {
        show_content(read_here(selection));
    }
}

TagCloudContent TagCloudWidget::read_here(const std::vector<IndexTag>& selection) const {
    return tag_cloud_content(TagsView(index_->db()), selection, alphabetical_);
}

void TagCloudWidget::read_on_worker(WorkerPool& pool, const std::vector<IndexTag>& selection) {
    auto work = [index = worker_.index(), selection, alphabetical = alphabetical_, ticket = rebuilds_.ticket()] {
        if (!ticket.current()) return TagCloudContent{};
        return tag_cloud_content(TagsView(IndexReadingWorker::reader(*index).db()), selection, alphabetical);
    };
    reading_ = true;
    pool.submit_then(std::move(work), nullptr,
                     [this, asked = rebuilds_.newest(), selection](std::future<TagCloudContent> done) {
                         if (!rebuilds_.is_newest(asked)) return;
                         reading_ = false;
                         std::optional<TagCloudContent> content;
                         try {
                             content = done.get();
                         } catch (...) {
                             tagcloud_log.error("Could not read the tags on a worker thread: %s",
                                                describe_failure(std::current_exception()));
                         }
                         show_content(content ? std::move(*content) : read_here(selection));
                     });
}

bool TagCloudWidget::shows(const TagCloudContent& content) const {
    if (content.tags.size() != words_.size()) return false;
    for (std::size_t i = 0; i < words_.size(); ++i) {
        const bool chosen =
            std::find(content.selected.begin(), content.selected.end(), words_[i].tag) != content.selected.end();
        if (words_[i].tag.name() != content.tags[i].name() || words_[i].chosen != chosen) return false;
    }
    return true;
}

void TagCloudWidget::show_content(TagCloudContent content) {
    // Rewriting the same words would only move the cursor to the start and
    // give the tree a new model for the same choice.
    if (!select_after_ && !words_.empty() && shows(content)) return;
    clear();
    words_.reserve(content.tags.size());
    int offset = 0;
    for (IndexTag& tag : content.tags) {
        const bool chosen =
            std::find(content.selected.begin(), content.selected.end(), tag) != content.selected.end();
        const int end = offset + static_cast<int>(g_utf8_strlen(tag.name().c_str(), -1)) + 2 * WORD_PAD_CHARS;
        words_.push_back(Word{std::move(tag), offset, end, chosen});
        offset = end + 1;  // a space between words, a line end between paragraphs
    }
    // Chosen tags the index dropped leave the choice.
    selection_ = get_tag_filter();
    if (write_step()) writing_ = Glib::signal_idle().connect(sigc::mem_fun(*this, &TagCloudWidget::write_step));
    // The text went in at the cursor, which moved along: keys start
    // from the first word.
    get_buffer()->place_cursor(get_buffer()->begin());
    if (std::optional<std::string> name = std::exchange(select_after_, std::nullopt))
        if (std::optional<std::size_t> again = find(*name); again && *again < written_) select_word(*again);
    selection_changed_.emit();
}

bool TagCloudWidget::write_step() {
    const gint64 end = g_get_monotonic_time() + WRITE_STEP_US;
    do {
        write_paragraph();
    } while (filling() && g_get_monotonic_time() < end);
    return filling();
}

void TagCloudWidget::write_paragraph() {
    const std::size_t first = written_;
    const std::size_t last = std::min(words_.size(), first + TAGS_PER_PARAGRAPH);
    std::string text;
    for (std::size_t i = first; i < last; ++i) {
        if (i > first) text += ' ';
        text.append(WORD_PAD).append(words_[i].tag.name()).append(WORD_PAD);
    }
    if (last < words_.size()) text += '\n';
    Glib::RefPtr<Gtk::TextBuffer> buffer = get_buffer();
    buffer->insert(buffer->end(), text);
    for (std::size_t i = first; i < last; ++i) {
        const Gtk::TextIter start = buffer->get_iter_at_offset(words_[i].start);
        const Gtk::TextIter end = buffer->get_iter_at_offset(words_[i].end);
        buffer->apply_tag(words_[i].chosen ? chosen_tag_ : word_tag_, start, end);
    }
    written_ = last;
}

std::ptrdiff_t TagCloudWidget::word_from(int offset) const {
    auto after = std::upper_bound(words_.begin(), words_.begin() + static_cast<std::ptrdiff_t>(written_), offset,
                                  [](int at, const Word& word) { return at < word.start; });
    return after - words_.begin() - 1;
}

std::optional<std::size_t> TagCloudWidget::word_at(int offset) const {
    const std::ptrdiff_t index = word_from(offset);
    if (index < 0 || offset >= words_[static_cast<std::size_t>(index)].end) return std::nullopt;  // between words
    return static_cast<std::size_t>(index);
}

std::optional<std::size_t> TagCloudWidget::word_at_pointer(double x, double y) const {
    int bx = 0, by = 0;
    window_to_buffer_coords(Gtk::TEXT_WINDOW_TEXT, static_cast<int>(x), static_cast<int>(y), bx, by);
    GtkTextIter iter;
    auto* view = const_cast<GtkTextView*>(gobj());
    if (!gtk_text_view_get_iter_at_location(view, &iter, bx, by)) return std::nullopt;
    return word_at(gtk_text_iter_get_offset(&iter));
}

std::optional<std::size_t> TagCloudWidget::find(const std::string& name) const {
    for (std::size_t i = 0; i < words_.size(); ++i)
        if (words_[i].tag.name() == name) return i;
    return std::nullopt;
}

void TagCloudWidget::select_word(std::size_t index) {
    Glib::RefPtr<Gtk::TextBuffer> buffer = get_buffer();
    buffer->select_range(buffer->get_iter_at_offset(words_[index].start),
                         buffer->get_iter_at_offset(words_[index].end));
    scroll_to(buffer->get_insert());
}

void TagCloudWidget::on_event_after(GdkEvent* event) {
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return;
    Glib::RefPtr<Gdk::Window> text = get_window(Gtk::TEXT_WINDOW_TEXT);
    if (event->button.button != 1 || !text || event->button.window != text->gobj()) return;
    const std::optional<std::size_t> at = word_at_pointer(event->button.x, event->button.y);
    const int x = static_cast<int>(event->button.x), y = static_cast<int>(event->button.y);
    if (event->type == GDK_BUTTON_PRESS) {
        pressed_ = at;
        pressed_x_ = x;
        pressed_y_ = y;
        return;
    }
    // A drag selects text; only a click toggles, each click of a double
    // click too, as with a toggle button.
    if (at && std::exchange(pressed_, std::nullopt) == at && !drag_check_threshold(pressed_x_, pressed_y_, x, y))
        toggle_word(*at, false);
}

bool TagCloudWidget::on_motion(GdkEventMotion* event) {
    Glib::RefPtr<Gdk::Window> text = get_window(Gtk::TEXT_WINDOW_TEXT);
    if (!text || event->window != text->gobj()) return false;
    const bool over = word_at_pointer(event->x, event->y).has_value();
    if (over != std::exchange(over_word_, over))
        text->set_cursor(Gdk::Cursor::create(get_display(), over ? "pointer" : "text"));
    return false;
}

bool TagCloudWidget::on_key(GdkEventKey* event) {
    if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK)) return false;
    const int cursor = get_buffer()->get_insert()->get_iter().get_offset();
    switch (event->keyval) {
        case GDK_KEY_space:
        case GDK_KEY_KP_Space:
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
            if (std::optional<std::size_t> at = word_at(cursor)) {
                toggle_word(*at, true);
                return true;
            }
            return false;
        case GDK_KEY_Left:
        case GDK_KEY_Right: {
            // The cursor is not drawn: the word it is on shows selected,
            // and the arrows go from word to word.
            if (written_ == 0) return true;
            const std::ptrdiff_t on = word_from(cursor);
            // The first arrow only shows the word the cursor is on.
            const std::ptrdiff_t step = get_buffer()->get_has_selection() ? 1 : 0;
            const std::ptrdiff_t next = event->keyval == GDK_KEY_Right ? on + step : on - step;
            select_word(static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(next, 0, std::ptrdiff_t(written_) - 1)));
            return true;
        }
        default:
            return false;
    }
}

void TagCloudWidget::queue_update() {
    if (update_source_) return;
    // At idle priority, so that it waits for the end of the burst also
    // when it waits for its time.
    const gint64 wait_us = updated_at_ + UPDATE_INTERVAL_US - g_get_monotonic_time();
    update_source_ = wait_us <= 0 ? g_idle_add(&TagCloudWidget::on_update_idle, this)
                                  : g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, static_cast<guint>(wait_us / 1000 + 1),
                                                       &TagCloudWidget::on_update_idle, this, nullptr);
}

void TagCloudWidget::cancel_update() {
    if (update_source_) g_source_remove(update_source_);
    update_source_ = 0;
}

int TagCloudWidget::on_update_idle(void* data) {
    auto* self = static_cast<TagCloudWidget*>(data);
    self->update_source_ = 0;
    try {
        self->update();
    } catch (...) {
        exception_handler("Exception while updating the tag cloud");
    }
    return G_SOURCE_REMOVE;
}

void TagCloudWidget::add_menu_items(Gtk::Menu* menu) {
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
