#pragma once
// Content that moves from one page to another (through the clipboard,
// within or between notebooks, or by the editor's "move text" dialog)
// keeps its links and images working: when content is taken, each link and
// image is marked with its resolved target; when it is put into a page the
// marks become link text and image paths that work from there, and images
// from the source page's attachments folder are copied along.
//
// Marks travel in hidden attributes of the tree: "_href" on links, "_src"
// on images and generated-image objects, "notebook" and "page" on the root.
// Only marks that this process made are honoured: content from other
// programs could otherwise name any local file to be copied.

#include <memory>
#include <set>
#include <string>

#include "newfs/base.h"
#include "notebook/path.h"
#include "parse/parsetree.h"

namespace quenzo {

class Notebook;
class Page;

// A marked copy of content taken from page `path`. A page link that is no
// valid page name fails with InvalidPageNameError.
ParseTree set_parsetree_attributes_to_resolve_links(const ParseTree& tree, Notebook& notebook, const Path& path);

// Marked content adjusted for page `path`, with the images it needs copied
// into that page's attachments folder; the result carries no marks.
ParseTree replace_parsetree_links_and_copy_images(const ParseTree& tree, Notebook& notebook, const Path& path);

// Content that moves from `oldpath` to `newpath` within one notebook.
ParseTree update_parsetree_and_copy_images(const ParseTree& tree, Notebook& notebook, const Path& oldpath,
                                           const Path& newpath);

// Copies an image that an image-generator object made, together with its
// source files ("x.png" with "x.tex", "x.log", ...), into `folder` under
// one free stem, which is also none of `taken` (paths up to the last ".");
// returns the new image file.
FilePtr copy_imagegenerator_src_files(const File& src_file, const Folder& folder,
                                      const std::set<std::string>& taken = {});

// The files that the page's text names (the "src" of its images and
// objects), each as its path up to the last ".". The files of a new object
// must take none of these stems, whether those files exist or not: a name
// in the page belongs to an object there, and an image shares its stem
// with its sources.
std::set<std::string> file_stems_named_in_page(Notebook& notebook, Page& page);

// A file where something new for page `path` goes (a pasted picture, a
// screenshot, a new object): `name` in its attachments folder, else that
// name numbered. Never a name of an existing file, nor a stem the page's
// text names (a missing file's name belongs to the object that names it,
// which would otherwise show the newcomer). `also` may refuse more.
FilePtr new_file_for_page(Notebook& notebook, const Path& path, std::string_view name,
                          const Folder::CandidateCheck& also = {});
// The same in `folder`, with the stems the page names already read.
FilePtr new_file_named_by_none(const Folder& folder, std::string_view name, const std::set<std::string>& named,
                               const Folder::CandidateCheck& also = {});

}  // namespace quenzo
