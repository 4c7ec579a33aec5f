#pragma once
// The open notebook: its folder, configuration, file layout, cache folder
// with the state file and the index, and the signals through which changes
// to its pages are announced. A folder opens as one Notebook object for as
// long as that object is referenced (Notebook::new_from_dir), and every
// command and window opens notebooks through build_notebook.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "config/basedirs.h"
#include "config/ini.h"
#include "newfs/local.h"
#include "notebook/layout.h"
#include "notebook/notebook_config.h"
#include "notebook/operations.h"
#include "notebook/page.h"
#include "notebook/path.h"
#include "plugins/extensions.h"
#include "signals/signals.h"

namespace quenzo {

// The index and its views live in the index module (notebook/index).
class Index;
class PagesView;
class LinksView;
class TagsView;
class Template;

// Opens the index database of a notebook. The index module provides it;
// without one notebooks open without index.
using IndexOpener = std::function<std::shared_ptr<Index>(const FilePath& dbpath, std::shared_ptr<FilesLayout> layout)>;
void set_index_opener(IndexOpener opener);

// Signals (all handlers run in the normal order):
//   "store-page" (Page&)                 before a page is written
//   "stored-page" (Page&)                after a page was written
//   "move-page" (Path old, Path new)     before a page is moved
//   "moved-page" (Path old, Path new)    after a page's files were moved
//   "delete-page" (Path)                 before a page is deleted or trashed
//   "deleted-page" (Path)                after a page was deleted or trashed
//   "page-info-changed" (Page&)          a cached page's sub-page flag changed
//   "get-page-template" (Path) -> std::string   template name for a new page
//   "init-page-template" (Path, Template&)      before a template is evaluated
//   "suggest-link" (Path source, std::string word) -> Path   a link target
class Notebook : public NotebookOperationSlot,
                 public Extendable,
                 public SignalEmitter,
                 public ConnectorMixin,
                 public std::enable_shared_from_this<Notebook> {
    QUENZO_SIGNALS(Notebook)
public:
    // The notebook of a local folder: the same object while one is
    // referenced. std::invalid_argument "Unkonwn notebook layout: %s" for
    // a layout other than "files".
    static std::shared_ptr<Notebook> new_from_dir(const FilePath& folder);

    // Used by new_from_dir; registers the notebook with the plugin manager.
    Notebook(LocalFolderPtr cache_dir, std::shared_ptr<NotebookConfig> config, LocalFolderPtr folder,
             std::shared_ptr<FilesLayout> layout, std::shared_ptr<Index> index);
    ~Notebook() override;

    const LocalFolderPtr& folder() const { return folder_; }
    const std::shared_ptr<FilesLayout>& layout() const { return layout_; }
    const LocalFolderPtr& cache_dir() const { return cache_dir_; }
    // "state.conf" in the cache folder; its users write it.
    INIConfigFile& state() const { return *state_; }
    NotebookConfig& config() const { return *config_; }
    // The "Notebook" section of the configuration.
    ConfigDict& properties() const { return config_->properties(); }

    // Null until the index module opens one (see set_index_opener).
    const std::shared_ptr<Index>& index() const { return index_; }
    // The index views, made over the index by the index module.
    const std::shared_ptr<PagesView>& pages() const { return pages_; }
    const std::shared_ptr<LinksView>& links() const { return links_; }
    const std::shared_ptr<TagsView>& tags() const { return tags_; }

    // True when the notebook folder cannot be written.
    bool readonly() const { return readonly_; }
    const std::string& name() const { return name_; }
    // Absolute path of the icon file, if one is set.
    const std::optional<std::string>& icon() const { return icon_; }
    // The folder file links beginning with "/" are relative to, if set.
    const LocalFolderPtr& document_root() const { return document_root_; }
    const std::string& interwiki() const { return interwiki_; }
    // The file URI of the notebook folder.
    std::string uri() const { return folder_->uri(); }

    // Re-applies the "Notebook" section; runs on every change of it.
    void on_properties_changed();

    std::string emitter_description() const override;
    std::string extendable_description() const override { return emitter_description(); }

private:
    LocalFolderPtr folder_;
    LocalFolderPtr cache_dir_;
    std::shared_ptr<NotebookConfig> config_;
    std::shared_ptr<FilesLayout> layout_;
    std::shared_ptr<INIConfigFile> state_;
    std::shared_ptr<Index> index_;
    std::shared_ptr<PagesView> pages_;
    std::shared_ptr<LinksView> links_;
    std::shared_ptr<TagsView> tags_;
    bool readonly_ = false;
    std::string name_;
    std::optional<std::string> icon_;
    LocalFolderPtr document_root_;
    std::string interwiki_;
    // The page cache: every page handed out, held weakly.
    std::unordered_map<Path, std::weak_ptr<Page>> page_cache_;
};

using NotebookPtr = std::shared_ptr<Notebook>;

// Base of the plugin extensions of a notebook.
class NotebookExtension : public ExtensionBase {
public:
    using extended_type = Notebook;
    NotebookExtension(PluginClass& plugin, Notebook& notebook);
    Notebook& notebook() const { return notebook_; }

private:
    Notebook& notebook_;
};

// Turns the name of a known notebook into its location (a path or URI), or
// nullopt for an unknown name. The list of known notebooks provides it.
using NotebookNameResolver = std::function<std::optional<std::string>(std::string_view name)>;
void set_notebook_name_resolver(NotebookNameResolver resolver);

// Opens the notebook at a location: an absolute path, a "file://" URI, a
// "quenzo+file://" URI with a page after "?" and an anchor after "#", or
// the name of a known notebook (see set_notebook_name_resolver). A page
// file or a sub-folder opens the notebook that holds it; a page file also
// gives the link to its page. FileNotFoundError "No such file or folder:
// %s" when the location does not exist even after an automount.
std::pair<NotebookPtr, std::optional<HRef>> build_notebook(std::string_view location);
std::pair<NotebookPtr, std::optional<HRef>> build_notebook(const FilePath& location);

// Runs the automount command of "automount.conf" that makes the location
// available; true when the location exists afterwards.
bool mount_notebook(const FilePath& location);

// Creates a notebook in a folder (made when missing): writes
// "notebook.quenzo" with the name (default: the folder's name), the page
// template (or the first template when there is none of that name) and the
// format of new pages ("quenzo-wiki" or "markdown").
void init_notebook(const LocalFolder& folder, std::optional<std::string> name = std::nullopt,
                   const std::string& page_template = "Default", const std::string& file_format = "quenzo-wiki");

}  // namespace quenzo
