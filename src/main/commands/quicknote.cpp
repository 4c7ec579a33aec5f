/*
 * Carries a quick note from the command line to the dialog in two stages.
 * handle_local_commandline() runs first: it builds a request just to check the options, reads and
 * decodes the text, and appends it to the arguments. run() then works on the arguments parsed
 * again, builds the request anew, adds the notebook and calls the installed dialog opener. Both
 * stages share request(), so an option check added there applies in both.
 */
#include "main/commands/quicknote.h"

#include <iostream>
#include <iterator>

#include "base/strings.h"
#include "newfs/filepath.h"
#include "notebook/info.h"

namespace quenzo {

namespace {

// Only "true" in any letter case counts, so "TRUE" is true while "yes", "1" and an empty value are
// false.
bool is_true(const std::optional<std::string>& value) { return value && utf8_lower(*value) == "true"; }

// Keeps "not given" apart from "false": no "--append" stays nullopt, "--append=True" gives true
// and "--append=no" gives false.
std::optional<bool> boolean_option(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    return is_true(value);
}

}  // namespace

// The list has to exist from the start, as request() reads it with at(), which throws for a
// missing key even when no "--option" was given.
QuickNotePluginCommand::QuickNotePluginCommand(std::string command, std::optional<std::string> pwd)
    : Command(std::move(command), std::move(pwd)) {
    // Repeated template options collect in a list.
    opts()["option"] = std::vector<std::string>{};
}

const std::vector<OptionSpec>& QuickNotePluginCommand::options() const {
    // The descriptions are empty here; the texts for these options stand in cmdhelp(), so a new
    // option needs an entry in both.
    static const std::vector<OptionSpec> table{
        {"notebook=", '\0', ""},   {"page=", '\0', ""},      {"section=", '\0', ""},
        {"title=", '\0', ""},      {"namespace=", '\0', ""}, {"basename=", '\0', ""},
        {"append=", '\0', ""},     {"open=", '\0', ""},      {"text=", '\0', ""},
        {"input=", '\0', ""},      {"encoding=", '\0', ""},  {"attachments=", '\0', ""},
        {"option=", '\0', ""},
    };
    return table;
}

std::string QuickNotePluginCommand::cmdhelp() const {
    return "usage: quenzo --plugin quicknote [OPTIONS]\n"
           "\n"
           "Options:\n"
           "  --help, -h             Print this help text and exit\n"
           "  --notebook URI         Select the notebook in the dialog\n"
           "  --page STRING          Fill in full page name (e.g. \"PageA:PageB\") (--append=true)\n"
           "  --section STRING       Fill in the full page name under which the new page will be added "
           "(--append=false)\n"
           "  --title STRING         Fill in the page or section title (requires --append=false)\n"
           "  --namespace STRING     (deprecated) Same as \"--section\"\n"
           "  --basename STRING      (deprecated) Same as \"--title\"\n"
           "  --append [true|false]  Set whether to append or create new page\n"
           "  --open [true|false]    Open the page on which the note was placed\n"
           "  --text TEXT            Provide the text directly\n"
           "  --input stdin          Provide the text on stdin\n"
           "  --input clipboard      Take the text from the clipboard\n"
           "  --encoding base64      Text is encoded in base64\n"
           "  --encoding url         Text is url encoded\n"
           "                         (In both cases expects UTF-8 after decoding)\n"
           "  --attachments FOLDER   Import all files in FOLDER as attachments,\n"
           "                         wiki input can refer these files relatively\n"
           "  --option url=STRING    Set template parameter\n";
}

std::string QuickNotePluginCommand::get_text_local(std::istream& input) const {
    std::string text;
    // "--text" wins by being present, even when empty; "--input" is then not looked at, nor is its
    // value checked.
    if (auto given = option_text("text")) {
        text = *given;
    } else if (auto source = option_text("input")) {
        if (*source == "stdin") {
            text.assign(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
        } else if (*source == "clipboard") {
            // With no clipboard reader installed, "clipboard" is reported just like a source that
            // does not exist.
            if (!quicknote_clipboard_reader()) throw Error(format("Unknown input type: %s", *source));
            text = quicknote_clipboard_reader()();
        } else {
            throw Error(format("Unknown input type: %s", *source));
        }
    }
    // Empty text is not decoded, so the value of "--encoding" is not checked in that case.
    if (!text.empty())
        if (auto encoding = option_text("encoding")) text = decode_quicknote_text(text, *encoding);
    return text;
}

std::vector<std::string> QuickNotePluginCommand::handle_local_commandline(std::vector<std::string> args) {
    // Fails here, in the process the user started, rather than in the GUI.
    (void)request();
    // A later "--text" wins over an earlier one when the GUI parses these.
    args.push_back("--text");
    // The text is already decoded here, and request() passes it on as it stands, so "--encoding"
    // is applied only once. Without a text source this appends an empty string.
    args.push_back(get_text_local(std::cin));
    return args;
}

QuickNoteRequest QuickNotePluginCommand::request() const {
    QuickNoteRequest request;
    if (const auto* options = std::get_if<std::vector<std::string>>(&opts().at("option")))
        for (const std::string& option : *options) {
            // Splits at the first "=", so "url=a=b" gives the name "url" and the value "a=b".
            const auto eq = option.find('=');
            if (eq == std::string::npos) throw UsageError(format("Invalid template option: %s", option));
            request.template_options.emplace_back(option.substr(0, eq), option.substr(eq + 1));
        }
    request.append = boolean_option(option_text("append"));
    request.open_page = boolean_option(option_text("open"));
    request.page = option_text("page");
    // Presence decides and not content: an empty "--section" still hides "--namespace". The title
    // below follows the same rule.
    request.namespace_ = option_text("section") ? option_text("section") : option_text("namespace");
    request.basename = option_text("title") ? option_text("title") : option_text("basename");
    request.text = option_text("text");
    // A relative folder is taken from this command's pwd().
    if (auto folder = option_text("attachments")) request.attachments = FilePath(pwd()).get_abspath(*folder).path();
    return request;
}

int QuickNotePluginCommand::run() {
    // "this->" is needed because the new variable hides the method of the same name.
    QuickNoteRequest request = this->request();
    // The notebook is looked up here and not in request(), so the early check in
    // handle_local_commandline() does not report an unknown one.
    if (auto notebook = option_text("notebook")) request.notebook = resolve_notebook(*notebook, FilePath(pwd()));
    if (!quicknote_dialog_opener()) fail_not_available();
    return quicknote_dialog_opener()(request);
}

}  // namespace quenzo
