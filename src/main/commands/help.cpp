/*
 * Holds the general help text and prints either that or the text of a single command. A caller
 * that wants the help of one command sets its text with set_cmdhelp() before run(); help_text()
 * then decides which of the two is used, and run() writes it to standard output.
 */
#include "main/commands/help.h"

#include <iostream>

#include "base/i18n.h"

namespace quenzo {

namespace {

// The layout of these texts is what users and scripts have seen for years;
// keep it as it is, spacing included.
constexpr const char* kUsageText = tr_noop(R"(usage: quenzo [OPTIONS] [NOTEBOOK [PAGE_LINK]]
   or: quenzo --gui [OPTIONS] [NOTEBOOK [PAGE_LINK]]
   or: quenzo --server [OPTIONS] [NOTEBOOK]
   or: quenzo --export [OPTIONS] NOTEBOOK [PAGE]
   or: quenzo --import [OPTIONS] NOTEBOOK PAGE FILES
   or: quenzo --search [OPTIONS] NOTEBOOK QUERY
   or: quenzo --index  [OPTIONS] NOTEBOOK
   or: quenzo --convert-notebook [OPTIONS] NOTEBOOK
   or: quenzo --plugin PLUGIN [ARGUMENTS]
   or: quenzo --manual [OPTIONS] [PAGE_LINK]
   or: quenzo --help

NOTEBOOK can be a local file path, a local file URI or a notebook name
PAGE is a fully specified page name
PAGE_LINK is a fully specified page name optionally extended with an anchor ID
)");

// Written by hand and not built from the options() tables of the commands, so an option added,
// renamed or dropped there has to be changed here too. For example, the "flush" entry with the
// letter 'f' in IndexCommand::options() appears here as "-f, --flush". Line breaks and spaces in
// the raw string are printed as they stand, which is what keeps the columns aligned.
constexpr const char* kOptionText = tr_noop(R"(General Options:
  --gui             run the editor (this is the default)
  --server          run the web server
  --export          export to a different format
  --import          import one or more files into a notebook
  --search          run a search query on a notebook
  --index           build an index for a notebook
  --plugin          call a specific plugin function
  --manual          open the user manual
  -V, --verbose     print information to terminal
  -D, --debug       print debug messages
  -v, --version     print version and exit
  -h, --help        print this text

GUI Options:
  --list            show the list with notebooks instead of
                    opening the default notebook
  --geometry        window size and position as WxH+X+Y
  --fullscreen      start in fullscreen mode
  --non-unique      start a new process, do not connect to an existing process
  --standalone      start a new process per notebook, implies --non-unique

Server Options:
  --port            port to use (defaults to 8080)
  --template        name or filepath of the template to use
  --private         serve only to localhost
  --public          serve on all network interfaces
  --gui             run the gui wrapper for the server

Export Options:
  -o, --output      output directory (mandatory option)
  --format          format to use (defaults to 'html')
  --template        name or filepath of the template to use
  --root-url        url to use for the document root
  --index-page      index page name
  -r, --recursive   when exporting a page, also export sub-pages
  -s, --singlefile  export all pages to a single output file
  -O, --overwrite   force overwriting existing file(s)

Import Options:
  --format          format to read (defaults to 'wiki')
  --assubpage       import files as sub-pages of PATH, this is implicit true
                    when PATH ends with a ":" or when multiple files are given
Search Options:
  -s, --scores      print score for each page
  -w, --whole-word  match whole words only
  -c, --match-case  match case sensitive
  --sorted          sort results either by name or by score
                    (takes no value: by score with --scores, else by name)

Index Options:
  -f, --flush       flush the index first and force re-building

Convert Notebook Options !!!EXPERIMENTAL MAKE A BACKUP FIRST!!!:
  --format          change the source format and re-write all pages in
                    the new format ('quenzo-wiki', 'markdown')
  --extension       optional file extension for the new pages, defaults
                    to e.g. '.txt' for quenzo-wiki and '.md' for markdown

Try 'quenzo --manual' for more help.
)");

}  // namespace

std::string HelpCommand::help_text() const {
    // An empty text counts as not set, so a command that passes an empty string gets the general
    // help.
    if (!cmdhelp_.empty()) return cmdhelp_;
    // The texts are translated here, when they are asked for, since the constants above are fixed
    // at compile time. Both constants end in a line break already, so the first added one makes a
    // blank line between usage and options, and the second leaves a blank line at the end.
    return tr(kUsageText) + "\n" + tr(kOptionText) + "\n";
}

int HelpCommand::run() {
    // The flush hands the text over before run() returns, so that it does not wait in the buffer
    // for the process to end.
    std::cout << help_text() << std::flush;
    return 0;
}

}  // namespace quenzo
