/*
 * Looks up configuration files by name and hands out shared file and dictionary objects for them.
 * Reading takes the user's own file or, without one, the first default; writing goes to the user's
 * file alone. A managed dictionary saves itself on "changed" and reloads when its file changes,
 * and each of these two paths mutes the handler of the other so that they do not chase each other.
 * The caches hold weak references, so an object lives only as long as somebody uses it.
 */
#include "config/manager.h"

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/bookkeeping.h"
#include "newfs/errors.h"

namespace quenzo {

namespace {

const Logger manager_log("quenzo.config");

constexpr std::string_view kProfilePrefix = "<profile>/";

LocalFilePtr file_below(const LocalFolder& folder, std::string_view name) {
    return std::make_shared<LocalFile>(folder.get_childpath(std::string(kProductFolder) + "/" + std::string(name)));
}

}  // namespace

std::vector<LocalFilePtr> XDGConfigFileIter(std::string_view name) {
    auto dirs = basedirs();
    std::vector<LocalFilePtr> candidates;
    candidates.push_back(file_below(*dirs->XDG_CONFIG_HOME, name));
    for (const auto& folder : dirs->XDG_CONFIG_DIRS) candidates.push_back(file_below(*folder, name));
    // The data folders are joined with the bare name, without the product folder that file_below()
    // puts in between. They come last, so files in the configuration folders take precedence.
    for (const auto& folder : data_dirs()) candidates.push_back(std::make_shared<LocalFile>(folder->get_childpath(name)));

    std::vector<LocalFilePtr> existing;
    for (auto& file : candidates)
        if (file->exists()) existing.push_back(std::move(file));
    return existing;
}

// ---------------------------------------------------------------- ConfigFile

const SignalTable& ConfigFile::class_signal_table() {
    static const SignalTable table("ConfigFile", {SignalSpec::of<>("changed", SIGNAL_NORMAL)},
                                   {&SignalEmitter::class_signal_table()});
    return table;
}

ConfigFile::ConfigFile(std::string_view name)
    : ConfigFile(file_below(*basedirs()->XDG_CONFIG_HOME, name), std::string(name)) {}

ConfigFile::ConfigFile(LocalFilePtr file, std::string name) : file_(std::move(file)), name_(std::move(name)) {}

std::string ConfigFile::description() const { return format("<%s: %s>", "ConfigFile", file_->path()); }

LocalFilePtr ConfigFile::source_file() const {
    // The user's file hides the defaults completely; contents are not merged here. Null means that
    // neither exists.
    if (file_->exists()) return file_;
    auto defaults = this->defaults();
    return defaults.empty() ? nullptr : defaults.front();
}

bool ConfigFile::exists() const { return source_file() != nullptr; }

void ConfigFile::touch() const {
    if (file_->exists()) return;
    auto defaults = this->defaults();
    // An existing user file wins over the defaults even when empty, so the new file starts as a
    // byte copy of the first default. It is created empty only when there is no default to hide.
    if (defaults.empty())
        file_->touch();
    else
        file_->write_binary(defaults.front()->read_binary());
}

std::string ConfigFile::read(bool fail) const {
    if (auto source = source_file()) return source->read();
    if (fail) throw FileNotFoundError(*file_);
    return {};
}

std::vector<std::string> ConfigFile::readlines(bool fail) const {
    if (auto source = source_file()) return source->readlines();
    if (fail) throw FileNotFoundError(*file_);
    return {};
}

void ConfigFile::write(std::string_view text) {
    file_->write(text);
    // Listeners run after the text is written and can read it back; a write that throws sends no
    // signal.
    emit("changed");
}

void ConfigFile::writelines(const std::vector<std::string>& lines) {
    file_->writelines(lines);
    emit("changed");
}

void ConfigFile::remove() {
    // Only the file: the user's configuration folder stays even when this
    // was its last file.
    if (file_->exists()) file_->remove(false);
    // Sent even when there was no file to remove. From here on, reads fall back to the defaults.
    emit("changed");
}

// ---------------------------------------------------------------- ConfigManagerINIConfigFile

ConfigManagerINIConfigFile::ConfigManagerINIConfigFile(ConfigFilePtr file)
    : INIConfigFile(std::static_pointer_cast<INIFileSource>(file), true),
      config_file_(std::move(file)),
      changed_handler_([this] { on_changed(); }) {
    // After the default handler and the listeners added with connect, so
    // that what they change in turn is written too.
    connect_after("changed", changed_handler_.handler());
    // Written with every change, whatever made it: a full disk must stop
    // none of them.
    const std::string name = config_file_->basename();
    // The last argument is the phrase for messages: "preferences.conf" gives "the preferences",
    // while a name such as "state.conf" gives "the settings in "state.conf"", both translated.
    set_bookkeeping(bookkeeping_writes(), config_file_->file()->path(),
                    name == "preferences.conf" ? tr("the preferences") : format(tr("the settings in \"%s\""), name));
}

ConfigManagerINIConfigFile::~ConfigManagerINIConfigFile() { disconnect_all(); }

void ConfigManagerINIConfigFile::on_changed() {
    // Writing makes the ConfigFile emit "changed"; without the mute, the dictionary could reload
    // what it is just saving. The guard has to live until write() returns.
    auto mute = file_changed_handler().blocked();
    write();
}

void ConfigManagerINIConfigFile::on_file_changed() {
    // The reload emits "changed" itself, which would otherwise write the file straight back.
    // Clearing the flag below is also what lets read() run, since it throws on a modified
    // dictionary.
    auto mute = changed_handler_.blocked();
    // Changes that could not be written are older than what another
    // program wrote since: the file wins, as it would have after a write.
    set_modified(false);
    INIConfigFile::on_file_changed();
}

// ---------------------------------------------------------------- ConfigManager

std::string ConfigManagerClass::clean_name(std::string_view name) {
    if (!name.starts_with(kProfilePrefix)) return std::string(name);
    manager_log.warning("Use of \"<profile>/\" in config file is deprecated");
    // "<profile>/preferences.conf" becomes "preferences.conf", so both spellings reach the same
    // cache entry.
    return replace_all(name, kProfilePrefix, "");
}

namespace {

template <class T, class Make>
std::shared_ptr<T> shared_entry(std::map<std::string, std::weak_ptr<T>, std::less<>>& cache, const std::string& name,
                                const Make& make) {
    if (auto it = cache.find(name); it != cache.end()) {
        if (auto entry = it->second.lock()) return entry;
    }
    // Dead entries are swept only on a miss, which keeps the map from growing with names no longer
    // in use. The new object is stored after make() returns, so a constructor that throws leaves
    // no entry behind.
    std::erase_if(cache, [](const auto& item) { return item.second.expired(); });
    auto entry = make();
    cache[name] = entry;
    return entry;
}

}  // namespace

ConfigFilePtr ConfigManagerClass::get_config_file(std::string_view name) {
    std::string clean = clean_name(name);
    return shared_entry(files_, clean, [&] { return std::make_shared<ConfigFile>(clean); });
}

ConfigDictPtr ConfigManagerClass::get_config_dict(std::string_view name) {
    std::string clean = clean_name(name);
    // The dictionary holds on to its ConfigFile, so while it lives get_config_file() returns that
    // same object for the name.
    return shared_entry(dicts_, clean,
                        [&] { return std::make_shared<ConfigManagerINIConfigFile>(get_config_file(clean)); });
}

ConfigManagerClass& ConfigManager() {
    // Created at the first call and shared by all callers, which is what makes one object per name
    // hold across the program.
    static ConfigManagerClass manager;
    return manager;
}

}  // namespace quenzo
