#pragma once
// FileBrowserIconView: the files of one folder (a page's attachments
// folder) as a grid of icons with their names. Images get thumbnails from
// the shared thumbnail cache, made by the view's own ThumbnailQueue on a
// worker thread and filled in as they arrive, one per idle call, so that a
// folder of thousands of images never stalls the window; other files get
// the desktop's icon for their type. The view opens files, offers
// open-with, rename and delete, shows a tooltip with a large preview and
// the file's details, drags files out as URIs, takes dropped files in (moved
// or copied into the folder) and follows changes of the folder on disk.
//
// The owner calls teardown_folder() when it takes the view down: that stops
// the folder monitor, the poll and the worker.
//
// The folder is listed on a worker thread of the view's own (a folder may
// hold tens of thousands of files); the rows are replaced when the listing
// is back, and a newer listing supersedes one still out.
//
// Main thread only; only the listing and thumbnail workers run beside it.

#include <gdkmm/pixbuf.h>
#include <glibmm/dispatcher.h>
#include <gtkmm/cellrendererpixbuf.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/treeview.h>
#include <gtkmm/menu.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "newfs/base.h"
#include "newfs/monitor.h"
#include "plugins/attachmentbrowser/thumbnails/thumbnails.h"
#include "signals/signals.h"

namespace quenzo {
class WorkerPool;
}

namespace quenzo::gui {

class NavigationModel;

// Thumbnails only from this icon size up; type icons are never larger.
inline constexpr int MIN_THUMB_SIZE = 64;
inline constexpr int MAX_ICON_SIZE = 128;

// Item layout for icons of `icon_size` and a longest name of
// `longest_name` characters: labels beside small icons, under larger ones.
struct IconViewItemLayout {
    bool horizontal = false;
    int item_width = 0;
};
IconViewItemLayout iconview_item_layout(int icon_size, int longest_name);
// Columns that fit three quarters of `width`; at least one.
int iconview_columns(int width, int item_width, int column_spacing, int item_padding);

// The files as a grid: a tree view whose rows each hold as many files as
// fit across, one column of cells per file. A tree view in fixed-height
// mode scrolls natively and measures only the rows it shows, so a folder
// of tens of thousands of files lays out in no time; the toolkit's icon
// view measures every item at once.
class FileBrowserIconView : public Gtk::TreeView {
public:
    // A file shown: its base name (the label), the image shown (a
    // thumbnail or an icon) and the source's time when its thumbnail was
    // taken (none for an icon).
    struct Item {
        std::string basename;
        Glib::RefPtr<Gdk::Pixbuf> image;
        std::optional<double> mtime;
    };

    FileBrowserIconView(NavigationModel& opener, int icon_size = THUMB_SIZE_NORMAL, bool use_thumbnails = true,
                        bool thumbnail_svg = false);
    ~FileBrowserIconView() override;

    // Each stores the value and refreshes with the settings changed.
    void set_use_thumbnails(bool use_thumbnails);
    void set_thumbnail_svg(bool thumbnail_svg);
    void set_icon_size(int icon_size);
    int icon_size() const { return icon_size_; }
    bool use_thumbnails() const { return use_thumbnails_; }
    bool thumbnail_svg() const { return thumbnail_svg_; }

    // Shows the folder (it need not exist yet: its creation is noticed).
    void set_folder(FolderPtr folder);
    const FolderPtr& folder() const { return folder_; }
    // Lists the folder again and rebuilds the rows when the listing is
    // back; with `settings_changed` every thumbnail is asked for again, else
    // only those of changed files.
    void refresh(bool settings_changed = false);
    // Whether a listing is out: the rows are those of an earlier one.
    bool listing() const { return listing_due_; }
    // Listings handed to the worker whose outcome has not come back yet,
    // to be shown or, once superseded or taken down, dropped.
    std::size_t listings_out() const { return listings_out_; }
    // Stops watching, polling and thumbnailing and empties the view; the
    // folder stays.
    void teardown_folder();

    // The window's navigation model the view was made for.
    NavigationModel& opener() const { return opener_; }
    // The files shown, in listing order.
    const std::vector<Item>& items() const { return items_; }
    std::size_t n_rows() const { return items_.size(); }
    ThumbnailQueue& thumbnail_queue() { return queue_; }
    // Whether the thumbnail poll runs.
    bool polling() const { return poll_.connected(); }
    // The file of an item.
    FilePtr file_at(std::size_t index) const;

    // Files side by side in a row of the grid, and whether the labels
    // stand beside the icons (small icons) rather than under them.
    int grid_columns() const { return grid_columns_; }
    bool horizontal_items() const { return horizontal_; }
    // The item at a point of the view's window of rows (as events over the
    // files have them), if any.
    std::optional<std::size_t> item_at(int x, int y) const;
    // The selected file (one at a time), if any; selecting scrolls to it.
    std::optional<std::size_t> selected() const { return selected_; }
    void select_item(std::optional<std::size_t> index);
    // Where the item is drawn, in the view's window of rows.
    Gdk::Rectangle item_area(std::size_t index) const;

    // The context menu of an item: "_Open", "Open With...", "_Rename...",
    // "_Delete...". Owned by the view until the next one.
    Gtk::Menu& context_menu(std::size_t index);
    // Markup and image of the tooltip of a file.
    std::pair<std::string, Glib::RefPtr<Gdk::Pixbuf>> tooltip_for(const File& file);
    // Moves (`move`) or copies local "file://" URIs into the folder, each
    // under its own name, numbered when taken; others are ignored. Then
    // refreshes once. A failure stops the rest and reaches the caller.
    void receive_uris(const std::vector<std::string>& uris, bool move);
    // A drop by its chosen action: move, copy, or (ask) the menu of both.
    void drop_uris(const std::vector<std::string>& uris, Gdk::DragAction action);
    // "_Move Here", "_Copy Here", a separator and "Cancel" for a drop.
    // Owned by the view until the next one.
    Gtk::Menu& drop_menu(const std::vector<std::string>& uris);
    // The URIs of the selected items' files.
    std::vector<std::string> selected_uris() const;
    // Opens an item's file in the desktop's application for it.
    void open_item(std::size_t index);

    // After a refresh caused by a change on disk.
    sigc::signal<void>& signal_folder_changed() { return signal_folder_changed_; }
    // After the rows were replaced: a listing came back, or the folder went.
    sigc::signal<void>& signal_rows_changed() { return signal_rows_changed_; }

protected:
    // Clicks and keys act on files, not on the grid's rows.
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_key_press_event(GdkEventKey* event) override;
    void on_size_allocate(Gtk::Allocation& allocation) override;
    void on_drag_data_get(const Glib::RefPtr<Gdk::DragContext>& context, Gtk::SelectionData& data, guint info,
                          guint time) override;
    void on_drag_data_received(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y,
                               const Gtk::SelectionData& data, guint info, guint time) override;
    // The receiver of a move has moved the file; the folder's change shows
    // it.
    void on_drag_data_delete(const Glib::RefPtr<Gdk::DragContext>& context) override;

private:
    // teardown_folder but the rows.
    void stop_folder();
    // Rows of a listing that came back.
    void show_listing(const std::vector<FilePtr>& files);
    void layout_items(int longest_name);
    // Sizes the grid for the view's width: files per row, the columns'
    // width, and the rows when their number changed.
    void fit_grid();
    // Once the toolkit is done allocating.
    void schedule_fit();
    int fitting_columns() const;
    void build_grid();
    struct GridCells;
    // Shows the file of a grid row and column in the column's cells.
    void show_cell(Gtk::CellRendererPixbuf* pixbuf, Gtk::CellRendererText* text, int row, int column);
    void redraw_item(std::size_t index);
    void scroll_to_item(std::size_t index);
    void follow_grandparent();
    bool poll_thumbnails();
    void schedule_poll();
    void on_folder_changed();
    void check_folder_changed();
    // Starts the folder monitor unless one watches the folder as it is now:
    // the folder itself, or while it is missing the nearest folder above.
    void watch_folder();
    // The menu key: the selected file's context menu.
    bool on_popup_menu();
    bool on_query_tooltip(int x, int y, bool keyboard_tooltip, const Glib::RefPtr<Gtk::Tooltip>& tooltip);

    NavigationModel& opener_;
    bool use_thumbnails_;
    bool thumbnail_svg_;
    int icon_size_;
    FolderPtr folder_;
    std::vector<Item> items_;
    // Where thumbnails go when they arrive: the items of the images.
    std::unordered_map<std::string, std::size_t> items_by_name_;
    std::optional<std::size_t> selected_;
    // One column of cells per file of a grid row; the cells find their
    // file by row and column.
    std::vector<Gtk::TreeViewColumn*> grid_view_columns_;
    // What each column's cell function reads; as long as the columns.
    std::vector<std::unique_ptr<GridCells>> grid_cells_;
    int grid_columns_ = 1;
    bool horizontal_ = false;
    int item_width_ = 1;
    int text_height_ = 1;
    sigc::connection grid_fit_;
    ThumbnailQueue queue_;
    // The worker's wake-up call: results are taken on the main loop.
    Glib::Dispatcher thumbnail_ready_;
    sigc::connection poll_;
    std::unique_ptr<FSObjectMonitor> monitor_;
    Connection monitor_connection_;
    // While the folder is missing the monitor watches the nearest folder
    // above it that exists, for the folder to appear: the toolkit hears of
    // a missing path only when its parent exists, and looks for a missing
    // parent every few seconds, so a new sub-page's first attachment would
    // show late. Empty while the folder itself is watched.
    std::optional<std::string> watched_ancestor_;
    // A burst of reports (files copied in) is checked once.
    sigc::connection folder_check_;
    std::optional<double> folder_mtime_;
    Gtk::Widget* grandparent_ = nullptr;
    sigc::connection grandparent_size_;
    std::unique_ptr<Gtk::Menu> menu_;
    std::unique_ptr<Gtk::Menu> drop_menu_;
    sigc::signal<void> signal_folder_changed_;
    sigc::signal<void> signal_rows_changed_;
    // The newest listing asked for; the worker skips any older one still
    // waiting, and an older one that comes back is dropped.
    std::shared_ptr<std::atomic<std::uint64_t>> listing_asked_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    bool listing_due_ = false;
    std::size_t listings_out_ = 0;
    // Asked for by any refresh the coming listing stands for.
    bool settings_due_ = false;
    bool change_due_ = false;
    // Last, so that it goes first: a listing it runs holds no part of the
    // view, but its outcome must not reach a view on its way out.
    std::unique_ptr<WorkerPool> lister_;
};

}  // namespace quenzo::gui
