// Makes the page view's find bar and edit bar.

#include "gui/pageview/editbar.h"
#include "gui/pageview/findbar.h"
#include "gui/pageview/pageview.h"

namespace quenzo::gui {

namespace {

// The page view reaches its find bar through the small interface it
// declares; the bar itself knows nothing of the view.
class PageViewFindBarAdapter : public PageViewFindBar {
public:
    explicit PageViewFindBarAdapter(TextView& textview) : bar_(textview) {}

    Gtk::Widget& widget() override { return bar_; }
    void show_bar() override { bar_.show(); }
    void hide_bar() override { bar_.hide(); }
    void grab_focus() override { bar_.grab_focus(); }
    bool set_query_from_selection() override { return bar_.set_query_from_selection(); }
    void find(const FindQuery& query, bool highlight) override { bar_.find(query, highlight); }
    void find_next() override { bar_.find_next(); }
    void find_previous() override { bar_.find_previous(); }
    FindQuery get_query() override { return bar_.get_query(); }

private:
    FindBar bar_;
};

}  // namespace

std::unique_ptr<PageViewFindBar> create_pageview_find_bar(TextView& textview) {
    return std::make_unique<PageViewFindBarAdapter>(textview);
}

Gtk::Widget* create_pageview_edit_bar(PageView& pageview) { return Gtk::make_managed<EditBar>(pageview); }

}  // namespace quenzo::gui
