#pragma once
// The tag cloud: every tag a word in a read-only text view, the chosen
// ones bold. A click on a word (or Space or Enter on the word at the
// cursor) chooses or drops its tag and narrows the cloud to the tags that
// still occur together with the chosen ones; the pane then shows the pages
// that carry all chosen tags.
//
// The words are plain text, not a widget per tag: a notebook may have tens
// of thousands of tags, and widgets by the thousand take seconds to make,
// style and lay out. A sorted table of character offsets maps a place in
// the text back to its tag. The words go in in paragraphs of a bounded
// number of tags (the view lays out a paragraph as a whole, and only the
// ones it shows), the first at once and the rest in idle steps of bounded
// time, so a large cloud never holds the main loop. The choice lives in
// that table, never in the text.
//
// The cloud follows the index: a tag that appears or goes, or that a page
// gets or loses (its place by pages may change), makes it rebuild, once per
// burst of index changes and only after the burst, and no more than a few
// times a second while page after page changes, so a whole notebook being
// indexed costs one rebuild (and a new tag is only counted once a page
// carries it, which happens after its row is made). What another process
// wrote to the index is read at the next change this one makes (opening a
// page is one). A rebuild that reads what is shown already leaves the
// cloud and the choice as they are.
//
// At tens of thousands of tags the query of a rebuild (the tags, their
// counts and order, or those co-occurring with the chosen ones) takes a
// good part of a second: it runs on a worker thread with a connection of
// its own to the index file, and the words shown stay until its answer is
// in. A newer rebuild supersedes one whose answer is still out, and a
// click meanwhile toggles its tag in the newest choice. An index kept in
// memory cannot be opened from another thread: it is read here.
//
// Main thread only.

#include <gtkmm/textview.h>

#include <optional>
#include <string>
#include <vector>

#include "notebook/index/index.h"
#include "notebook/index/reader_worker.h"
#include "notebook/index/tags.h"
#include "plugins/tags/tagcloud.h"
#include "signals/signals.h"

namespace quenzo::gui {

class TagCloudWidget : public Gtk::TextView, public ConnectorMixin {
public:
    // `sorting`: "alpha" for alphabetical order, else by score (pages per
    // tag). Null index: an empty cloud until connect_index.
    TagCloudWidget(Index* index, const std::string& sorting);
    ~TagCloudWidget() override;

    // "selection-changed": after every rebuild, once its words are known.
    sigc::signal<void()>& signal_selection_changed() { return selection_changed_; }
    // "sorting-changed" ("alpha" or "score"): the user switched the order.
    sigc::signal<void(const std::string&)>& signal_sorting_changed() { return sorting_changed_; }

    void set_sorting(const std::string& sorting);
    bool alphabetical() const { return alphabetical_; }

    // Follows the index (dropping an earlier one) and rebuilds at once.
    void connect_index(Index& index);
    // Stops following the index and empties the cloud.
    void disconnect_index();

    // The chosen tags shown, in cloud order.
    std::vector<IndexTag> get_tag_filter() const;
    // The names of the tags shown, in cloud order, also those whose words
    // are still to be written.
    std::vector<std::string> tag_names() const;
    bool chosen(const std::string& name) const;
    // Where the word of the tag is, in buffer coordinates (its first line
    // when it wraps); nullopt while it is not written or not in the cloud.
    std::optional<Gdk::Rectangle> tag_area(const std::string& name) const;
    // What a click on the tag's word does; nothing for a tag not shown.
    void toggle(const std::string& name);

    // Reads the tags again and rebuilds the cloud, with the newest choice.
    void update();
    // Whether a rebuild waits for the end of a burst of index changes.
    bool update_pending() const { return update_source_ != 0; }
    // Whether the tags of the last rebuild are still being read, or words
    // of it still to be written.
    bool filling() const { return reading_ || written_ < words_.size(); }

private:
    struct Word {
        IndexTag tag;
        int start = 0;  // character offsets in the buffer
        int end = 0;
        bool chosen = false;
    };

    void connect_update_iter(IndexUpdateIter& update_iter);
    void on_tags_changed();
    // After the index's own changes: what other processes wrote since the
    // last rebuild is read.
    void on_index_changed();
    void queue_update();
    void cancel_update();
    void clear();
    // Reads the cloud for the choice, then shows it.
    void rebuild(const std::vector<IndexTag>& selection);
    void read_on_worker(WorkerPool& pool, const std::vector<IndexTag>& selection);
    TagCloudContent read_here(const std::vector<IndexTag>& selection) const;
    void show_content(TagCloudContent content);
    void toggle_word(std::size_t index, bool by_key);
    // Writes paragraphs for at most a step's time; false once all are in.
    bool write_step();
    void write_paragraph();
    // The last written word that starts at or before the offset; -1 when
    // none does.
    std::ptrdiff_t word_from(int offset) const;
    std::optional<std::size_t> word_at(int offset) const;
    std::optional<std::size_t> word_at_pointer(double x, double y) const;
    std::optional<std::size_t> find(const std::string& name) const;
    void select_word(std::size_t index);
    void on_event_after(GdkEvent* event);
    bool on_motion(GdkEventMotion* event);
    bool on_key(GdkEventKey* event);
    // Not named after the view's own handler of the signal, which would
    // make it run twice, once as that handler.
    void add_menu_items(Gtk::Menu* menu);
    // Whether the content is what the cloud shows now.
    bool shows(const TagCloudContent& content) const;
    static int on_update_idle(void* data);

    Index* index_ = nullptr;
    bool alphabetical_ = false;
    // The choice of the newest rebuild, which a toggle changes, and the
    // word to select once it is shown (a keyboard user goes on from it).
    std::vector<IndexTag> selection_;
    std::optional<std::string> select_after_;
    NewestRequest rebuilds_;
    bool reading_ = false;
    unsigned update_source_ = 0;
    // When the last rebuild after index changes began (monotonic time), and
    // the index's stamp then.
    gint64 updated_at_ = 0;
    sqlite::Database::ChangeStamp read_stamp_;
    bool in_pass_ = false;
    bool changed_in_pass_ = false;
    std::vector<Word> words_;
    std::size_t written_ = 0;  // words in the text, from the first
    sigc::connection writing_;
    Glib::RefPtr<Gtk::TextTag> word_tag_;
    Glib::RefPtr<Gtk::TextTag> chosen_tag_;
    std::optional<std::size_t> pressed_;  // the word under the last press
    int pressed_x_ = 0;
    int pressed_y_ = 0;
    bool over_word_ = false;
    sigc::signal<void()> selection_changed_;
    sigc::signal<void(const std::string&)> sorting_changed_;
    // Last, to go first: nothing it hands back runs once it is gone.
    IndexReadingWorker worker_;
};

}  // namespace quenzo::gui
