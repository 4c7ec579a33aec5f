/*
 * Carries a code block from stored page data to a model and back, and writes its exported forms.
 * parse_attrib checks the page's attributes but keeps the raw ones beside them; do_model_from_data
 * hands both to a model, and do_data_from_model gets back data in which only changed attributes
 * replace raw ones. The export functions work from attributes and data directly, without a model.
 */
#include "plugins/sourceview/sourceview.h"

#include <stdexcept>

#include "base/i18n.h"
#include "formats/markdown.h"
#include "parse/encode.h"
#include "parse/tokens.h"

namespace quenzo {

// The labels are translated once, on the first call, and stay so for the life of the process.
// Their order matters: the descriptor takes entry 1 as the default.
const std::vector<std::string>& sourceview_wrap_modes() {
    static const std::vector<std::string> modes{
        tr("Never wrap lines"),
        tr("Try wrap at word boundaries or character"),
        tr("Always wrap at character"),
        tr("Always wrap at word boundaries"),
    };
    return modes;
}

PluginDescriptor sourceview_plugin_descriptor() {
    PluginDescriptor d;
    d.key = SOURCEVIEW_PLUGIN_KEY;
    d.config_key = "SourceViewPlugin";
    d.info = PluginInfo{tr("Source View"),
                        tr("This plugin allows inserting 'Code Blocks' in the page. These will be\n"
                           "shown as embedded widgets with syntax highlighting, line numbers etc.\n"
                           "\n"
                           "This is a core plugin shipping with quenzo.\n"),
                        "The Quenzo developers", "Plugins:Source View"};
    // Built from the same list as the default, so the default is always an allowed choice.
    ValueList wrap_modes;
    for (const std::string& mode : sourceview_wrap_modes()) wrap_modes.emplace_back(mode);
    d.preferences = {
        {"auto_indent", "bool", tr("Auto indenting"), Value(true)},
        {"smart_home_end", "bool", tr("Smart Home key"), Value(true)},
        {"highlight_current_line", "bool", tr("Highlight current line"), Value(false)},
        {"show_right_margin", "bool", tr("Show right margin"), Value(false)},
        {"right_margin_position", "int", tr("Right margin position"), Value(72), ConfigCheck::range(1, 1000)},
        {"tab_width", "int", tr("Tab width"), Value(4), ConfigCheck::range(1, 80)},
        {"border_width", "int", tr("Border width"), Value(3), ConfigCheck::range(1, 20)},
        {"wrap_mode", "choice", tr("Text wrap mode"), Value(sourceview_wrap_modes()[1]),
         ConfigCheck::choices(wrap_modes)},
        // The schemes are the library's: the GUI gives the choices.
        {"theme", "choice", tr("Theme"), Value(SOURCEVIEW_THEME_NOT_FOUND),
         ConfigCheck::definition<StringAllowEmpty>()},
    };
    d.extension_classes = {InsertedObjectTypeExtension::extension_class<SourceViewObjectType>()};
    // Without a toolkit nothing needs the library; the GUI says whether it
    // has it.
    d.check_dependencies = [] { return DependencyCheck{true, {{"GtkSourceView", true, false}}}; };
    return d;
}

std::string code_from_data(std::string_view data) {
    // Takes off one newline at most: "a\n\n" becomes "a\n", and get_object_data adds one back.
    // Empty data and a lone newline both give empty text, so the model has to remember which it
    // was.
    if (data.ends_with('\n')) data.remove_suffix(1);
    return std::string(data);
}

// ---- CodeBlockModel ---------------------------------------------------------

CodeBlockModel::CodeBlockModel(const ConfigDict& attrib, std::optional<ValueMap> as_read, bool data_was_empty)
    : attrib_(attrib.copy()), data_was_empty_(data_was_empty) {
    // loaded_ is the baseline that later edits are compared with. For a new block both maps stay
    // empty, so each attribute that is not null gets written.
    if (as_read) {
        as_read_ = std::move(*as_read);
        for (const auto& [key, value] : attrib_->all_items()) loaded_.set(key, value);
    }
}

// Lays only real changes over the page's raw attributes. If the page gave just lang="python",
// linenumbers is true in both attrib_ and loaded_ and stays out; after
// set_show_line_numbers(false) the two differ and it is written.
ObjectData CodeBlockModel::get_object_data() const {
    std::string code = text();
    // Empty text read from "" goes back as "", but empty text read from "\n" goes back as "\n".
    ObjectData object{{}, code.empty() && data_was_empty_ ? code : code + "\n"};
    for (const auto& [key, value] : as_read_)
        if (!value.is_null()) object.attrib.set(key, value);
    for (const auto& [key, value] : attrib_->all_items()) {
        const Value* loaded = loaded_.find(key);
        // The raw form copied above stands, even where the check converted it. Changing a value
        // and setting it back thus restores the page's own form.
        if (loaded && *loaded == value) continue;
        // A value changed to null must also remove the raw one, or the old value would be written
        // again.
        if (value.is_null())
            object.attrib.erase(key);
        else
            object.attrib.set(key, value);
    }
    return object;
}

bool CodeBlockModel::show_line_numbers() const { return attrib_->get("linenumbers", Value(true)).truthy(); }

std::string CodeBlockModel::language() const {
    Value lang = attrib_->get("lang");
    return lang.is_string() ? lang.as_string() : std::string();
}

void CodeBlockModel::set_show_line_numbers(bool show) {
    attrib_->set("linenumbers", Value(show));
    emit("changed");
}

void CodeBlockModel::set_language(const std::string& lang) {
    attrib_->set("lang", Value(lang));
    // Runs before the model's "changed", so its listeners find the view's language already
    // applied.
    apply_language(lang);
    emit("changed");
}

// ---- export forms -------------------------------------------------------------

std::vector<std::string> code_block_markdown(const std::string& lang, std::string_view data) {
    return formats::markdown::fenced_code_block(lang, data);
}

std::vector<std::string> code_block_html(const std::string& lang, std::string_view data) {
    // The highlighter of exported pages knows batch files as "dos".
    const std::string css_class = lang == "dosbatch" ? "dos" : lang;
    // The two are encoded separately because one stands inside a quoted attribute and the other in
    // element content. Without a language the class is empty.
    return {"<pre><code class=\"" + encode_xml_attrib(css_class) + "\">" + encode_xml_text(data) +
            "</code></pre>\n"};
}

// ---- SourceViewObjectType -------------------------------------------------------

namespace {

InsertedObjectType::Info code_type_info() {
    InsertedObjectType::Info info;
    info.name = "code";
    info.label = tr("Code Block");
    // Defaults for what a page leaves out; they reach loaded_ too, which is how get_object_data
    // tells them from edits.
    info.object_attr = {
        {"lang", std::make_shared<String>(Value())},
        {"linenumbers", std::make_shared<Boolean>(Value(true))},
    };
    return info;
}

std::string lang_of(const ConfigDict& attrib) {
    Value lang = attrib.get("lang");
    return lang.is_string() ? lang.as_string() : std::string();
}

}  // namespace

SourceViewObjectType::SourceViewObjectType(PluginClass& plugin, InsertedObjectTypeMap& map)
    : InsertedObjectTypeExtension(plugin, map, code_type_info()) {}

std::unique_ptr<ConfigDict> SourceViewObjectType::parse_attrib(const ValueMap& attrib) const {
    auto dict = std::make_unique<AttributesAsRead>(attrib);
    // Checks the dictionary's own values; as_read was copied in the constructor and keeps what the
    // page gave.
    dict->define(object_attr());
    return dict;
}

std::optional<ValueMap> SourceViewObjectType::as_read_of(const ConfigDict& attrib) {
    // A dictionary of another kind has no raw attributes to keep, and the model then treats the
    // block as new.
    if (const auto* kept = dynamic_cast<const AttributesAsRead*>(&attrib)) return kept->as_read;
    return std::nullopt;
}

std::shared_ptr<InsertedObjectWidget> SourceViewObjectType::create_widget(InsertedObjectModel&) {
    throw std::logic_error("Code blocks are shown by the GUI only");
}

std::shared_ptr<InsertedObjectModel> SourceViewObjectType::do_model_from_data(Notebook*, Page*, ConfigDict& attrib,
                                                                              std::string_view data) {
    return std::make_shared<CodeBlockText>(attrib, as_read_of(attrib), data);
}

ObjectData SourceViewObjectType::do_data_from_model(InsertedObjectModel& model) const {
    // Needs only the common base, so it serves models with or without a view. A foreign model
    // makes the cast throw std::bad_cast.
    return dynamic_cast<CodeBlockModel&>(model).get_object_data();
}

std::optional<InsertedObjectType::Lines> SourceViewObjectType::format_markdown(DumperClass& dumper, ConfigDict& attrib,
                                                                               std::string_view data) const {
    // Markdown page files keep the object form, which reads back as the
    // same block; a bare fence would come back as verbatim text without the
    // block's attributes. The fence is for readers of exported pages.
    if (auto* markdown = dynamic_cast<formats::markdown::Dumper*>(&dumper); markdown && markdown->native())
        return std::nullopt;
    return code_block_markdown(lang_of(attrib), data);
}

std::optional<InsertedObjectType::Lines> SourceViewObjectType::format_html(DumperClass&, ConfigDict& attrib,
                                                                           std::string_view data) const {
    return code_block_html(lang_of(attrib), data);
}

}  // namespace quenzo
