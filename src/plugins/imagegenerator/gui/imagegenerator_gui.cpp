/*
 * Shows and edits objects whose image is drawn by an outside program from source text. The widget
 * displays a model's image and follows its "changed" signal; its menu opens the dialog, which
 * works on the text and the model's generator. The model itself changes only once the dialog is
 * accepted, in run_dialog_for_model(), which then has the generator clean up its files.
 * ImageGeneratorGui offers all this through the ImageGeneratorUi interface, so that the plugins
 * can reach it without GTK code of their own.
 */
#include "plugins/imagegenerator/gui/imagegenerator_gui.h"

#include <gtkmm/box.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "gui/errordialog.h"
#include "gui/images.h"
#include "gui/messagedialogs.h"
#include "gui/widgets.h"
#include "newfs/local.h"

namespace quenzo {

namespace {

const Logger imagegenerator_gui_log("quenzo.plugins.imagegenerator");

// A null file counts as missing, so callers need no test of their own.
bool exists(const FilePtr& file) { return file && file->exists(); }

}  // namespace

// ---- ImageGeneratorWidget ---------------------------------------------------------

ImageGeneratorWidget::ImageGeneratorWidget(std::shared_ptr<ImageGeneratorModelBase> model, std::string label,
                                           std::optional<std::string> syntax,
                                           const std::optional<std::string>& widget_style)
    : ImageFileWidget(nullptr, widget_style),
      model_(std::move(model)),
      redraw_button_(tr("source changed: Redraw")),
      label_(std::move(label)),
      syntax_(std::move(syntax)) {
    // The mark and the reason show only when they apply: the page view
    // shows its objects with show_all().
    redraw_button_.set_image_from_icon_name("view-refresh", Gtk::ICON_SIZE_BUTTON);
    redraw_button_.set_always_show_image(true);
    redraw_button_.set_halign(Gtk::ALIGN_START);
    redraw_button_.set_tooltip_text(
        tr("The source is newer than this image. Redraw runs the drawing program on the source."));
    redraw_button_.set_no_show_all(true);
    redraw_button_.signal_clicked().connect([this] { on_redraw_clicked(); });
    add(redraw_button_);

    // As wide as a short line, not as narrow as the missing-image icon.
    broken_label_.set_line_wrap(true);
    broken_label_.set_width_chars(30);
    broken_label_.set_max_width_chars(60);
    broken_label_.set_xalign(0);
    broken_label_.set_selectable(true);
    broken_label_.set_no_show_all(true);
    add(broken_label_);

    // Connected before the first show_model(), so that no change of the model falls between the
    // two.
    changed_ = model_->connect("changed", [this] { on_model_changed(); });
    show_model();
}

void ImageGeneratorWidget::show_model() {
    const bool broken = !model_->broken().empty();
    // A broken object's image is not read: it may lie anywhere.
    set_file(broken ? nullptr : model_->image_file());
    broken_label_.set_text(model_->broken());
    broken_label_.set_visible(broken);
    redraw_button_.set_visible(model_->source_changed());
    // On a read-only page the mark still tells that the image is old, but the button can't be
    // pressed.
    redraw_button_.set_sensitive(editable_);
}

void ImageGeneratorWidget::on_model_changed() { show_model(); }

void ImageGeneratorWidget::set_editable(bool editable) {
    editable_ = editable;
    redraw_button_.set_sensitive(editable_);
}

void ImageGeneratorWidget::on_redraw_clicked() {
    if (!editable_) return;  // a read-only page keeps its files
    // The model may go with the page while an error dialog runs.
    auto keep = model_;
    // The view is refreshed whether or not the redraw worked, so the button stays for as long as
    // the model reports a changed source.
    try {
        keep->redraw();
    } catch (const Error&) {
        gui::ErrorDialog(this, std::current_exception()).run();
    }
    show_model();
}

bool ImageGeneratorWidget::populate_popup(Gtk::Menu& menu) {
    auto* item = Gtk::make_managed<Gtk::MenuItem>(tr("_Edit..."), true);
    // The item is greyed out, not left out. edit_object() and run_dialog_for_model() make these
    // checks again for calls that don't come from the menu.
    item->set_sensitive(editable_ && model_->broken().empty());
    item->signal_activate().connect([this] { edit_object(); });
    menu.append(*item);
    return true;
}

void ImageGeneratorWidget::edit_object() {
    if (!editable_) return;  // a read-only page keeps its files
    // The model may go with the page while the dialog runs.
    auto keep = model_;
    ImageGeneratorDialog::run_dialog_for_model(this, *keep, label_, syntax_);
}

// ---- ImageGeneratorDialog -----------------------------------------------------------

ImageGeneratorDialog::ImageGeneratorDialog(Gtk::Widget* parent, const std::string& label,
                                           ImageGeneratorClass& generator, FilePtr image_file,
                                           const std::string& text, const std::optional<std::string>& syntax)
    : Dialog(parent, format(tr("Edit %s"), label),
             {.state_name = "ImageGeneratorDialog", .defaultwindowsize = {450, 300}}),
      generator_(generator),
      image_file_(std::move(image_file)),
      preview_button_(tr("_Preview"), true),
      log_button_(tr("View _Log"), true) {
    auto* paned = Gtk::make_managed<gui::VPaned>();
    paned->set_position(150);
    vbox().pack_start(*paned, true, true);

    Gtk::ScrolledWindow* image_window = gui::ScrolledWindow(imageview_);
    image_window->set_size_request(200, 50);
    paned->pack1(*image_window, true, false);

    auto [source_window, view] = gui::ScrolledSourceView({}, syntax.value_or(std::string()));
    textview_ = view;
    textview_->set_editable(true);
    textview_->set_cursor_visible(true);
    paned->pack2(*source_window, false, false);

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 5);
    buttons->pack_start(preview_button_, false, false);
    buttons->pack_start(log_button_, false, false);
    vbox().pack_start(*buttons, false, false);

    // The buttons start greyed out: Preview waits for the first edit, View Log for a run that
    // leaves a log.
    preview_button_.set_sensitive(false);
    log_button_.set_sensitive(false);
    auto buffer = textview_->get_buffer();
    buffer->signal_modified_changed().connect([this, buffer] { preview_button_.set_sensitive(buffer->get_modified()); });
    preview_button_.signal_clicked().connect([this] { update_image(); });
    log_button_.signal_clicked().connect([this] { show_log(); });

    set_text(text);
    // A file that is named but gone is drawn anew from the text. With no file at all nothing is
    // run and the preview starts empty.
    if (image_file_ && !image_file_->exists())
        update_image();  // its image was deleted
    else
        show_image();
    textview_->grab_focus();
}

std::string ImageGeneratorDialog::get_text() const {
    auto buffer = textview_->get_buffer();
    // The generator sees the text first, so the drawing program and the stored source get the same
    // checked form.
    return generator_.check_user_input(buffer->get_text(true));
}

void ImageGeneratorDialog::set_text(const std::string& text) {
    auto buffer = textview_->get_buffer();
    buffer->set_text(text);
    // Filling the buffer counts as an edit. Clearing the mark keeps Preview grey and keeps OK from
    // redrawing a text nobody has changed.
    buffer->set_modified(false);
}

void ImageGeneratorDialog::update_image() {
    try {
        GeneratedImage result = generator_.generate_image(get_text());
        image_file_ = result.image;
        log_file_ = result.log;
    } catch (const Error&) {
        // The former image no longer fits the text, so a failure drops it and its log instead of
        // leaving them to be stored with the new source.
        image_file_ = nullptr;
        log_file_ = nullptr;
        gui::ErrorDialog(this, std::current_exception()).run();
    }
    // The mark is cleared after a failure too: Preview waits for the next edit, and with no image
    // file OK asks its question without running the failing program again.
    textview_->get_buffer()->set_modified(false);
    show_image();
    // Only the latest run counts: the button goes grey again when that run left no log.
    log_button_.set_sensitive(static_cast<bool>(log_file_));
}

void ImageGeneratorDialog::show_image() {
    if (exists(image_file_)) {
        const LocalFile shown{FilePath(image_file_->path())};
        imageview_.set_file(&shown);
    } else {
        // An empty pixbuf clears the view, so a failed run doesn't leave the old picture standing.
        imageview_.set_pixbuf({});
    }
}

void ImageGeneratorDialog::show_log() {
    if (!log_file_) return;
    gui::LogFileDialog(this, *log_file_).run();
}

bool ImageGeneratorDialog::do_response_ok() {
    // The stored image must belong to the stored text, so edits made since the last preview are
    // drawn now. An untouched text with its image in place costs no run.
    if (textview_->get_buffer()->get_modified() || (image_file_ && !image_file_->exists())) update_image();
    if (!exists(image_file_)) {
        bool keep = gui::QuestionDialog(this, tr("An error occurred while generating the image.\n"
                                                 "Do you want to save the source text anyway?"))
                        .run();
        // Returning false keeps the dialog open with the text as typed.
        if (!keep) return false;
    }
    // The text is set even when there is no image; a null file tells the model to take the source
    // alone.
    result = Result{get_text(), exists(image_file_) ? image_file_ : nullptr};
    return true;
}

bool ImageGeneratorDialog::run_dialog_for_model(Gtk::Widget* parent, ImageGeneratorModelBase& model,
                                                const std::string& label, const std::optional<std::string>& syntax) {
    if (!model.broken().empty()) {
        gui::ErrorDialog(parent, tr("Cannot edit this object"), model.broken()).run();
        return false;
    }
    ImageGeneratorClass& generator = model.generator();
    bool stored = false;
    try {
        ImageGeneratorDialog dialog(parent, label, generator, model.image_file(), model.get_text(), syntax);
        // An outcome without text means the dialog was cancelled: dialog.run() then holds no
        // Result, and the model is left alone.
        Result outcome;
        std::any answer = dialog.run();
        if (const auto* accepted = std::any_cast<Result>(&answer)) outcome = *accepted;
        if (outcome.first) {
            try {
                // The model must take the image before cleanup() below, which may remove the files
                // the generator made. If storing fails the error is shown and the method returns
                // false.
                model.set_from_generator(*outcome.first, outcome.second);
                stored = true;
            } catch (const Error&) {
                gui::ErrorDialog(parent, std::current_exception()).run();
            }
        }
    } catch (...) {
        // An error on the way, such as from reading the model's text, must not leave the
        // generator's files behind; the caller still gets it.
        generator.cleanup();
        throw;
    }
    // By now the dialog, which uses the generator and its files, has been destroyed at the end of
    // the try block.
    generator.cleanup();
    return stored;
}

// ---- the toolkit half of the drawing plugins ---------------------------------------

namespace {

class ImageGeneratorGui : public ImageGeneratorUi {
public:
    std::shared_ptr<BackwardImageGeneratorModel> make_model(Notebook* notebook, Page* page,
                                                            std::unique_ptr<ImageGeneratorClass> generator,
                                                            const ConfigDict& attrib, std::string_view data,
                                                            const std::string& scriptname) override {
        // Models are made as shared pointers, which create_widget() depends on.
        return std::make_shared<SearchableImageGeneratorModel>(notebook, page, std::move(generator), attrib, data,
                                                               scriptname);
    }

    std::shared_ptr<InsertedObjectWidget> create_widget(ImageGeneratorModelBase& model, const std::string& label,
                                                        const std::optional<std::string>& syntax,
                                                        const std::optional<std::string>& widget_style) override {
        // The widget shares ownership of the model. shared_from_this() throws for a model that no
        // shared pointer owns.
        return std::make_shared<ImageGeneratorWidget>(model.shared_from_this(), label, syntax, widget_style);
    }

    bool run_dialog_for_model(GtkWindow* parent, ImageGeneratorModelBase& model, const std::string& label,
                              const std::optional<std::string>& syntax) override {
        // A null parent is passed on as null and not wrapped, for callers that have no window.
        return ImageGeneratorDialog::run_dialog_for_model(parent ? Glib::wrap(parent) : nullptr, model, label, syntax);
    }
};

}  // namespace

void add_imagegenerator_gui_extensions(PluginRegistry& registry) {
    // An interface that is already set is kept, so a second call replaces nothing.
    if (!image_generator_ui()) set_image_generator_ui(std::make_unique<ImageGeneratorGui>());
    // SVG is the better default wherever the image library can show it.
    const bool svg = gui::supports_image_format("svg");
    for (const char* key : {"diagrameditor", "sequencediagrameditor"}) {
        // Either plugin may be absent from the registry; only those registered are amended.
        if (!registry.contains(key)) continue;
        registry.amend(key, [svg](PluginDescriptor& descriptor) {
            // Only the default of "prefer_svg" changes; the descriptor's other preferences stay as
            // they are.
            for (PreferenceRow& row : descriptor.preferences)
                if (row.key == "prefer_svg") row.default_value = Value(svg);
        });
    }
}

}  // namespace quenzo
