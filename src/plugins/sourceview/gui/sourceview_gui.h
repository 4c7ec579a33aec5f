#pragma once
// Code blocks in the editor: each block's text lives in a highlighting
// source buffer of GtkSourceView (SourceViewBuffer), shared by every view
// of the page, and shows in a SourceViewWidget, a source editor embedded in
// the page with line numbers and the plugin's preferences applied. The GUI
// puts SourceViewGuiObjectType in the place of the headless type, so that
// the command line and the editor know one plugin; it also gives the
// "theme" preference the library's colour schemes as choices.
//
// Pages may hold many blocks: a widget costs one source view and a shared
// style sheet; the language and scheme lists are read once per process,
// and only when first needed.
//
// Main thread only.

#include <gtkmm/menu.h>
#include <gtkmm/textbuffer.h>
#include <gtkmm/textview.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/insertedobjectwidget.h"
#include "gui/pageview/find.h"
#include "pluginframework/plugin.h"
#include "plugins/sourceview/sourceview.h"

typedef struct _GtkSourceStyleSchemeManager GtkSourceStyleSchemeManager;

namespace quenzo {

// The languages the library highlights, display name -> language id,
// hidden ones left out; read on first use.
const std::map<std::string, std::string>& sourceview_languages();
// Their display names in the order users look for them: without regard to
// case.
const std::vector<std::string>& sourceview_language_names();
// The library's colour schemes, the user's "sourceview" plugin folder
// searched too; made on first use.
GtkSourceStyleSchemeManager* sourceview_scheme_manager();
// The scheme ids; an empty list is logged as an error once.
const std::vector<std::string>& sourceview_styles();

// The model of a code block: its attributes and its text in a source buffer
// that highlights the language of "lang", with bracket matching, and with
// the find of the page editor.
class SourceViewBuffer : public CodeBlockModel,
                         public gui::TextBufferFindMixin,
                         public std::enable_shared_from_this<SourceViewBuffer> {
public:
    // `data` as stored: the text and one newline.
    SourceViewBuffer(const ConfigDict& attrib, std::optional<ValueMap> as_read, std::string_view data);

    // A GtkSourceBuffer.
    const Glib::RefPtr<Gtk::TextBuffer>& buffer() const { return buffer_; }
    std::string text() const override;
    // Sets the colour scheme; an unknown id is logged and changes nothing.
    void set_theme(const std::string& theme);

protected:
    void apply_language(const std::string& lang) override;

private:
    // Two tags of its own made first, for the find mixin.
    SourceViewBuffer(Glib::RefPtr<Gtk::TextBuffer> buffer, const ConfigDict& attrib,
                     std::optional<ValueMap> as_read, std::string_view data);
    Glib::RefPtr<Gtk::TextBuffer> buffer_;
};

// The embedded editor of one code block.
class SourceViewWidget : public TextViewWidget {
public:
    explicit SourceViewWidget(std::shared_ptr<SourceViewBuffer> model);

    SourceViewBuffer& model() const { return *model_; }
    // Scheme (on the buffer), indentation, home key, current line, right
    // margin, tab width, border and wrapping from the plugin's preferences.
    void set_preferences(const ConfigDict& preferences);
    // Shows line numbers as the attributes say.
    void on_attrib_changed();
    bool line_numbers_shown();
    // Puts "Syntax", "Show Line Numbers" and a separator in front of the
    // view's own items.
    void on_populate_popup(Gtk::Menu& menu);

private:
    std::shared_ptr<SourceViewBuffer> model_;
    ScopedConnection attrib_changed_;
};

// The "code" type with the editor's models, widgets and insert dialog. It
// keeps the widgets it made weakly and gives them changed preferences.
class SourceViewGuiObjectType : public SourceViewObjectType {
public:
    SourceViewGuiObjectType(PluginClass& plugin, InsertedObjectTypeMap& map);

    // Asks with InsertCodeBlockDialog; ObjectCreationCancelled when the user
    // cancels.
    std::shared_ptr<InsertedObjectModel> new_model_interactive(GtkWindow* parent, Notebook* notebook,
                                                               Page* page) override;
    std::shared_ptr<InsertedObjectWidget> create_widget(InsertedObjectModel& model) override;
    void on_preferences_changed();
    // The live widgets.
    std::vector<std::shared_ptr<SourceViewWidget>> widgets() const;

protected:
    std::shared_ptr<InsertedObjectModel> do_model_from_data(Notebook* notebook, Page* page, ConfigDict& attrib,
                                                            std::string_view data) override;

private:
    mutable std::vector<std::weak_ptr<SourceViewWidget>> widgets_;
};

// The plugin's GUI joins its entry in the table of plugins.
void add_sourceview_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo
