/*
 * Carries page content to another page or notebook in two passes. The first resolves links and
 * images from the source page and stores the results in temporary attributes, with the source
 * notebook, the page and a process token on the root. The second takes those root marks off,
 * decides from them whether and how to adjust, rewrites targets for the new page and erases the
 * temporary attributes. Copied images get a name whose stem neither the target folder nor the
 * page's content uses, which the functions at the end work out.
 */
#include "notebook/content_move.h"

#include <cstdio>
#include <random>

#include "base/log.h"
#include "newfs/local.h"
#include "notebook/index/pages.h"
#include "notebook/move.h"
#include "notebook/notebook.h"
#include "notebook/page.h"
#include "parse/links.h"

namespace quenzo {

namespace {

const Logger content_move_log("quenzo.notebook");

// The root attribute that tells marks of this process from marks that
// came from elsewhere (another program can put anything on the clipboard).
constexpr std::string_view MARKED_BY = "_marked_by";
// Both passes visit this same list, so every element marked by the first is cleaned by the second.
const std::vector<std::string> MARKED_TAGS{std::string(LINK), std::string(IMAGE), std::string(OBJECT)};

// Four random numbers, each padded to eight hex digits, are joined once per process. After a
// restart the token differs, so marks made before it no longer match.
const std::string& process_token() {
    static const std::string token = [] {
        std::random_device random;
        std::string text;
        for (int i = 0; i < 4; ++i) {
            char part[16];
            std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
            text += part;
        }
        return text;
    }();
    return token;
}

bool has_image_src(const TokenListElement& element) {
    if (element.tag == IMAGE) return true;
    return element.tag == OBJECT && attrib_text(element.attrib, "type").starts_with("image+");
}

// Each matching element is handed over as a copy, edited by the handler and put back in its place.
// A tree without a root has nothing to substitute and is returned as it is; the meta is carried
// over separately.
ParseTree substitute_marked(const ParseTree& tree, const std::function<void(TokenListElement&)>& handle) {
    if (!tree.root()) return tree;
    ParseTree result = tree.substitute_elements(MARKED_TAGS, [&](TokenListElement element) {
        handle(element);
        return ParseTree::Substitute(std::move(element));
    });
    result.meta = tree.meta;
    return result;
}

std::string text_mark(const TokenListElement& element, std::string_view name) {
    return attrib_text(element.attrib, name);
}

// A file or folder object for a marked target.
FSObjectPtr local_object(const FilePath& path) {
    // Anything that is not an existing folder, a missing path included, is treated as a file.
    if (LocalFolder(path).exists()) return std::make_shared<LocalFolder>(path);
    return std::make_shared<LocalFile>(path);
}

// Puts content from another notebook (its interwiki key) or from another
// page of this notebook into page `path` of `notebook`.
class ContentAdjuster {
public:
    // Callers set exactly one of the two optionals. The code below relies on it: source_page_ is
    // dereferenced only when other_notebook_ is empty.
    ContentAdjuster(Notebook& notebook, Path path, std::optional<std::string> other_notebook,
                    std::optional<Path> source_page)
        : notebook_(notebook),
          path_(std::move(path)),
          other_notebook_(std::move(other_notebook)),
          source_page_(std::move(source_page)) {}

    void adjust(TokenListElement& element) {
        if (element.tag == LINK) {
            // The type comes from the visible href, the destination from the mark. A link that the
            // first pass left unmarked, such as one that is neither page nor file, stops here
            // unchanged.
            const std::string target = text_mark(element, "_href");
            if (target.empty()) return;
            const std::string kind = link_type(text_mark(element, "href"));
            if (kind == "page")
                page_link(element, target);
            else if (kind == "file")
                file_link(element, FilePath(target));
            else
                content_move_log.warning("Could not carry over link of type %s to: %s", kind, target);
        } else if (has_image_src(element) && !text_mark(element, "_src").empty()) {
            // An image outside the source page's attachments stays where it is and only its src is
            // rewritten. From another notebook every image goes to copy_image, and the test order
            // keeps the unset source page from being read.
            const FilePath image(text_mark(element, "_src"));
            // From another page only the images of its own attachments go along.
            if (other_notebook_ || image.ischild(*notebook_.get_attachments_dir(*source_page_)))
                copy_image(element);
            else
                point_at(element, image);
        }
    }

private:
    void page_link(TokenListElement& element, const std::string& target) {
        auto oldhref = page_link_of(element);
        if (!other_notebook_) {
            if (oldhref) update_link(element, *notebook_.pages(), path_, Path(target), *oldhref);
            return;
        }
        // Between notebooks the link names the notebook too: key "Notes", target "A:B" and anchor
        // "top" give "Notes?A:B#top".
        std::string link = *other_notebook_ + "?" + target;
        if (oldhref && oldhref->anchor) link += "#" + *oldhref->anchor;
        set_link_text(element, link);
    }

    void file_link(TokenListElement& element, const FilePath& target) {
        if (other_notebook_) {
            // A path relative to a page means nothing in another notebook, so the full URI is used
            // there. Within one notebook the link keeps its old text when no relative path can be
            // given.
            set_link_text(element, target.uri());
        } else if (auto text = notebook_.relative_filepath(*local_object(target), path_)) {
            set_link_text(element, *text);
        }
    }

    void point_at(TokenListElement& element, const FilePath& image) {
        if (auto text = notebook_.relative_filepath(LocalFile(image), path_)) element.attrib.set("src", Value(*text));
    }

    void copy_image(TokenListElement& element) {
        const LocalFile image{FilePath(text_mark(element, "_src"))};
        // Only images are copied: a mark names a file, and the file goes
        // into the notebook.
        if (image.exists() && !image.isimage()) {
            point_at(element, image);
            return;
        }
        auto folder = notebook_.get_attachments_dir(path_);
        FilePtr copy;
        // A name the page gives, files or not, stays with what it names.
        if (!named_stems_) named_stems_ = file_stems_named_in_page(notebook_, *notebook_.get_page(path_));
        if (element.tag == OBJECT) {
            copy = copy_imagegenerator_src_files(image, *folder, *named_stems_);
        } else {
            copy = new_file_named_by_none(*folder, image.basename(), *named_stems_);
            if (image.exists())
                image.copyto(*copy);
            else
                content_move_log.warning("File not found: %s", image.userpath());
        }
        // The src is relative to the page's attachments folder, where the copy was named. It is
        // set even if the source was missing, so the element no longer refers to the old place.
        element.attrib.set("src", Value("." + std::string(SEP) + copy->basename()));
    }

    Notebook& notebook_;
    Path path_;
    std::optional<std::string> other_notebook_;
    std::optional<Path> source_page_;
    // Read from the page at the first image copied and then reused for the rest of the content.
    // Being optional, it tells "not read yet" from "the page names nothing".
    std::optional<std::set<std::string>> named_stems_;
};

}  // namespace

ParseTree set_parsetree_attributes_to_resolve_links(const ParseTree& tree, Notebook& notebook, const Path& path) {
    // Page links are resolved through the index, so a notebook without one is refused before any
    // element is marked.
    if (!notebook.pages()) throw std::logic_error("Notebook without index: " + notebook.folder()->path());
    ParseTree marked = substitute_marked(tree, [&](TokenListElement& element) {
        if (element.tag == LINK) {
            const std::string href = text_mark(element, "href");
            const std::string kind = link_type(href);
            if (kind == "page") {
                // The full page name is stored because a relative link could lead elsewhere when
                // read from the target page.
                const Path target = notebook.pages()->resolve_link(path, HRef::new_from_wiki_link(href));
                element.attrib.set("_href", Value(target.name()));
            } else if (kind == "file" && !href.empty()) {
                try {
                    element.attrib.set("_href", Value(notebook.resolve_file(href, path)->uri()));
                } catch (const std::exception&) {
                    // An unresolvable file link travels as it is.
                }
            }
        } else if (has_image_src(element)) {
            const std::string src = text_mark(element, "src");
            if (!src.empty()) element.attrib.set("_src", Value(notebook.resolve_file(src, path)->uri()));
        }
    });
    if (!marked.root()) return marked;
    marked._set_root_attrib("notebook", Value(notebook.interwiki()));
    marked._set_root_attrib("page", Value(path.name()));
    marked._set_root_attrib(MARKED_BY, Value(process_token()));
    return marked;
}

ParseTree replace_parsetree_links_and_copy_images(const ParseTree& tree, Notebook& notebook, const Path& path) {
    if (!tree.root()) return tree;
    ParseTree content = tree;
    // All three marks are taken off before any is judged, so none stays in the result whatever the
    // decision below.
    const Value source_notebook = content._pop_root_attrib("notebook");
    const Value source_page = content._pop_root_attrib("page");
    const Value marked_by = content._pop_root_attrib(MARKED_BY);
    // Without this process's token the adjuster stays empty, and the marks are erased unused:
    // content from elsewhere cannot name a file to be copied.
    const bool trusted = marked_by.is_string() && marked_by.as_string() == process_token();

    // A different notebook decides first, and the source page is then ignored. Within the same
    // notebook, content from page "A" put into "B" is adjusted, while "A" into "A" is not.
    std::optional<ContentAdjuster> adjuster;
    if (trusted && source_notebook.is_string() && source_notebook.as_string() != notebook.interwiki())
        adjuster.emplace(notebook, path, source_notebook.as_string(), std::nullopt);
    else if (trusted && source_page.is_string() && Path(source_page.as_string()) != path)
        adjuster.emplace(notebook, path, std::nullopt, Path(source_page.as_string()));
    // Otherwise the content stays where it was made: only the marks go.
    return substitute_marked(content, [&](TokenListElement& element) {
        // Must run before the two erasures, since it reads its targets from those attributes.
        if (adjuster) adjuster->adjust(element);
        element.attrib.erase("_href");
        element.attrib.erase("_src");
    });
}

ParseTree update_parsetree_and_copy_images(const ParseTree& tree, Notebook& notebook, const Path& oldpath,
                                           const Path& newpath) {
    // Both passes run in this process, so the token matches; equal old and new paths leave links
    // and images unadjusted.
    return replace_parsetree_links_and_copy_images(set_parsetree_attributes_to_resolve_links(tree, notebook, oldpath),
                                                   notebook, newpath);
}

namespace {

// A file's path up to the last "." of its name.
std::string path_stem(const std::string& path) {
    // A dot counts only within the last part: "/a/b.png" gives "/a/b", while "/a.b/c" stays whole.
    const auto dot = path.rfind('.');
    const auto slash = path.rfind(SEP);
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path : path.substr(0, dot);
}

}  // namespace

std::set<std::string> file_stems_named_in_page(Notebook& notebook, Page& page) {
    std::optional<ParseTree> tree;
    // An open text buffer comes before the stored page, as it can hold names that have not been
    // saved yet.
    if (PageTextBufferPtr buffer = page.get_textbuffer())
        tree = buffer->get_parsetree();
    else if (ParseTreePtr stored = page.get_parsetree())
        tree = *stored;
    std::set<std::string> stems;
    if (!tree || !tree->root()) return stems;
    tree->root()->iter("", [&](const Element& element) {
        const std::string src = element.get("src");
        if (src.empty() || src == "_new_") return;
        try {
            // Stems are full paths without extension. A src that resolves to "/n/eq.png" therefore
            // also blocks "/n/eq.tex", but not an "eq" in another folder.
            stems.insert(path_stem(notebook.resolve_file(src, Path(page))->path()));
        } catch (const Error&) {
            // A name that leads nowhere takes no name from new objects.
        }
    });
    return stems;
}

// Reads the page's names anew on each call, so objects added since the last one are taken into
// account.
FilePtr new_file_for_page(Notebook& notebook, const Path& path, std::string_view name,
                          const Folder::CandidateCheck& also) {
    return new_file_named_by_none(*notebook.get_attachments_dir(path), name,
                                  file_stems_named_in_page(notebook, *notebook.get_page(path)), also);
}

FilePtr new_file_named_by_none(const Folder& folder, std::string_view name, const std::set<std::string>& named,
                               const Folder::CandidateCheck& also) {
    // A candidate must pass both tests; an empty extra check adds no condition.
    return folder.new_file(name, [&](const FSObjectBase& candidate) {
        return !named.contains(path_stem(candidate.path())) && (!also || also(candidate));
    });
}

FilePtr copy_imagegenerator_src_files(const File& src_file, const Folder& folder, const std::set<std::string>& taken) {
    const std::string name = src_file.basename();
    const auto dot = name.rfind('.');
    // Only the last dot splits the name: "eq.v1.png" has the stem "eq.v1". A name without a dot is
    // all stem, with an empty extension.
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);

    // The image and its sources: the stem, one more character, no more ".".
    std::vector<std::string> extensions;
    if (FolderPtr source_folder = src_file.parent(); source_folder && source_folder->exists()) {
        for (const std::string& sibling : source_folder->list_names()) {
            // With the stem "eq", "eq.png" and "eq.tex" yield ".png" and ".tex". "eq1.tex" and
            // "eq.tar.gz" are passed over, having a dot further on.
            if (!sibling.starts_with(stem) || sibling.size() <= stem.size()) continue;
            if (sibling.find('.', stem.size() + 1) != std::string::npos) continue;
            extensions.push_back(sibling.substr(stem.size()));
        }
    }
    const std::string image_extension = name.substr(stem.size());
    // The listing lacks the image when its file is missing. Its extension is added anyway, so that
    // its name is checked for the new stem too and its absence is logged below.
    if (std::find(extensions.begin(), extensions.end(), image_extension) == extensions.end())
        extensions.push_back(image_extension);

    // One free stem for all of them, so that no copy overwrites a file.
    FilePtr new_image = new_file_named_by_none(folder, name, taken, [&](const FSObjectBase& candidate) {
        const std::string candidate_name = candidate.basename();
        // Cuts by length: "eq001.png" less the four characters of ".png" leaves "eq001". If
        // "eq001.tex" already exists, the whole stem is refused, even though the image name itself
        // is free.
        const std::string new_stem = candidate_name.substr(0, candidate_name.size() - image_extension.size());
        for (const std::string& extension : extensions)
            if (folder.file(new_stem + extension)->exists()) return false;
        return true;
    });
    const std::string new_stem = new_image->basename().substr(0, new_image->basename().size() - image_extension.size());
    FolderPtr source_folder = src_file.parent();
    for (const std::string& extension : extensions) {
        FilePtr source = source_folder->file(stem + extension);
        // A missing source is skipped and the others are still copied, so the image returned may
        // have no file behind it.
        if (!source->exists()) {
            content_move_log.warning("File not found: %s", source->userpath());
            continue;
        }
        source->copyto(*folder.file(new_stem + extension));
    }
    return new_image;
}

}  // namespace quenzo
