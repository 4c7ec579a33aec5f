/*
 * Keeps the inserted-object types under their lower-cased names and turns stored attributes and
 * data into models or export lines. Attributes pass through parse_attrib(), whose dictionary then
 * goes to the type's own do_model_from_data() or format method. A plugin's type enters the map
 * after its construction and leaves through its teardown, which announces the change, or through
 * its destructor, which does not. The map holds plain pointers, so a type has to take its entry
 * out before it dies.
 */
#include "insertedobjects/insertedobjects.h"

#include <cxxabi.h>

#include <cstdlib>
#include <stdexcept>
#include <typeinfo>

#include "base/log.h"
#include "base/strings.h"

namespace quenzo {

namespace {

const Logger insertedobjects_log("quenzo.insertedobjects");

// Overrides a definition in place and appends a missing one, so the other entries keep their order
// and no key appears twice. For the name "table" and the keys ("id", "rows") the result is ("id",
// "rows", "type"), with "id" replaced by the plain string definition and "type" defaulting to
// "table".
ConfigDict::Definitions with_type_and_id(ConfigDict::Definitions definitions, const std::string& name) {
    auto set = [&definitions](const std::string& key, ConfigDefinitionPtr definition) {
        for (auto& entry : definitions) {
            if (entry.first == key) {
                entry.second = std::move(definition);
                return;
            }
        }
        definitions.emplace_back(key, std::move(definition));
    };
    set("type", std::make_shared<String>(Value(name)));
    set("id", std::make_shared<String>(Value()));
    return definitions;
}

}  // namespace

const SignalTable& InsertedObjectModel::class_signal_table() {
    static const SignalTable table("InsertedObjectModel",
                                   {SignalSpec::of<>("changed"),
                                    SignalSpec::of<ObjectContentPtr, ObjectContentPtr>("content-replaced")},
                                   {&SignalEmitter::class_signal_table()});
    return table;
}

// ---- InsertedObjectType ----------------------------------------------------

InsertedObjectType::InsertedObjectType(Info info) : info_(std::move(info)) {
    if (info_.name.empty() || info_.label.empty())
        throw std::logic_error("An inserted-object type needs a name and a label");
    // Only the object_attr member is moved from here, so info_.name can still be read in the same
    // call.
    info_.object_attr = with_type_and_id(std::move(info_.object_attr), info_.name);
}

// The given values go in first and the definitions are applied to them afterwards. An empty map
// therefore yields the defaults, which new_object() relies on.
std::unique_ptr<ConfigDict> InsertedObjectType::parse_attrib(const ValueMap& attrib) const {
    auto dict = std::make_unique<ConfigDict>(attrib);
    dict->define(info_.object_attr);
    return dict;
}

// Goes through the virtual parse_attrib(), so a type with a dictionary of its own also shapes its
// new objects. The data stays an empty string.
ObjectData InsertedObjectType::new_object() const {
    auto attrib = parse_attrib({});
    ObjectData object;
    for (const auto& [key, value] : attrib->all_items()) object.attrib.set(key, value);
    return object;
}

std::shared_ptr<InsertedObjectModel> InsertedObjectType::new_model_interactive(GtkWindow*, Notebook* notebook,
                                                                               Page* page) {
    ObjectData object = new_object();
    return model_from_data(notebook, page, object.attrib, object.data);
}

// The dictionary made here is destroyed on return, so do_model_from_data() must copy what the
// model is to keep and not hold on to the reference.
std::shared_ptr<InsertedObjectModel> InsertedObjectType::model_from_data(Notebook* notebook, Page* page,
                                                                         const ValueMap& attrib,
                                                                         std::string_view data) {
    auto dict = parse_attrib(attrib);
    return do_model_from_data(notebook, page, *dict, data);
}

// Skips parse_attrib(): the caller's dictionary is used as it is, and changes made to it by the
// type are visible to the caller.
std::shared_ptr<InsertedObjectModel> InsertedObjectType::model_from_data(Notebook* notebook, Page* page,
                                                                         ConfigDict& attrib,
                                                                         std::string_view data) {
    return do_model_from_data(notebook, page, attrib, data);
}

// The name must match exactly: "html" is found, "HTML" gives nullopt. An unknown format and a
// known one whose method is not overridden look the same to the caller.
std::optional<InsertedObjectType::Lines> InsertedObjectType::try_format(std::string_view format,
                                                                        DumperClass& dumper,
                                                                        const ValueMap& attrib,
                                                                        std::string_view data) const {
    using Method = std::optional<Lines> (InsertedObjectType::*)(DumperClass&, ConfigDict&, std::string_view) const;
    static const std::pair<std::string_view, Method> methods[] = {
        {"html", &InsertedObjectType::format_html},         {"latex", &InsertedObjectType::format_latex},
        {"markdown", &InsertedObjectType::format_markdown}, {"rst", &InsertedObjectType::format_rst},
        {"plain", &InsertedObjectType::format_plain},       {"wiki", &InsertedObjectType::format_wiki},
    };
    for (const auto& [name, method] : methods) {
        if (name == format) {
            // Parsed only after a format has matched, so an unknown name costs no validation.
            auto dict = parse_attrib(attrib);
            // A call through a pointer to a virtual member still dispatches on the object, so the
            // derived class's override runs although the table names the base methods.
            return (this->*method)(dumper, *dict, data);
        }
    }
    return std::nullopt;
}

InsertedObjectType::Lines InsertedObjectType::format(std::string_view format, DumperClass& dumper,
                                                     const ValueMap& attrib, std::string_view data) const {
    // Tests whether there is a result, not whether it has lines: an empty list counts as a
    // rendering and does not throw.
    if (auto lines = try_format(format, dumper, attrib, data)) return *lines;
    // The qualification is needed because the member format() hides the text function of the same
    // name here.
    throw NoObjectFormatError(
        quenzo::format("No \"%s\" formatting defined for objecttype \"%s\"", format, name()));
}

std::string InsertedObjectType::type_description() const {
    // The class is polymorphic, so typeid of *this names the object's dynamic class and not this
    // base.
    const char* mangled = typeid(*this).name();
    int status = 0;
    // __cxa_demangle() returns memory from malloc, hence std::free as the deleter. On failure it
    // returns null and the mangled name is used instead.
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                          &std::free);
    std::string full = status == 0 && demangled ? demangled.get() : mangled;
    auto colon = full.rfind("::");
    return colon == std::string::npos ? full : full.substr(colon + 2);
}

const SignalTable& InsertedObjectTypeMap::class_signal_table() {
    static const SignalTable table("InsertedObjectTypeMap", {SignalSpec::of<>("changed")},
                                   {&SignalEmitter::class_signal_table()});
    return table;
}

// ---- InsertedObjectTypeExtension -------------------------------------------

InsertedObjectTypeExtension::InsertedObjectTypeExtension(PluginClass& plugin, InsertedObjectTypeMap& map, Info info)
    : InsertedObjectType(std::move(info)), ExtensionBase(plugin, map), map_(&map) {
    // Runs while the object is still whole, so "changed" handlers can be told of the removal; the
    // destructor below then finds no entry left.
    add_teardown("InsertedObjectTypeExtension", [this] { map_->unregister_object(*this); });
}

// Also covers a construction that fails, such as when register_object() throws because the name is
// taken. The entry under that name then belongs to another type, and forget_object() leaves it
// alone.
InsertedObjectTypeExtension::~InsertedObjectTypeExtension() { map_->forget_object(*this); }

// Called from the constructor of Registered and not from the one above, where virtual calls would
// not yet reach the plugin's class. An exception from here unwinds the whole object.
void InsertedObjectTypeExtension::register_in_map() { map_->register_object(*this); }

// ---- InsertedObjectTypeMap -------------------------------------------------

InsertedObjectTypeMap::InsertedObjectTypeMap()
    : Extendable({ExtensionBaseType::of<InsertedObjectTypeExtension>()}) {
    // Plugins that are still loaded when the program ends unregister their
    // types from the plugin manager's destructor, which runs after that of
    // every static made later: the signal table must be made before the
    // process-wide map, and so before the manager, which start-up makes
    // after the map.
    class_signal_table();
}

// Has to happen in the destructor body: extensions that go away call forget_object(), which needs
// types_, and that member is already gone when the base destructors run.
InsertedObjectTypeMap::~InsertedObjectTypeMap() { drop_extensions(); }

// The pointer comparison protects a different type registered under the same name.
void InsertedObjectTypeMap::forget_object(const InsertedObjectType& type) {
    auto found = types_.find(utf8_lower(type.name()));
    if (found != types_.end() && found->second == &type) types_.erase(found);
}

InsertedObjectType& InsertedObjectTypeMap::operator[](std::string_view name) const {
    InsertedObjectType* type = get(name);
    if (!type) throw std::out_of_range(format("No inserted-object type \"%s\"", name));
    return *type;
}

// The query is lower-cased like the stored keys, so "Table" and "TABLE" both find "table".
InsertedObjectType* InsertedObjectTypeMap::get(std::string_view name, InsertedObjectType* fallback) const {
    auto found = types_.find(utf8_lower(name));
    return found == types_.end() ? fallback : found->second;
}

bool InsertedObjectTypeMap::contains(std::string_view name) const { return get(name) != nullptr; }

std::vector<std::string> InsertedObjectTypeMap::keys() const {
    std::vector<std::string> out;
    for (const auto& entry : types_) out.push_back(entry.first);
    return out;
}

// Same order as keys(), so equal positions belong together. The pointers stay valid only as long
// as the types are registered.
std::vector<InsertedObjectType*> InsertedObjectTypeMap::values() const {
    std::vector<InsertedObjectType*> out;
    for (const auto& entry : types_) out.push_back(entry.second);
    return out;
}

void InsertedObjectTypeMap::register_object(InsertedObjectType& type) {
    std::string key = utf8_lower(type.name());
    insertedobjects_log.debug("register_object: \"%s\"", key);
    // Checked before the insertion because emplace() would silently keep the old entry. A throw
    // leaves the map unchanged and emits nothing.
    if (auto found = types_.find(key); found != types_.end())
        throw ObjectTypeDefinedError(format("InsertedObjectType \"%s\" already defined by %s", key,
                                            found->second->type_description()));
    types_.emplace(key, &type);
    // Emitted last, so handlers already find the new type in the map.
    emit("changed");
}

void InsertedObjectTypeMap::unregister_object(InsertedObjectType& type) {
    std::string key = utf8_lower(type.name());
    insertedobjects_log.debug("unregister_object: \"%s\"", key);
    auto found = types_.find(key);
    // A second call, or a call for a type that lost its name to another, does nothing and stays
    // silent.
    if (found == types_.end() || found->second != &type) return;
    types_.erase(found);
    emit("changed");
}

// Made on the first call. Local statics are destroyed in reverse order of their completion, so the
// moment of that call decides what outlives the map.
InsertedObjectTypeMap& inserted_object_types() {
    static InsertedObjectTypeMap map;
    return map;
}

}  // namespace quenzo
