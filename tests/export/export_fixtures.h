#pragma once
// A notebook on disk with its index, for the export tests: pages written as
// wiki files, the index brought up to date, and an output folder beside it.

#include <glib.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "newfs/local.h"
#include "notebook/index/index.h"
#include "notebook/layout.h"
#include "notebook/notebook.h"
#include "parse/encode.h"
#include "support/tempdir.h"

namespace quenzo::testing {

inline constexpr std::string_view WIKI_HEADER = "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n";

// Pages from someone else whose links would run script in the reader's
// browser, in any letter case and as the link of an image, beside links
// of schemes that must stay links: wiki text and Markdown.
inline constexpr std::string_view SCRIPT_LINKS_WIKI_PAGE =
    "[[javascript://%0Aalert(1)|js1]] [[JavaScript://%0Aalert(2)|js2]] [[vbscript://msgbox(3)|vb3]]\n"
    "{{./pic.png?href=javascript:alert(4)}}\n"
    "[[http://example.org/a|web]] [[https://example.org/b|tls]] [[mailto:a@example.org|mail]] "
    "[[file:///tmp/x.txt|file]]\n";
inline constexpr std::string_view SCRIPT_LINKS_MARKDOWN_PAGE =
    "[md5](javascript:alert(5)) [md6](JAVASCRIPT:alert(6)) [md7](data:text/html;base64,PHNjcmlwdD4K)\n"
    "[web](https://example.org/c)\n";
// The links those pages keep, as hrefs, wherever they are shown (a file
// link as such only in an export).
inline const std::vector<std::string> SCRIPT_LINKS_KEPT = {"http://example.org/a", "https://example.org/b",
                                                           "mailto:a@example.org", "https://example.org/c"};

// Every href of the HTML that a browser would follow into script: its
// scheme read as browsers read it (any case; blanks and control
// characters before it, tabs and newlines anywhere dropped).
inline std::vector<std::string> script_hrefs(const std::string& html) {
    std::vector<std::string> found;
    for (std::size_t at = html.find("href="); at != std::string::npos; at = html.find("href=", at + 1)) {
        std::size_t start = at + 6, end = html.find(html[at + 5], start);
        std::string seen;
        for (char c : decode_xml(html.substr(start, end - start)))
            if (static_cast<unsigned char>(c) > 0x20 || (!seen.empty() && c == ' '))
                seen += static_cast<char>(g_ascii_tolower(c));
        if (seen.starts_with("javascript:") || seen.starts_with("vbscript:") ||
            (seen.starts_with("data:") && !seen.starts_with("data:image/png")))
            found.push_back(html.substr(start, end - start));
    }
    return found;
}

class ExportFixture {
public:
    ExportFixture() {
        install_index_opener();
        notebook_dir = std::make_shared<LocalFolder>(dir.str() + "/notebook");
        output_dir = std::make_shared<LocalFolder>(dir.str() + "/out");
        notebook_dir->file("notebook.quenzo")->write("[Notebook]\nname=Notes\nhome=Home\nshared=True\n");
    }

    // Writes «A/B.txt» with the wiki header; call open() afterwards.
    FilePtr write_page(std::string_view name, std::string_view text) const {
        FilePtr file = notebook_dir->file(encode_filename(name) + ".txt");
        file->write(std::string(WIKI_HEADER) + std::string(text));
        return file;
    }
    // A file in the attachments folder of a page.
    FilePtr write_attachment(std::string_view page, std::string_view name, std::string_view data) const {
        FilePtr file = notebook_dir->folder(encode_filename(page))->file(name);
        file->write_binary(data);
        return file;
    }

    // Opens the notebook (once) and brings its index up to date.
    const NotebookPtr& open() {
        if (!notebook) notebook = Notebook::new_from_dir(*notebook_dir);
        notebook->index()->check_and_update();
        return notebook;
    }

    TempDir dir;
    std::shared_ptr<LocalFolder> notebook_dir;
    std::shared_ptr<LocalFolder> output_dir;
    NotebookPtr notebook;
};

}  // namespace quenzo::testing
