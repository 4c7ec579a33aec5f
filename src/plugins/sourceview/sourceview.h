#pragma once
// The source view plugin (key "sourceview"): pages hold code blocks,
// objects of type "code" whose data is source text and whose attributes
// name the language ("lang") and whether lines are numbered
// ("linenumbers"). The editor shows them as embedded source editors with
// syntax highlighting.
//
// This half needs no toolkit: the plugin's entry in the table of plugins,
// the object type as the command line uses it (attributes, data form and
// the Markdown and HTML output of exports) and the model of a code block
// without a view. The GUI half (gui/) puts in place of this type one that
// makes the highlighting buffer, the widget and the insert dialog, and
// fills in what only the source-view library knows (its colour schemes).
//
// A code block that nobody edits is written back exactly as it was read:
// attributes the page did not have stay out (a missing "linenumbers" does
// not become "True"), so saving an untouched page changes nothing.
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/configdict.h"
#include "insertedobjects/insertedobjects.h"
#include "pluginframework/plugin.h"

namespace quenzo {

inline constexpr const char* SOURCEVIEW_PLUGIN_KEY = "sourceview";
// The value of the "theme" preference when the library has no schemes.
inline constexpr const char* SOURCEVIEW_THEME_NOT_FOUND = "not found";

// The four labels of the "wrap_mode" preference, stored as shown: never,
// word or character, character, word.
const std::vector<std::string>& sourceview_wrap_modes();

// The plugin's entry in the table of built-in plugins. Without the GUI the
// "theme" preference takes any text, so that a command that loads the
// plugin keeps the user's choice.
PluginDescriptor sourceview_plugin_descriptor();

// Object attributes checked by the type's definitions, and also as the page
// gave them.
class AttributesAsRead : public ConfigDict {
public:
    explicit AttributesAsRead(const ValueMap& attrib) : ConfigDict(attrib), as_read(attrib) {}
    ValueMap as_read;
};

// The text a code block shows for its data: one trailing newline less.
std::string code_from_data(std::string_view data);

// What a code block holds, whichever view shows it: its attributes (whose
// "changed" the widgets follow) and its text. "changed" of the model tells
// the page to save.
class CodeBlockModel : public InsertedObjectModel {
public:
    // `as_read`: the attributes the page gave, written back as they were
    // unless they change; nullopt for a new block, whose attributes are all
    // written. `data_was_empty`: an empty block read without even a
    // newline is written so again while it stays empty.
    CodeBlockModel(const ConfigDict& attrib, std::optional<ValueMap> as_read, bool data_was_empty = false);

    ConfigDict& object_attrib() const { return *attrib_; }
    // The code, without the data's trailing newline.
    virtual std::string text() const = 0;
    // The attributes and the text plus one newline.
    ObjectData get_object_data() const;

    void set_show_line_numbers(bool show);
    // Sets "lang", applies it and emits "changed".
    void set_language(const std::string& lang);
    bool show_line_numbers() const;
    // Empty without one.
    std::string language() const;

protected:
    // Where the view takes the language in.
    virtual void apply_language(const std::string&) {}

private:
    std::unique_ptr<ConfigDict> attrib_;
    ValueMap as_read_;
    // The checked values at load: a value that differs now was changed.
    ValueMap loaded_;
    bool data_was_empty_;
};

// A code block's model where no view shows it.
class CodeBlockText : public CodeBlockModel {
public:
    CodeBlockText(const ConfigDict& attrib, std::optional<ValueMap> as_read, std::string_view data)
        : CodeBlockModel(attrib, std::move(as_read), data.empty()), text_(code_from_data(data)) {}
    std::string text() const override { return text_; }

private:
    std::string text_;
};

// Output lines of a code block for exports; `lang` empty without a language.
std::vector<std::string> code_block_markdown(const std::string& lang, std::string_view data);
std::vector<std::string> code_block_html(const std::string& lang, std::string_view data);

// The object type "code". Here without views: models are CodeBlockText and
// there is no widget.
class SourceViewObjectType : public InsertedObjectTypeExtension {
public:
    SourceViewObjectType(PluginClass& plugin, InsertedObjectTypeMap& map);

    // An AttributesAsRead.
    std::unique_ptr<ConfigDict> parse_attrib(const ValueMap& attrib) const override;
    // A fault (std::logic_error): only the GUI shows code blocks.
    std::shared_ptr<InsertedObjectWidget> create_widget(InsertedObjectModel& model) override;

    // The plugin's preferences.
    ConfigDict& preferences() const { return plugin().preferences(); }

protected:
    std::shared_ptr<InsertedObjectModel> do_model_from_data(Notebook* notebook, Page* page, ConfigDict& attrib,
                                                            std::string_view data) override;
    ObjectData do_data_from_model(InsertedObjectModel& model) const override;
    std::optional<Lines> format_markdown(DumperClass& dumper, ConfigDict& attrib,
                                         std::string_view data) const override;
    std::optional<Lines> format_html(DumperClass& dumper, ConfigDict& attrib, std::string_view data) const override;

    // The page's own attributes when the dictionary kept them, else all.
    static std::optional<ValueMap> as_read_of(const ConfigDict& attrib);
};

}  // namespace quenzo
