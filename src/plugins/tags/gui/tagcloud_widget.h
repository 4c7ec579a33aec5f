#pragma once
// The tag cloud: one toggle button per tag, flowing like words in a
// read-only text view. Toggling a button narrows the cloud to the tags that
// still occur together with the chosen ones; the pane then shows the pages
// that carry all chosen tags.
//
// The cloud follows the index: a tag that appears or goes makes it
// rebuild, once per burst of index changes and only after the burst, so a
// whole notebook being indexed costs one rebuild (and a new tag is only
// counted once a page carries it, which happens after its row is made).
//
// Main thread only.

#include <gtkmm/textview.h>
#include <gtkmm/togglebutton.h>

#include <memory>
#include <string>
#include <vector>

#include "notebook/index/index.h"
#include "notebook/index/tags.h"
#include "signals/signals.h"

namespace quenzo::gui {

// A flat toggle button named after its tag, bold while active.
class TagCloudItem : public Gtk::ToggleButton {
public:
    explicit TagCloudItem(IndexTag tag);
    const IndexTag& tag() const { return tag_; }

protected:
    void on_toggled() override;

private:
    IndexTag tag_;
};

class TagCloudWidget : public Gtk::TextView, public ConnectorMixin {
public:
    // `sorting`: "alpha" for alphabetical order, else by score (pages per
    // tag). Null index: an empty cloud until connect_index.
    TagCloudWidget(Index* index, const std::string& sorting);
    ~TagCloudWidget() override;

    // "selection-changed": after every rebuild.
    sigc::signal<void()>& signal_selection_changed() { return selection_changed_; }
    // "sorting-changed" ("alpha" or "score"): the user switched the order.
    sigc::signal<void(const std::string&)>& signal_sorting_changed() { return sorting_changed_; }

    void set_sorting(const std::string& sorting);
    bool alphabetical() const { return alphabetical_; }

    // Follows the index (dropping an earlier one) and rebuilds at once.
    void connect_index(Index& index);
    // Stops following the index and empties the cloud.
    void disconnect_index();

    // The tags of the active buttons, in cloud order.
    std::vector<IndexTag> get_tag_filter() const;
    // The buttons in cloud order.
    std::vector<TagCloudItem*> items() const;

    // Reads the tags again and rebuilds the buttons.
    void update();
    // Whether a rebuild waits for the end of a burst of index changes.
    bool update_pending() const { return idle_source_ != 0; }

private:
    void connect_update_iter(IndexUpdateIter& update_iter);
    void on_tags_changed();
    void queue_update();
    void cancel_update();
    void clear();
    void on_populate_popup(Gtk::Menu* menu);
    static int on_update_idle(void* data);

    Index* index_ = nullptr;
    bool alphabetical_ = false;
    unsigned idle_source_ = 0;
    bool in_pass_ = false;
    bool changed_in_pass_ = false;
    std::vector<std::unique_ptr<TagCloudItem>> items_;
    // Buttons of the last rebuild: the one whose toggle caused it is still
    // running its handler, so they go with the rebuild after.
    std::vector<std::unique_ptr<TagCloudItem>> retired_;
    sigc::signal<void()> selection_changed_;
    sigc::signal<void(const std::string&)> sorting_changed_;
};

}  // namespace quenzo::gui
