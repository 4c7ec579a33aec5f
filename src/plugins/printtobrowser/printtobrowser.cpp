/*
 * Renders a page through a template, or takes ready-made HTML, and stores the result in one
 * temporary file whose object goes back to the caller. For a page, the notebook, linker, dumper
 * and content are gathered as export arguments, turned into a template context and run through the
 * template. The text is written only after that run has succeeded.
 */
#include "plugins/printtobrowser/printtobrowser.h"

#include "base/i18n.h"
#include "base/strings.h"
#include "export/linker.h"
#include "export/template_context.h"
#include "formats/registry.h"
#include "newfs/local.h"
#include "export/index_views.h"
#include "notebook/notebook.h"
#include "notebook/page.h"
#include "templates/lookup.h"
#include "templates/template.h"

namespace quenzo {

PluginDescriptor printtobrowser_plugin_descriptor() {
    PluginDescriptor d;
    d.key = PRINTTOBROWSER_PLUGIN_KEY;
    d.config_key = "PrintToBrowserPlugin";
    d.info = PluginInfo{tr("Print to Browser"),
                        tr("This plugin provides a workaround for the lack of\n"
                           "printing support in quenzo. It exports the current page\n"
                           "to html and opens a browser. Assuming the browser\n"
                           "does have printing support this will get your\n"
                           "data to the printer in two steps.\n"
                           "\n"
                           "This is a core plugin shipping with quenzo.\n"),
                        "The Quenzo developers", "Plugins:Print to Browser"};
    return d;
}

FilePtr print_output_file() {
    // The folder has to exist before a file in it can be written.
    get_tmpdir()->touch();
    return std::make_shared<TmpFile>("print-to-browser.html", false, true);
}

FilePtr print_to_file(const std::shared_ptr<Notebook>& notebook, const std::shared_ptr<Page>& page) {
    FilePtr file = print_output_file();
    std::shared_ptr<Template> tmpl = get_template("html", "Print");
    const Format& format = get_format("html");

    ExportTemplateContextArgs args;
    args.notebook = notebook;
    // The notebook and the resources folder are captured by value, so a linker made late in the
    // run still has both.
    args.linker_factory = [notebook, resources = tmpl->resources_dir()](const std::optional<Path>& source) {
        return std::make_shared<StaticExportLinker>(notebook, resources, source);
    };
    // The format is captured by reference, which holds because the context using it is destroyed
    // at the end of the block below.
    args.dumper_factory = [&format](std::shared_ptr<BaseLinker> linker, const ValueMap& options) {
        return format.dumper(DumperOptions{std::move(linker), options});
    };
    args.title = page->basename();
    args.content = ExportContent(std::vector<PagePtr>{page});

    Template::Output lines;
    {
        // One read transaction covers both building the context and running the template; the
        // block ends it before the file is written.
        IndexReadTransaction reading(*notebook);
        ExportTemplateContext context(std::move(args));
        tmpl->process(lines, context.values()).rethrow_if_failed();
    }
    // Nothing is put between the pieces, so line breaks come only from the pieces themselves.
    file->write(join(lines, ""));
    return file;
}

FilePtr print_html_to_file(std::string_view html) {
    FilePtr file = print_output_file();
    file->write(std::string(html));
    return file;
}

}  // namespace quenzo
