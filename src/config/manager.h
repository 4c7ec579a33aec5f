#pragma once
// The configuration manager: the process-wide access to the user's
// configuration files. Each name ("preferences.conf",
// "customtools/customtools.list") maps to one writable user file in
// "quenzo" under XDG_CONFIG_HOME, read-only defaults of the same name in
// the system folders, and one shared dictionary that writes the whole user
// file on every announced change.
//
// The manager hands out the same ConfigFile and dictionary to every user
// while any user holds them; once nobody does, the next request makes new
// ones (which read the file again).
//
// Main thread only.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/basedirs.h"
#include "config/ini.h"
#include "signals/signals.h"

namespace quenzo {

// The existing default files for a configuration file name, in search
// order: "quenzo" under XDG_CONFIG_HOME, "quenzo" under each
// XDG_CONFIG_DIRS entry, then each data folder. Looked up anew per call.
std::vector<LocalFilePtr> XDGConfigFileIter(std::string_view name);

// One configuration file: the user file plus its read-only defaults.
// Emits "changed" after it wrote or removed the user file (it does not
// watch the disk).
class ConfigFile : public INIFileSource, public SignalEmitter, public ConnectorMixin {
    QUENZO_SIGNALS(ConfigFile)
public:
    // name is relative to the user configuration folder.
    explicit ConfigFile(std::string_view name);
    ConfigFile(LocalFilePtr file, std::string name);

    // The user file, the only file ever written.
    const LocalFilePtr& file() const { return file_; }
    // The existing default files, looked up anew on each call.
    std::vector<LocalFilePtr> defaults() const { return XDGConfigFileIter(name_); }

    std::string basename() const { return file_->basename(); }
    // The user file or any default exists.
    bool exists() const;
    // Makes the user file when it is missing: a copy of the first default,
    // or empty. For opening the file in an outside editor.
    void touch() const;
    // The user file, else the first default; with neither: FileNotFoundError
    // when `fail`, else "" (or no lines).
    std::string read(bool fail = false) const;
    std::vector<std::string> readlines(bool fail) const;
    // Writes the user file atomically (folders made as needed), then
    // emits "changed".
    void write(std::string_view text);
    void writelines(const std::vector<std::string>& lines) override;
    // Removes the user file when it exists (defaults stay), then emits
    // "changed".
    void remove();

    // INIFileSource
    std::vector<std::string> readlines() const override { return readlines(false); }
    std::string description() const override;
    SignalEmitter* change_emitter() override { return this; }
    bool check_has_changed_on_disk() const override { return true; }

    // Same user file.
    bool operator==(const ConfigFile& other) const { return file_->path() == other.file_->path(); }

private:
    // The first existing file: the user file, else the first default.
    LocalFilePtr source_file() const;

    LocalFilePtr file_;
    std::string name_;
};

using ConfigFilePtr = std::shared_ptr<ConfigFile>;

// An INIConfigFile over a ConfigFile, monitored, that writes the whole
// user file after every announced change. Callers that make many changes
// block "changed" while they make them and emit it once afterwards.
class ConfigManagerINIConfigFile : public INIConfigFile {
public:
    explicit ConfigManagerINIConfigFile(ConfigFilePtr file);
    ~ConfigManagerINIConfigFile() override;

    const ConfigFilePtr& config_file() const { return config_file_; }

    // Reloads after somebody else wrote or removed the file.
    void on_file_changed() override;

private:
    void on_changed();
    ConfigFilePtr config_file_;
    SignalHandler changed_handler_;
};

using ConfigDictPtr = std::shared_ptr<ConfigManagerINIConfigFile>;

class ConfigManagerClass {
public:
    // The shared ConfigFile for a name relative to the user configuration
    // folder.
    ConfigFilePtr get_config_file(std::string_view name);
    // The shared auto-saving dictionary for that name.
    ConfigDictPtr get_config_dict(std::string_view name);
    // get_config_dict("preferences.conf")
    ConfigDictPtr preferences() { return get_config_dict("preferences.conf"); }

private:
    // Old callers prefixed names with "<profile>/".
    static std::string clean_name(std::string_view name);
    std::map<std::string, std::weak_ptr<ConfigFile>, std::less<>> files_;
    std::map<std::string, std::weak_ptr<ConfigManagerINIConfigFile>, std::less<>> dicts_;
};

// The process-wide configuration manager.
ConfigManagerClass& ConfigManager();

}  // namespace quenzo
