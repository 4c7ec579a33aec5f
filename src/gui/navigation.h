#pragma once
// Where a request to open a page, another notebook or the manual goes.
// Every widget that lets the user jump somewhere (links, search results,
// the page index, the path bar...) holds the navigation model of its
// window and calls it instead of talking to windows or the application
// itself. The main window makes one model; its extra page windows share
// it, so links followed in a page window open in the main window.
//
// The model reaches its window only through NavigationWindow, which the
// main window implements (tests use a stub). It holds no state of its own
// and catches nothing: a page that cannot be opened reaches the caller.
//
// Main thread only.

#include <optional>
#include <string>
#include <variant>

#include "newfs/filepath.h"
#include "notebook/path.h"

namespace quenzo::gui {

class PageView;

// What the navigation model needs of the window it routes for.
class NavigationWindow {
public:
    virtual ~NavigationWindow() = default;

    // Saves the current page first (giving up when that fails), opens the
    // page, goes to the anchor; returns the window's page view.
    virtual PageView* open_page(const Path& path, const std::optional<std::string>& anchor,
                                bool anchor_fail_silent) = 0;
    // Opens a page window on the page, then goes to the anchor in it.
    virtual void open_new_window(const Path& path, const std::optional<std::string>& anchor,
                                 bool anchor_fail_silent) = 0;
    // The window's own page view.
    virtual PageView* pageview() = 0;
    // Hands over to the application: another notebook (a URI) optionally at
    // a page link ("Page:Name", optionally "#anchor"), or the manual.
    virtual void open_notebook(const std::string& location, const std::optional<std::string>& pagelink) = 0;
    virtual void open_manual(const std::optional<std::string>& pagelink) = 0;
};

// A page link given to open_notebook or open_manual: a page name (text,
// optionally with "#" and an anchor) or a Path.
using PageLink = std::variant<std::monostate, std::string, Path>;

// Where a notebook is: a URI text, or anything with a URI (a file or
// folder).
class NotebookLocation {
public:
    NotebookLocation(std::string uri) : uri_(std::move(uri)) {}       // NOLINT: implicit by design
    NotebookLocation(const char* uri) : uri_(uri) {}                  // NOLINT
    NotebookLocation(const FilePath& object) : uri_(object.uri()) {}  // NOLINT
    const std::string& uri() const { return uri_; }

private:
    std::string uri_;
};

class NavigationModel {
public:
    explicit NavigationModel(NavigationWindow& window) : window_(window) {}

    NavigationWindow& window() const { return window_; }

    // Opens the page in the model's window, or with `new_window` in a page
    // window of its own. Returns the page view of the model's window in
    // both cases: callers that want to act on the opened page (show a
    // match, put the cursor at its end) open it without `new_window`.
    PageView* open_page(const Path& path, const std::optional<std::string>& anchor = std::nullopt,
                        bool new_window = false, bool anchor_fail_silent = false);
    void open_notebook(const NotebookLocation& location, const PageLink& pagelink = {});
    void open_manual(const PageLink& pagelink = {});

private:
    NavigationWindow& window_;
};

}  // namespace quenzo::gui
