#pragma once
// Generated images in the editor: ImageGeneratorWidget shows an object's
// image in the page (with "_Edit..." in its context menu; a mark that
// offers to redraw an image older than its source; the reason in place of
// the image of a broken object), and
// ImageGeneratorDialog is where the user writes the source, previews the
// drawing, reads the program's log and accepts or cancels. The dialog only
// asks the generator for temporary files; the model stores the outcome
// when the user presses OK, so a cancelled edit leaves the page's files as
// they were.
//
// The drawing plugins' types reach these through the ImageGeneratorUi that
// add_imagegenerator_gui_extensions() installs.
//
// Main thread only.

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/textview.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "gui/dialog.h"
#include "gui/imageview.h"
#include "gui/insertedobjectwidget.h"
#include "gui/pageview/find.h"
#include "plugins/imagegenerator/imagegenerator.h"
#include "pluginframework/plugin.h"

namespace quenzo {

// The drawing plugins' model as the editor holds it: the page's find
// searches its source text.
class SearchableImageGeneratorModel : public BackwardImageGeneratorModel,
                                      public gui::PluginInsertedObjectFindMixin::SimpleMatch {
public:
    using BackwardImageGeneratorModel::BackwardImageGeneratorModel;
    bool find_simple_match(const FindQuery& query) override {
        return BackwardImageGeneratorModel::find_simple_match(query);
    }
};

class ImageGeneratorWidget : public ImageFileWidget {
public:
    ImageGeneratorWidget(std::shared_ptr<ImageGeneratorModelBase> model, std::string label,
                         std::optional<std::string> syntax, const std::optional<std::string>& widget_style);

    ImageGeneratorModelBase& model() const { return *model_; }
    // "_Edit...", unavailable on a read-only page and for a broken object.
    bool populate_popup(Gtk::Menu& menu) override;
    // Runs the editor dialog, unless the page is read-only.
    void edit_object() override;
    // The redraw mark follows too.
    void set_editable(bool editable) override;

    // "source changed: Redraw", shown while the source is newer than the
    // image; a click redraws, and a failure shows why in an error dialog.
    Gtk::Button& redraw_button() { return redraw_button_; }
    // Why a broken object shows no image; hidden otherwise.
    Gtk::Label& broken_label() { return broken_label_; }

private:
    void on_model_changed();
    void on_redraw_clicked();
    // Shows the model's image (none for a broken object) and the mark.
    void show_model();

    std::shared_ptr<ImageGeneratorModelBase> model_;
    Gtk::Button redraw_button_;
    Gtk::Label broken_label_;
    std::string label_;
    std::optional<std::string> syntax_;
    bool editable_ = true;
    ScopedConnection changed_;
};

class ImageGeneratorDialog : public gui::Dialog {
public:
    // What run() returns: the accepted text and image; nullopt text when
    // nothing is to be stored.
    using Result = std::pair<std::optional<std::string>, FilePtr>;

    // `image_file` is the image shown at first; a missing one is drawn at
    // once.
    ImageGeneratorDialog(Gtk::Widget* parent, const std::string& label, ImageGeneratorClass& generator,
                         FilePtr image_file, const std::string& text, const std::optional<std::string>& syntax);

    // Runs the dialog for a model and stores what it accepts; the
    // generator's temporary files go afterwards, whatever the outcome.
    // True when the model stored a result.
    static bool run_dialog_for_model(Gtk::Widget* parent, ImageGeneratorModelBase& model, const std::string& label,
                                     const std::optional<std::string>& syntax);

    // The buffer's text as the generator takes it.
    std::string get_text() const;
    // Replaces the text; the buffer counts as unmodified.
    void set_text(const std::string& text);
    // Draws the text and shows the image; an Error is shown to the user.
    void update_image();
    void show_log();

    const FilePtr& image_file() const { return image_file_; }
    const FilePtr& log_file() const { return log_file_; }
    Gtk::TextView& textview() { return *textview_; }
    gui::ImageView& imageview() { return imageview_; }
    Gtk::Button& preview_button() { return preview_button_; }
    Gtk::Button& log_button() { return log_button_; }

protected:
    bool do_response_ok() override;

private:
    // An empty view without an image.
    void show_image();

    ImageGeneratorClass& generator_;
    FilePtr image_file_;
    FilePtr log_file_;
    Gtk::TextView* textview_ = nullptr;  // owned by the dialog
    gui::ImageView imageview_{"#FFF"};
    Gtk::Button preview_button_;
    Gtk::Button log_button_;
};

// Installs the widgets and the dialog for the drawing plugins.
void add_imagegenerator_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo
