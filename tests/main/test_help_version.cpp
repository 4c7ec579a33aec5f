/*
 * Checks the texts of the help and version commands in process, without running the program or
 * capturing its output. For help, build_command() turns the words into a command object, and the
 * tests read the text from that object. Words that do not fit together make build_command() itself
 * throw, so no command comes back. The version text comes from a static method and needs no
 * command at all. The help text is compared whole, the version text by its structure.
 */
#include <gtest/gtest.h>

#include "main/commands/help.h"
#include "main/commands/version.h"
#include "main/main.h"

namespace quenzo {
namespace {

// The general help text, byte for byte.
constexpr const char* kHelpText =
    "usage: quenzo [OPTIONS] [NOTEBOOK [PAGE_LINK]]\n"
    "   or: quenzo --gui [OPTIONS] [NOTEBOOK [PAGE_LINK]]\n"
    "   or: quenzo --server [OPTIONS] [NOTEBOOK]\n"
    "   or: quenzo --export [OPTIONS] NOTEBOOK [PAGE]\n"
    "   or: quenzo --import [OPTIONS] NOTEBOOK PAGE FILES\n"
    "   or: quenzo --search [OPTIONS] NOTEBOOK QUERY\n"
    "   or: quenzo --index  [OPTIONS] NOTEBOOK\n"
    "   or: quenzo --convert-notebook [OPTIONS] NOTEBOOK\n"
    "   or: quenzo --plugin PLUGIN [ARGUMENTS]\n"
    "   or: quenzo --manual [OPTIONS] [PAGE_LINK]\n"
    "   or: quenzo --help\n"
    "\n"
    "NOTEBOOK can be a local file path, a local file URI or a notebook name\n"
    "PAGE is a fully specified page name\n"
    "PAGE_LINK is a fully specified page name optionally extended with an anchor ID\n"
    "\n"
    "General Options:\n"
    "  --gui             run the editor (this is the default)\n"
    "  --server          run the web server\n"
    "  --export          export to a different format\n"
    "  --import          import one or more files into a notebook\n"
    "  --search          run a search query on a notebook\n"
    "  --index           build an index for a notebook\n"
    "  --plugin          call a specific plugin function\n"
    "  --manual          open the user manual\n"
    "  -V, --verbose     print information to terminal\n"
    "  -D, --debug       print debug messages\n"
    "  -v, --version     print version and exit\n"
    "  -h, --help        print this text\n"
    "\n"
    "GUI Options:\n"
    "  --list            show the list with notebooks instead of\n"
    "                    opening the default notebook\n"
    "  --geometry        window size and position as WxH+X+Y\n"
    "  --fullscreen      start in fullscreen mode\n"
    "  --non-unique      start a new process, do not connect to an existing process\n"
    "  --standalone      start a new process per notebook, implies --non-unique\n"
    "\n"
    "Server Options:\n"
    "  --port            port to use (defaults to 8080)\n"
    "  --template        name or filepath of the template to use\n"
    "  --private         serve only to localhost\n"
    "  --public          serve on all network interfaces\n"
    "  --gui             run the gui wrapper for the server\n"
    "\n"
    "Export Options:\n"
    "  -o, --output      output directory (mandatory option)\n"
    "  --format          format to use (defaults to 'html')\n"
    "  --template        name or filepath of the template to use\n"
    "  --root-url        url to use for the document root\n"
    "  --index-page      index page name\n"
    "  -r, --recursive   when exporting a page, also export sub-pages\n"
    "  -s, --singlefile  export all pages to a single output file\n"
    "  -O, --overwrite   force overwriting existing file(s)\n"
    "\n"
    "Import Options:\n"
    "  --format          format to read (defaults to 'wiki')\n"
    "  --assubpage       import files as sub-pages of PATH, this is implicit true\n"
    "                    when PATH ends with a \":\" or when multiple files are given\n"
    "Search Options:\n"
    "  -s, --scores      print score for each page\n"
    "  -w, --whole-word  match whole words only\n"
    "  -c, --match-case  match case sensitive\n"
    "  --sorted          sort results either by name or by score\n"
    "                    (takes no value: by score with --scores, else by name)\n"
    "\n"
    "Index Options:\n"
    "  -f, --flush       flush the index first and force re-building\n"
    "\n"
    "Convert Notebook Options !!!EXPERIMENTAL MAKE A BACKUP FIRST!!!:\n"
    "  --format          change the source format and re-write all pages in\n"
    "                    the new format ('quenzo-wiki', 'markdown')\n"
    "  --extension       optional file extension for the new pages, defaults\n"
    "                    to e.g. '.txt' for quenzo-wiki and '.md' for markdown\n"
    "\n"
    "Try 'quenzo --manual' for more help.\n"
    "\n";

// Any change to the wording, spacing or option list of the help text has to be made in kHelpText
// too, or this test fails.
TEST(HelpTextTest, FullTextByteForByte) {
    // A help option turns the words into the help command wherever it stands: alone, after a
    // command, or after a notebook with no command named. In the last entry "--gui" follows
    // "--server" and is the server's option of that name, not a second command.
    for (const auto& words : {std::vector<std::string>{"--help"}, {"-h"}, {"--export", "-h"}, {"--gui", "--help", "NB"},
                              {"NB", "-h"}, {"--server", "--gui", "-h"}}) {
        SCOPED_TRACE(::testing::PrintToString(words));
        auto command = build_command(words, "/");
        // An ASSERT, because the cast to a reference below throws std::bad_cast for another type
        // of command.
        ASSERT_EQ(command->command(), "help");
        EXPECT_EQ(dynamic_cast<HelpCommand&>(*command).help_text(), kHelpText);
    }
}

// Once help is asked for, the words are parsed with the help command's options. "-o" and
// "--scores" are good options of export and search, but help does not know them and they are
// refused, not ignored.
TEST(HelpTextTest, HelpWithAnOptionOnlyTheCommandKnowsFails) {
    EXPECT_THROW(build_command({"--export", "-h", "-o", "dir"}, "/"), OptionError);
    EXPECT_THROW(build_command({"--search", "--help", "--scores"}, "/"), OptionError);
}

TEST(VersionTextTest, VersionRightsAndLicenceEachFollowedByABlankLine) {
    std::string text = VersionCommand::version_text();
    EXPECT_EQ(text.rfind("quenzo 0.77.2\n\n", 0), 0u);
    // The first block is 15 characters long, 13 for "quenzo 0.77.2" and two newlines, so the
    // search starts at the rights and finds the blank line after them.
    auto rights_end = text.find("\n\n", 15);
    // Must stop the test on failure: npos would make the length and the sum below meaningless.
    ASSERT_NE(rights_end, std::string::npos);
    EXPECT_NE(text.substr(15, rights_end - 15).find("Copyright"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
    // From rights_end on there are two newlines after the rights and two at the end of the text.
    // More than four characters means that a licence stands between them; without one, the text
    // would end at rights_end + 2.
    EXPECT_GT(text.size(), rights_end + 4);
}

}  // namespace
}  // namespace quenzo
