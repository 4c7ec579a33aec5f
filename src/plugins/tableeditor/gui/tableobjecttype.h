#pragma once
// The object type "table" of the table editor plugin: made when the plugin
// is enabled, it takes every table of a page the editor loads (from the
// parse tree, from the editor's token form, or from wiki text held by a
// generic object), makes the grid widgets, writes tables back, and asks for
// the columns of a new table. It keeps the widgets it made (weakly) to give
// them changed plugin preferences.
//
// Main thread only.

#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <memory>
#include <vector>

#include "gui/pageview/objectanchors.h"
#include "insertedobjects/insertedobjects.h"
#include "plugins/tableeditor/gui/tablemodel.h"

namespace quenzo {

class PluginRegistry;

namespace tableeditor {

class TableViewWidget;

class TableViewObjectType : public InsertedObjectTypeExtension, public gui::TableObjectTypeInterface {
public:
    using plugin_type = PluginClass;

    TableViewObjectType(PluginClass& plugin, InsertedObjectTypeMap& map);

    // Runs the column dialog; ObjectCreationCancelled when it is cancelled.
    // The new table has as many empty rows as columns.
    std::shared_ptr<InsertedObjectModel> new_model_interactive(GtkWindow* parent, Notebook* notebook,
                                                               Page* page) override;
    std::shared_ptr<InsertedObjectWidget> create_widget(InsertedObjectModel& model) override;

    std::shared_ptr<InsertedObjectModel> model_from_element(const Attributes& attrib, const Element& element) override;
    std::shared_ptr<InsertedObjectModel> model_from_tokens(const TokenList& tokens) override;
    void dump(Builder& builder, InsertedObjectModel& model) const override;

    // Gives the preferences to every live widget.
    void on_preferences_changed();
    // The live widgets made by this type.
    std::vector<std::shared_ptr<TableViewWidget>> widgets() const;

protected:
    std::shared_ptr<InsertedObjectModel> do_model_from_data(Notebook* notebook, Page* page, ConfigDict& attrib,
                                                            std::string_view data) override;
    ObjectData do_data_from_model(InsertedObjectModel& model) const override;

private:
    // Attributes validated by the type's definitions, absent ones left out.
    Attributes checked(const Attributes& attrib) const;

    PluginClass& plugin_;
    mutable std::vector<std::weak_ptr<TableViewWidget>> widgets_;
};

}  // namespace tableeditor

// Joins the object type to the plugin "tableeditor" of the registry.
void add_tableeditor_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo
