// The other long lists of the main window, each over a notebook of its own
// with N rows (`bench_panes N --lists`): the search results dialog (a word
// on N pages), the recent changes dialog (N changed pages), the attachment
// browser (a page with N plain files attached), the table of contents (a
// page with N headings; opening the page in the editor is timed apart from
// the pane's own work), the journal pane (N day pages) and the page name
// completion of a page entry (a namespace of N pages). For each: the whole
// time and the longest main-loop turn until the rows are drawn. `--list
// NAME` runs one case: search (with recent changes and completion),
// attachments, toc or journal.

#include <gtkmm.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/common/gui_bench_notebook.h"
#include "bench/common/timing.h"
#include "bench/panes/turns.h"
#include "datetimetz/datetime.h"
#include "datetimetz/strftime.h"
#include "gui/mainwindow/recentchangesdialog.h"
#include "gui/mainwindow/searchdialog.h"
#include "gui/pageentry.h"
#include "gui/pageview/pageview.h"
#include "gui/pageview/textbuffer.h"
#include "plugins/attachmentbrowser/attachmentbrowser.h"
#include "plugins/attachmentbrowser/gui/attachmentbrowser_gui.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "plugins/journal/gui/journalpane.h"
#include "plugins/tableofcontents/gui/tableofcontents_gui.h"
#include "plugins/tableofcontents/tableofcontents.h"
#include "pluginframework/manager.h"

namespace fs = std::filesystem;

namespace quenzo::bench {

// Defined at the end of this file and declared again in bench_panes.cpp, which calls it. It stays
// outside the unnamed namespace so that it links, and the two declarations must keep the same
// parameters.
int run_lists(const fs::path& folder, int rows, const std::string& only);

namespace {

// Goes in front of every page text written here. The empty line at its end separates the headers
// from the body, so the text that follows starts the page.
const char* const LIST_PAGE_HEADER = "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n";

// A notebook made by `fill` in `dir`, kept while it was made for `rows`.
NotebookPtr list_notebook(const fs::path& dir, int rows, const std::function<void(const fs::path&)>& fill) {
    // Stays 0 when the stamp cannot be read, and then the notebook is made again for any positive
    // `rows`.
    int made = 0;
    if (!(fs::exists(dir / "rows.txt") && std::ifstream(dir / "rows.txt") >> made && made == rows)) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "notebook.quenzo") << "[Notebook]\nname=Lists\nhome=Home\nshared=False\n";
        std::ofstream(dir / "Home.txt") << LIST_PAGE_HEADER << "Home\n";
        fill(dir);
        // The stamp is written last: a run broken off inside `fill` leaves none, and the next run
        // clears the half-made folder and starts over.
        std::ofstream(dir / "rows.txt") << rows << "\n";
    }
    return indexed_bench_notebook(dir, "\n" + dir.filename().string());
}

// The side-pane tab of `widget` to the front.
void show_tab(Gtk::Widget& widget) {
    // A page of a Gtk::Notebook that is not in front is not drawn, so waiting for a draw of
    // `widget` would not end. Only the direct parent is looked at; under another parent the call
    // just lets the loop settle.
    if (auto* tabs = dynamic_cast<Gtk::Notebook*>(widget.get_parent())) tabs->set_current_page(tabs->page_num(widget));
    quiet(300);
}

// Set when `widget` draws next.
struct DrawnFlag {
    // The handler is connected to run after the widget's own drawing, so `drawn` means a finished
    // draw. It captures `this`, so a flag must stay at its address; drawn_when therefore keeps it
    // on the heap.
    explicit DrawnFlag(Gtk::Widget& widget)
        : connection(widget.signal_draw().connect_notify([this](const auto&) { drawn = true; }, true)) {}
    // The widget usually outlives the flag, and a later draw would write through a dangling `this`
    // if the handler stayed connected.
    ~DrawnFlag() { connection.disconnect(); }
    bool drawn = false;
    sigc::connection connection;
};

// True once `ready` held and `widget` drew after that (asked to, in case
// its last rows came without a draw of their own).
std::function<bool()> drawn_when(Gtk::Widget& widget, std::function<bool()> ready) {
    // A std::function needs a copyable callable, which a lambda owning a unique_ptr is not. The
    // shared outer pointer solves this and lets all copies of the function see the same flag. The
    // inner pointer is empty until `ready` has held once; after that `ready` is not asked again.
    // `widget` is held by reference and must outlive the function.
    auto flag = std::make_shared<std::unique_ptr<DrawnFlag>>();
    return [&widget, ready = std::move(ready), flag] {
        if (!*flag) {
            if (!ready()) return false;
            *flag = std::make_unique<DrawnFlag>(widget);
            widget.queue_draw();
        }
        // Still false in the call that made the flag, since queue_draw only asks for a draw and
        // the main loop does it later.
        return (*flag)->drawn;
    };
}

// Watching starts when the result is first called, not here. A draw before that call is not
// counted, but the draw queued then ends the wait.
std::function<bool()> drawn_next(Gtk::Widget& widget) {
    return drawn_when(widget, [] { return true; });
}

// One notebook serves three measurements in turn: the search, the recent changes and the
// completion. Numbering from 100000 gives the page names equal length for up to 900,000 rows, so
// their text order is their number order.
void bench_search(const fs::path& folder, int rows) {
    NotebookPtr notebook = list_notebook(folder / "search", rows, [rows](const fs::path& dir) {
        fs::create_directories(dir / "Many");
        for (int i = 0; i < rows; ++i)
            std::ofstream(dir / "Many" / ("P" + std::to_string(100000 + i) + ".txt"))
                << LIST_PAGE_HEADER << "A needle in page " << i << "\n";
    });
    auto window = show_bench_window(notebook, Path("Home"));
    auto dialog = gui::SearchDialog::open(window.get(), notebook, std::nullopt, {});
    dialog->present();
    quiet(300);
    print_turns("search results dialog, every result listed and drawn",
                run_turns([&] { dialog->search("needle"); },
                          drawn_when(dialog->results_treeview,
                                     [&] { return dialog->state() == gui::SearchDialog::DONE; })));
    std::printf("result rows: %zu\n", dialog->results_treeview.n_rows());
    dialog->response(Gtk::RESPONSE_CLOSE);
    dialog->hide();
    quiet(300);

    // The same pages, changed one after the other.
    std::unique_ptr<gui::RecentChangesDialog> recent;
    // Filled inside the action, because the tree view to watch does not exist before the dialog is
    // made. The end condition calls it through a lambda for the same reason: passing it directly
    // would copy the still empty function.
    std::function<bool()> recent_drawn;
    print_turns("recent changes dialog opened and drawn",
                run_turns(
                    [&] {
                        recent = std::make_unique<gui::RecentChangesDialog>(window.get(), notebook, gui::OpenPageCallback{});
                        recent->present();
                        recent_drawn = drawn_next(recent->treeview());
                    },
                    [&] { return recent_drawn(); }));
    // Gives the page its own parse tree back, so that a store happens without an edit. P100007 is
    // the eighth page made, so the case expects at least 8 rows.
    const Timing stored = timed([&] {
        PagePtr page = notebook->get_page(Path("Many:P100007"));
        page->set_parsetree(page->get_parsetree());
        notebook->store_page(*page);
    });
    std::printf("recent changes dialog: a page stored (list made again with it) in %s\n", stored.text().c_str());
    print_turns("recent changes dialog: list made again and drawn",
                run_turns([&] { recent->update(); }, drawn_next(recent->treeview())));
    std::printf("recent change rows: %zu\n", std::size_t(recent->treeview().model()->children().size()));
    recent.reset();

    // Page name completion in a namespace of that many pages, as typed.
    Gtk::Window entry_window;
    gui::PageEntry entry(notebook);
    entry_window.add(entry);
    entry_window.show_all();
    quiet(300);
    // Each text narrows the choice. With 10,000 rows, all names from P100000 to P109999 begin with
    // "P1", while only the ten from P100010 to P100019 begin with "P10001".
    for (const char* text : {"Many:", "Many:P1", "Many:P10001"}) {
        // The toolkit filters the rows again a while after the key.
        double until = 0;
        // There is no draw to wait for here: the run ends 800 ms after the text was set, so the
        // whole time says nothing and only the longest turn is printed. The deadline is taken
        // after set_text, so a slow set_text does not eat into the wait.
        const Turns typed = run_turns(
            [&] {
                entry.set_text(text);
                until = now_ms() + 800;
            },
            [&] { return now_ms() > until; });
        std::printf("page entry completion, \"%s\" typed: longest main-loop turn %.1f ms, %zu rows\n", text,
                    typed.longest_ms, entry.completion_rows().size());
    }
    dialog.reset();
}

// The files lie in the folder of the page "Home" and, unlike the pages, get no header, only their
// number. The window starts on "Other", which has no files, so that opening "Home" is what fills
// the browser.
void bench_attachments(const fs::path& folder, int rows) {
    NotebookPtr notebook = list_notebook(folder / "attachments", rows, [rows](const fs::path& dir) {
        fs::create_directories(dir / "Home");
        for (int i = 0; i < rows; ++i) std::ofstream(dir / "Home" / ("file" + std::to_string(100000 + i) + ".txt")) << i;
        std::ofstream(dir / "Other.txt") << LIST_PAGE_HEADER << "Other\n";
    });
    auto window = show_bench_window(notebook, Path("Other"));
    PluginManager().load_plugin(ATTACHMENTBROWSER_PLUGIN_KEY);
    auto& browser = find_extension<AttachmentBrowserWindowExtension>(*window->pageview()).widget();
    show_tab(browser);
    print_turns("attachment browser, page with the files opened, icons drawn",
                run_turns([&] { window->open_page(Path("Home")); },
                          drawn_when(browser.iconview(), [&] { return browser.iconview().n_rows() >= std::size_t(rows); })));
    std::printf("attachment rows: %zu\n", browser.iconview().n_rows());
    print_turns("attachment browser refreshed and drawn",
                run_turns([&] { browser.refresh(); },
                          drawn_when(browser.iconview(), [&] {
                              // The rows of the previous listing may still be there when the
                              // refresh starts, so their number alone could hold too early; the
                              // listing must be over as well.
                              return !browser.iconview().listing() && browser.iconview().n_rows() >= std::size_t(rows);
                          })));
    for (const bool in : {false, true})
        print_turns(in ? "attachment browser zoomed in and drawn" : "attachment browser zoomed out and drawn",
                    run_turns([&] { in ? browser.zoom_in() : browser.zoom_out(); },
                              drawn_when(browser.iconview(), [&] {
                                  // As with the refresh, old rows can satisfy the count while a
                                  // new listing runs. Zooming out comes first and zooming in
                                  // second, so the second step undoes the first.
                                  return !browser.iconview().listing() &&
                                         browser.iconview().n_rows() >= std::size_t(rows);
                              })));
    // `browser` refers into an extension of this window and must not be used from here on. The
    // plugin is then removed so that the windows of the following cases open without its pane.
    window.reset();
    PluginManager().remove_plugin(ATTACHMENTBROWSER_PLUGIN_KEY);
}

void bench_toc(const fs::path& folder, int rows) {
    NotebookPtr notebook = list_notebook(folder / "toc", rows, [rows](const fs::path& dir) {
        std::ofstream page(dir / "Headings.txt");
        page << LIST_PAGE_HEADER << "====== Headings ======\n";
        for (int i = 0; i < rows; ++i) page << "===== Heading " << i << " =====\ntext\n";
    });
    auto window = show_bench_window(notebook, Path("Home"));
    // The editor's own share, without the pane.
    print_turns("table of contents: page opened in the editor without the pane",
                run_turns([&] { window->open_page(Path("Headings")); }, [] { return true; }));
    // Leaves the page again, so that the next opening is a real change of page. "Home" has no
    // headings, so the pane starts without the rows that are waited for.
    window->open_page(Path("Home"));
    quiet(300);
    PluginManager().load_plugin(TABLEOFCONTENTS_PLUGIN_KEY);
    auto& toc = find_extension<ToCPageViewExtension>(*window->pageview()).widget();
    show_tab(toc);
    auto rows_in = [&] { return toc.treeview().model()->children().size(); };
    print_turns("table of contents: page opened in the editor, headings drawn",
                run_turns([&] { window->open_page(Path("Headings")); },
                          drawn_when(toc.treeview(), [&] { return rows_in() >= std::size_t(rows); })));
    std::printf("heading rows: %zu\n", std::size_t(rows_in()));
    // The pane's own share: its tree made again as after a save.
    print_turns("table of contents: tree made again (as after a save) and drawn",
                run_turns([&] { toc.load_page(); },
                          drawn_when(toc.treeview(), [&] { return rows_in() >= std::size_t(rows); })));
    gui::TextBuffer& buffer = *window->pageview()->textbuffer().operator->();
    print_turns("table of contents: cursor moved to the last heading, its row selected and drawn",
                run_turns([&] { buffer.place_cursor(buffer.get_iter_at_line(buffer.get_line_count() - 3)); },
                          drawn_next(toc.treeview())));
    const Timing activate = timed([&] {
        // Row indexes count from 0, so this needs at least one row; the waits above have made sure
        // that `rows` of them are there.
        toc.select_heading(toc.treeview().model()->get_path(toc.treeview().model()->children()[rows - 1]));
    });
    std::printf("table of contents: last row activated, heading selected in %s\n", activate.text().c_str());
    window.reset();
    PluginManager().remove_plugin(TABLEOFCONTENTS_PLUGIN_KEY);
}

// Makes one page a day without gaps from 1 January 1950. For i = 31 the day is 1 February and the
// file Journal/1950/02/01.txt; the folders of a month already there are left as they are.
void bench_journal(const fs::path& folder, int rows) {
    NotebookPtr notebook = list_notebook(folder / "journal", rows, [rows](const fs::path& dir) {
        Date day(1950, 1, 1);
        for (int i = 0; i < rows; ++i, day = day.add_days(1)) {
            const fs::path file = dir / "Journal" / strftime("%Y/%m/%d.txt", day);
            fs::create_directories(file.parent_path());
            std::ofstream(file) << LIST_PAGE_HEADER << "Day " << i << "\n";
        }
    });
    auto window = show_bench_window(notebook, Path("Home"));
    gui::CalendarWidget* pane = nullptr;
    std::function<bool()> drawn;
    print_turns("journal pane made, calendar and tree drawn",
                run_turns(
                    [&] {
                        PluginManager().load_plugin("journal");
                        pane = &find_extension<gui::JournalNotebookViewExtension>(*window->pageview()).widget();
                        // Done by hand instead of with show_tab, whose 300 ms of settling would be
                        // counted in the measured time.
                        if (auto* tabs = dynamic_cast<Gtk::Notebook*>(pane->get_parent()))
                            tabs->set_current_page(tabs->page_num(*pane));
                        drawn = drawn_next(pane->treeview());
                    },
                    [&] { return drawn(); }));
    // The day of the last page made, hence rows - 1: 50,000 rows end on 22 November 2086. The page
    // name has colons where the file path has slashes.
    const Date last = Date(1950, 1, 1).add_days(rows - 1);
    print_turns("journal pane: the last day page opened, its row selected and drawn",
                run_turns([&] { window->open_page(Path("Journal:" + strftime("%Y:%m:%d", last))); },
                          drawn_next(pane->treeview())));
    // No month has 40 days, so the step always leaves the month shown: from 22 November it lands
    // on 13 October.
    print_turns("journal pane: calendar a month back, marks drawn",
                run_turns([&] { pane->calendar().select_date(last.add_days(-40)); }, drawn_next(pane->calendar())));
    window.reset();
    PluginManager().remove_plugin("journal");
}

}  // namespace

// The row count is part of the folder name, so notebooks of different sizes stay side by side and
// are reused; each case adds a subfolder of its own.
int run_lists(const fs::path& folder, int rows, const std::string& only) {
    start_gui_bench(folder, QUENZO_SOURCE_DIR);
    register_builtin_gui_plugins();
    const fs::path notebooks = folder / ("lists-" + std::to_string(rows));
    std::printf("lists of %d rows\n", rows);
    const std::pair<const char*, void (*)(const fs::path&, int)> cases[] = {
        {"search", bench_search}, {"attachments", bench_attachments}, {"toc", bench_toc}, {"journal", bench_journal}};
    // An empty `only` runs all cases in the order of the table; a name that is not in it runs
    // none.
    for (const auto& [name, bench] : cases)
        if (only.empty() || only == name) bench(notebooks, rows);
    return 0;
}

}  // namespace quenzo::bench
