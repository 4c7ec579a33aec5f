/*
 * Keeps both sides of an extension's bookkeeping: the extended object owns it through a
 * unique_ptr, while the plugin holds a plain pointer that ~ExtensionBase takes out again, so a
 * plugin has to outlive its extensions. An extension ends in one of two ways. destroy() runs the
 * teardowns, announces the change and deletes it, while drop_extensions() deletes it with neither
 * teardown nor signal.
 */
#include "pluginframework/extensions.h"

#include <algorithm>

#include "base/errors_report.h"
#include "base/log.h"
#include "base/strings.h"
#include "pluginframework/manager.h"
#include "pluginframework/plugin.h"

namespace quenzo {

namespace {

const Logger extensions_log("quenzo.plugins");

template <class T>
void erase_value(std::vector<T>& list, const T& value) {
    // A value that is not in the list changes nothing, so destroy() and the destructor can both
    // remove the same extension.
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

}  // namespace

namespace plugins {

std::string short_type_name(const std::type_info& type) {
    std::string name = detail::type_name(type);
    // Only the namespaces in front of the class itself, not those of
    // template arguments.
    std::size_t end = name.find('<');
    // For "quenzo::Foo<std::string>" the '<' is at 11, so the search backwards from there finds
    // the "::" at 6 and the result is "Foo<std::string>".
    std::size_t cut = name.rfind("::", end == std::string::npos ? std::string::npos : end);
    return cut == std::string::npos ? name : name.substr(cut + 2);
}

}  // namespace plugins

// The thrown null T* is caught as B* only where B is T itself or a public, unambiguous base of it.
// Each test costs one exception.
bool ExtensionBaseType::is_base_of(const ExtensionClass& klass) const { return catches_(klass.throw_pointer_); }

// ---------------------------------------------------------------- Extendable

Extendable::Extendable(std::vector<ExtensionBaseType> extension_bases)
    : extension_bases_(std::move(extension_bases)) {}

Extendable::~Extendable() { drop_extensions(); }

void Extendable::set_extension_bases(std::vector<ExtensionBaseType> extension_bases) {
    extension_bases_ = std::move(extension_bases);
}

void Extendable::drop_extensions() {
    // Newest first, so that an extension never outlives one made before it.
    while (!extensions_.empty()) {
        // Taken off the list before it dies at the end of this pass, so its destructor sees only
        // older extensions there.
        auto extension = std::move(extensions_.back());
        extensions_.pop_back();
    }
    if (manager_) {
        manager_->forget_extendable(*this);
        manager_ = nullptr;
    }
}

std::string Extendable::extendable_description() const {
    return "<" + plugins::short_type_name(typeid(*this)) + ">";
}

// ---------------------------------------------------------------- ExtensionBase

ExtensionBase::ExtensionBase(PluginClass& plugin, Extendable& obj) : plugin_(&plugin), obj_(&obj) {}

ExtensionBase::~ExtensionBase() {
    disconnect_all();
    erase_value(plugin_->extensions_, this);
}

std::string ExtensionBase::description() const { return "<" + plugins::short_type_name(typeid(*this)) + ">"; }

void ExtensionBase::add_teardown(std::string class_name, std::function<void()> step) {
    base_teardowns_.emplace_back(std::move(class_name), std::move(step));
}

void ExtensionBase::destroy() {
    // Each class's teardown, the most derived first, each one on its own:
    // a failing teardown must not keep the others from undoing their part.
    auto run = [this](const std::string& class_name, const std::function<void()>& step) {
        try {
            step();
        } catch (...) {
            extensions_log.error("%s\n%s", format("Exception while disconnecting %s (%s)", description(), class_name),
                      describe_failure(std::current_exception()));
        }
    };
    run(plugins::short_type_name(typeid(*this)), [this] { teardown(); });
    // Constructors run base first, so teardowns registered in them run derived first when read
    // backwards.
    for (auto it = base_teardowns_.rbegin(); it != base_teardowns_.rend(); ++it) run(it->first, it->second);
    run("ExtensionBase", [this] { disconnect_all(); });

    Extendable& obj = *obj_;
    // Holds the extension until the function returns, since the lines below still use its members.
    // Listeners already find it gone from the object.
    std::unique_ptr<ExtensionBase> self;
    auto found = std::find_if(obj.extensions_.begin(), obj.extensions_.end(),
                              [this](const auto& extension) { return extension.get() == this; });
    if (found != obj.extensions_.end()) {
        self = std::move(*found);
        obj.extensions_.erase(found);
    }
    if (PluginManagerClass* manager = obj.manager_) manager->emit_extensions_changed(obj);
    erase_value(plugin_->extensions_, this);
    // `self` goes last: this object ends here.
}

std::string get_plugin_key(const ExtensionBase& extension) { return extension.plugin().key(); }

}  // namespace quenzo
