/*
 * Connects tables to the page's object system: each way in (dialog, parse tree, tokens, wiki text)
 * ends in a new TableModel, and each way out starts from the content() of that model. Widgets are
 * made on top of a model, get the plugin preferences at once, and are remembered weakly so that
 * later preference changes reach them without keeping them alive.
 */
#include "plugins/tableeditor/gui/tableobjecttype.h"

#include <gtkmm/window.h>

#include "base/i18n.h"
#include "config/definitions.h"
#include "pluginframework/plugin.h"
#include "plugins/tableeditor/gui/edittabledialog.h"
#include "plugins/tableeditor/gui/tableviewwidget.h"

namespace quenzo {

namespace tableeditor {

namespace {

InsertedObjectType::Info table_info() {
    return {"table",
            tr("Table"),
            "quenzo-insert-table",
            false,
            {{"aligns", std::make_shared<String>(Value())}, {"wraps", std::make_shared<String>(Value())}}};
}

// The cast is to a reference, so a model of another type throws std::bad_cast instead of giving a
// null pointer.
TableModel& table_model(InsertedObjectModel& model) { return dynamic_cast<TableModel&>(model); }

}  // namespace

TableViewObjectType::TableViewObjectType(PluginClass& plugin, InsertedObjectTypeMap& map)
    : InsertedObjectTypeExtension(plugin, map, table_info()), plugin_(plugin) {
    connectto(plugin_.preferences(), "changed", [this] { on_preferences_changed(); });
}

Attributes TableViewObjectType::checked(const Attributes& attrib) const {
    Attributes out;
    auto dict = parse_attrib(attrib);
    // Null entries are skipped, so an attribute without a value stays absent from the table
    // instead of being stored as null.
    for (const auto& [key, value] : dict->all_items())
        if (!value.is_null()) out.set(key, value);
    return out;
}

std::shared_ptr<InsertedObjectModel> TableViewObjectType::new_model_interactive(GtkWindow* parent, Notebook*,
                                                                                Page*) {
    Gtk::Window* window = parent ? Glib::wrap(parent) : nullptr;
    std::optional<ColumnDefinition> definition = EditTableDialog(window).run_for_definition();
    // Leaves by exception because the caller expects a model; nothing has been created at this
    // point.
    if (!definition) throw ObjectCreationCancelled("Table creation cancelled");
    Attributes attrib{{"aligns", Value(join_aligns(definition->aligns))},
                      {"wraps", Value(join_wraps(definition->wraps))}};
    TableContent content{checked(attrib), definition->headers, {}};
    // Three titles give three rows of three empty cells each.
    content.rows.assign(definition->headers.size(), std::vector<std::string>(definition->headers.size()));
    return std::make_shared<TableModel>(std::move(content));
}

std::shared_ptr<InsertedObjectWidget> TableViewObjectType::create_widget(InsertedObjectModel& model) {
    auto widget = std::make_shared<TableViewWidget>(table_model(model));
    widget->set_preferences(plugin_.preferences());
    // Entries of destroyed widgets are cleared on each creation, so the list does not grow as
    // pages are opened and closed.
    std::erase_if(widgets_, [](const auto& weak) { return weak.expired(); });
    widgets_.push_back(widget);
    return widget;
}

std::shared_ptr<InsertedObjectModel> TableViewObjectType::model_from_element(const Attributes& attrib,
                                                                             const Element& element) {
    return std::make_shared<TableModel>(table_from_element(checked(attrib), element));
}

std::shared_ptr<InsertedObjectModel> TableViewObjectType::model_from_tokens(const TokenList& tokens) {
    return std::make_shared<TableModel>(table_from_tokens(tokens));
}

std::shared_ptr<InsertedObjectModel> TableViewObjectType::do_model_from_data(Notebook*, Page*, ConfigDict& attrib,
                                                                             std::string_view data) {
    Attributes plain;
    // The reader takes plain attributes, so null entries are dropped here first; the type's
    // definitions are applied only afterwards, to the attributes that the reader returns.
    for (const auto& [key, value] : attrib.all_items())
        if (!value.is_null()) plain.set(key, value);
    TableContent content = table_from_wiki_text(std::move(plain), data);
    content.attrib = checked(content.attrib);
    return std::make_shared<TableModel>(std::move(content));
}

ObjectData TableViewObjectType::do_data_from_model(InsertedObjectModel& model) const {
    // Only the type goes into the attributes; the table itself travels in the text.
    return {Attributes{{"type", Value("table")}}, table_find_text(table_model(model).content())};
}

void TableViewObjectType::dump(Builder& builder, InsertedObjectModel& model) const {
    dump_table(builder, table_model(model).content());
}

// Hands out owning pointers, so a widget cannot vanish while the caller walks the result. Expired
// entries are pruned on the way, which is why the list is mutable in this const method.
std::vector<std::shared_ptr<TableViewWidget>> TableViewObjectType::widgets() const {
    std::vector<std::shared_ptr<TableViewWidget>> alive;
    std::erase_if(widgets_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : widgets_)
        if (auto widget = weak.lock()) alive.push_back(std::move(widget));
    return alive;
}

void TableViewObjectType::on_preferences_changed() {
    for (const auto& widget : widgets()) widget->set_preferences(plugin_.preferences());
}

}  // namespace tableeditor

void add_tableeditor_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes(
        "tableeditor", {InsertedObjectTypeExtension::extension_class<tableeditor::TableViewObjectType>()});
}

}  // namespace quenzo
