#pragma once
// Custom tools: outside commands the user defines once and then runs on the
// current page from the Tools menu, a toolbar button or a key binding.
//
// Each tool is a desktop entry with keys of its own in the "customtools"
// configuration folder; "customtools/customtools.list" keeps the order in
// which tools are shown. Everything goes through the configuration manager,
// whose shared file objects carry a change made by one CustomToolManager to
// every other one in the process (menus of other windows, the manager
// dialog), so each user of tools simply makes its own manager.
//
// A tool runs in one of three modes: its output replaces the selection, it
// starts in the background (it does not change the page), or it edits a
// copy of the page source ("%f") that is read back when it succeeds.
// Commands are argument vectors: a field code expands inside its word and
// the word stays one argument whatever the value holds, so no selected text
// can ever become a second argument. In the command line that a shell is
// given ("sh -c '...'"), each value is quoted for the shell at the place it
// stands: a page name from a received notebook is text there, never syntax.
//
// Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/manager.h"
#include "gui/desktopentry.h"
#include "signals/signals.h"

namespace Gtk {
class Widget;
}

namespace quenzo {
class Notebook;
class Page;
class TmpFile;
}  // namespace quenzo

namespace quenzo::gui {

// What a tool needs of the page view it runs for; the editor's page view
// is adapted to it by PageViewToolAdapter.
class CustomToolPageView {
public:
    virtual ~CustomToolPageView() = default;
    virtual std::shared_ptr<Notebook> tool_notebook() const = 0;
    virtual std::shared_ptr<Page> tool_page() const = 0;
    // Writes a modified page now and waits for a background store.
    virtual void save_changes() = 0;
    // The selection, plain without a format, else dumped in that format;
    // nothing without a selection.
    virtual std::optional<std::string> get_selection(const std::optional<std::string>& format) = 0;
    // Selects the word under the cursor and returns it like get_selection.
    virtual std::optional<std::string> get_word(const std::optional<std::string>& format) = 0;
    // autoselect "word": selects the word under the cursor first when
    // nothing is selected.
    virtual void replace_selection(const std::string& text, const std::optional<std::string>& autoselect) = 0;
};

// The notebook a page view names by reference, as the shared object it is.
std::shared_ptr<Notebook> shared_notebook(Notebook& notebook);
inline std::shared_ptr<Notebook> shared_notebook(std::shared_ptr<Notebook> notebook) { return notebook; }

// Any page view class with the members notebook, page, save_changes,
// get_selection, get_word and replace_selection, seen as the interface
// above.
template <class PageViewT>
class PageViewToolAdapter : public CustomToolPageView {
public:
    explicit PageViewToolAdapter(PageViewT& pageview) : pageview_(pageview) {}
    std::shared_ptr<Notebook> tool_notebook() const override { return shared_notebook(pageview_.notebook()); }
    std::shared_ptr<Page> tool_page() const override { return pageview_.page(); }
    void save_changes() override { pageview_.save_changes(); }
    std::optional<std::string> get_selection(const std::optional<std::string>& format) override {
        return pageview_.get_selection(format);
    }
    std::optional<std::string> get_word(const std::optional<std::string>& format) override {
        return pageview_.get_word(format);
    }
    void replace_selection(const std::string& text, const std::optional<std::string>& autoselect) override {
        pageview_.replace_selection(text, autoselect);
    }

private:
    PageViewT& pageview_;
};

// Windows that show a page view (the main window, page windows) implement
// this, so that a tool started from a widget in them finds its page.
class CustomToolWindow {
public:
    virtual ~CustomToolWindow() = default;
    virtual CustomToolPageView* custom_tool_pageview() = 0;
};

// The definition of one tool: a desktop entry with the keys
// "X-Quenzo-ExecTool", "X-Quenzo-ReadOnly", "X-Quenzo-ShowInToolBar",
// "X-Quenzo-ShowInContextMenu" and "X-Quenzo-ReplaceSelection".
class CustomToolDict : public DesktopEntryDict {
public:
    static constexpr const char* TYPE = "X-Quenzo-CustomTool";
    // The stock execute icon, shown when a tool has no icon of its own.
    static constexpr const char* STOCK_EXECUTE = "gtk-execute";

    CustomToolDict();

    std::string icon() const;
    std::string execcmd() const { return get("X-Quenzo-ExecTool").value_or(""); }
    bool isreadonly() const { return get_bool("X-Quenzo-ReadOnly"); }
    bool showintoolbar() const { return get_bool("X-Quenzo-ShowInToolBar"); }
    bool replaceselection() const { return get_bool("X-Quenzo-ReplaceSelection"); }
    // "Page", "Text" or nothing.
    std::optional<std::string> showincontextmenu() const;

    // Sets the values (one change), then derives the context from the
    // command unless the values set it. A refused value changes nothing.
    void update(const std::vector<std::pair<std::string, std::string>>& values);

    bool isvalid() const override;
    // The icon file, else the themed icon, else the stock execute icon.
    Glib::RefPtr<Gdk::Pixbuf> get_pixbuf(Gtk::IconSize size) const override;

    // Tools expand their command from the notebook, the page and the page
    // view (see expand_command); a list of texts is refused with "Custom
    // commands needs 3 arguments".
    std::vector<std::string> parse_exec(const std::vector<std::string>& args) const override;

protected:
    // After every successful update.
    virtual void on_updated() {}
};

// A tool bound to its definition file in the "customtools" folder.
class CustomTool : public CustomToolDict {
public:
    explicit CustomTool(ConfigFilePtr file);
    ~CustomTool() override;

    // The file name without ".desktop".
    std::string key() const override;
    const ConfigFilePtr& config_file() const { return file_; }
    void rebind(ConfigFilePtr file) { file_ = std::move(file); }

    // Replaces every value by those of the file; clears `modified`.
    void read();
    // Writes the user file (announcing it), then clears `modified`.
    void write();
    bool modified() const { return modified_; }

    // The command as arguments, with the field codes expanded. "%f" makes
    // a temporary copy of the page source that the tool remembers;
    // `pageview` may be null (then "%t" and "%T" are empty).
    std::vector<std::string> expand_command(Notebook& notebook, Page& page, CustomToolPageView* pageview);
    // Runs the tool in its mode (see the file comment). Failures throw;
    // a failed run leaves the page as it was.
    void run(Notebook& notebook, Page& page, CustomToolPageView* pageview);
    // The remembered temporary copy of the page source, if any.
    std::optional<std::string> tmpfile_path() const;

protected:
    void on_updated() override { modified_ = true; }
    std::string file_path() const override;

private:
    // A tool runs on a page only: the entry's plain run (arguments given
    // as they are) is no way in.
    using CustomToolDict::run;
    void forget_tmpfile();
    ConfigFilePtr file_;
    bool modified_ = false;
    std::unique_ptr<TmpFile> tmpfile_;
};

using CustomToolPtr = std::shared_ptr<CustomTool>;

// The user's tools in their order. Emits "changed" (no arguments) after
// any change of the list or of a tool, made by this manager or another.
class CustomToolManager : public SignalEmitter, public ConnectorMixin {
    QUENZO_SIGNALS(CustomToolManager)
public:
    static constexpr const char* LIST_FILE = "customtools/customtools.list";

    CustomToolManager();
    ~CustomToolManager() override;

    // The valid tools in the order of the list.
    std::vector<CustomToolPtr> tools();
    // The keys of the list, valid or not.
    const std::vector<std::string>& keys() const { return names_; }

    // A key, or a tool name that is turned into one; null when no file
    // exists for it.
    CustomToolPtr get_tool(const std::string& name);
    // A new tool named `name` with further keys of the definition; fails
    // (Error) before writing anything when the result is no valid tool.
    CustomToolPtr create(const std::string& name, const std::vector<std::pair<std::string, std::string>>& properties);
    // Removes the user's file (a default stays) and the key from the list.
    void remove(const std::string& key);
    void remove(const CustomTool& tool) { remove(tool.key()); }
    // Position in the list, or nothing.
    std::optional<std::size_t> index(const std::string& key) const;
    // Moves the tool to position i; a position outside the list changes
    // nothing.
    void reorder(const std::string& key, long i);
    void reorder(const CustomTool& tool, long i) { reorder(tool.key(), i); }

    // Runs a tool (key or name) for a page view; logs "Execute custom tool
    // %s" and reports a failure (log, and the error dialog in the GUI).
    void run_custom_tool(CustomToolPageView& pageview, const std::string& tool);
    // The same for the page view of the window that holds `widget`.
    void run_custom_tool(Gtk::Widget& widget, const std::string& tool);

private:
    void read_list();
    void write_list();
    void on_list_changed();
    void on_tool_changed(const std::string& key);
    void watch_tool(const CustomToolPtr& tool);

    ConfigFilePtr list_file_;
    std::vector<std::string> names_;
    std::map<std::string, CustomToolPtr> tools_;
    std::map<std::string, ScopedConnection> tool_connections_;
    SignalHandler list_changed_handler_;
};

// The key stem of a tool name: lower case, without the characters that
// file names and desktop keys cannot hold.
std::string custom_tool_stem(const std::string& name);

}  // namespace quenzo::gui
