/*
 * Lets the user take a screenshot with an external program and puts the picture into the current
 * page. The page view extension opens the dialog with the configured command, and the dialog
 * offers only the options that the picker reports for that command. On OK it hides itself, starts
 * the program with a temporary file as its target and returns; the rest happens in the exit
 * callback. That callback can outlive the dialog, so it works on copies and checks a liveness
 * token before it touches the page view or notebook.
 */
#include "plugins/screenshot/gui/screenshot_gui.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <ctime>

#include "applications/applications.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "gui/errordialog.h"
#include "gui/pageview/pageview.h"
#include "newfs/local.h"
#include "notebook/content_move.h"
#include "notebook/layout.h"
#include "notebook/notebook.h"

namespace quenzo::gui {

namespace {

const Logger screenshot_log("quenzo.plugins.screenshot");

// Moves the picture into the page's attachments folder under a free name
// and inserts it where the page view's cursor is.
void insert_taken_screenshot(PageView& pageview, Notebook& notebook, const Path& page, const LocalFile& image) {
    FilePtr target = new_file_for_page(notebook, page, screenshot_file_name(std::time(nullptr)));
    image.moveto(*target);
    pageview.insert_image(*target);
}

}  // namespace

InsertScreenshotDialog::InsertScreenshotDialog(PageView& pageview, Notebook& notebook, Path page,
                                               std::string command, std::weak_ptr<bool> alive,
                                               ScreenshotPicker picker)
    : Dialog(&pageview, tr("Insert Screenshot"), {.state_name = "InsertScreenshotDialog"}),
      pageview_(pageview),
      notebook_ref_(notebook),
      page_(std::move(page)),
      command_(std::move(command)),
      alive_(std::move(alive)),
      picker_(std::move(picker)) {
    // The members are used from here on, because the parameters they came from have been moved
    // from. Widgets for options the command lacks are not created, and their null pointers later
    // tell do_response_ok() so.
    if (picker_.has_select_cmd(command_)) {
        screen_radio_ = std::make_unique<Gtk::RadioButton>(tr("Capture whole screen"));
        select_radio_ = std::make_unique<Gtk::RadioButton>(tr("Select window or region"));
        select_radio_->join_group(*screen_radio_);
        screen_radio_->set_active(true);
        vbox().pack_start(*screen_radio_, false, false);
        vbox().pack_start(*select_radio_, false, false);
    }
    if (picker_.has_delay_cmd(command_)) {
        time_spin_ = std::make_unique<Gtk::SpinButton>();
        time_spin_->set_range(0, 99);
        time_spin_->set_increments(1, 5);
        time_spin_->set_value(0);
        // The row and its labels are managed and belong to their container, whereas the spin
        // button is owned by the dialog, which reads it on OK.
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
        row->pack_start(*Gtk::make_managed<Gtk::Label>(tr("Delay") + ": "), false, false);
        row->pack_start(*time_spin_, false, false);
        row->pack_start(*Gtk::make_managed<Gtk::Label>(" " + tr("seconds")), false, false);
        vbox().pack_start(*row, false, false);
    }
}

bool InsertScreenshotDialog::do_response_ok() {
    get_tmpdir()->touch();
    // Removed with the last reference unless moved into place.
    auto tmpfile = std::make_shared<TmpFile>("insert-screenshot.png");
    // A control that was not created counts as its default: the whole screen, and a delay of 0
    // seconds.
    const bool select = select_radio_ && select_radio_->get_active();
    const int delay = time_spin_ ? time_spin_->get_value_as_int() : 0;
    const std::vector<std::string> line = picker_.command_line(command_, select, delay, tmpfile->path());

    // Locals are copied so that the callback's [=] does not capture the dialog's this pointer,
    // which may be gone when the program ends. The shared pointer to the temporary file is
    // captured too and keeps the file until the callback is released.
    PageView* pageview = &pageview_;
    Notebook* notebook = &notebook_ref_;
    std::weak_ptr<bool> alive = alive_;
    const Path page = page_;
    const std::string shown = join(line, " ");
    // The dialog must be off the screen before the program takes its
    // picture: the display has to have done the hiding, not only been
    // asked to.
    hide();
    get_display()->sync();
    quenzo::Application(line).spawn({}, [=](int status) {
        // The page view and notebook are held as bare pointers, so the token has to be tested
        // before either is used, even for showing an error. If it has expired, the picture is
        // dropped.
        if (alive.expired()) return;
        if (status != 0) {
            ErrorDialog(pageview, tr("Some error occurred while running") + " \"" + shown + "\"").run();
            return;
        }
        try {
            insert_taken_screenshot(*pageview, *notebook, page, *tmpfile);
        } catch (...) {
            // Failures to move or insert the picture are shown here, since do_response_ok() has
            // returned by then and cannot report them.
            ErrorDialog(pageview, std::current_exception()).run();
        }
    });
    return true;
}

const ActionTable& ScreenshotPageViewExtension::class_action_table() {
    // Built once and shared by all instances, which is why the action names a member function and
    // not an object.
    static const ActionTable table(
        "ScreenshotPageViewExtension",
        {action("insert_screenshot", &ScreenshotPageViewExtension::insert_screenshot,
                {.label = tr("_Screenshot..."), .menuhints = "insert"})});
    return table;
}

ScreenshotPageViewExtension::ScreenshotPageViewExtension(PluginClass& plugin, PageView& pageview)
    : PageViewExtension(plugin, pageview) {}

ScreenshotPageViewExtension::~ScreenshotPageViewExtension() = default;

void ScreenshotPageViewExtension::insert_screenshot() {
    if (!pageview.page()) return;
    // Read on each call, so a changed preference applies to the next dialog; a dialog already open
    // keeps its own copy of the command.
    const std::string command = plugin().preferences().get("screenshot_command").to_string();
    // The page is passed as a Path of its own, so the dialog does not depend on the view's page
    // object staying alive.
    Dialog::unique<InsertScreenshotDialog>(this, pageview, pageview.notebook(), Path(*pageview.page()), command,
                                           std::weak_ptr<bool>(alive_))
        .present();
}

void add_screenshot_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes(SCREENSHOT_PLUGIN_KEY, {ExtensionClass::of<ScreenshotPageViewExtension>()});
}

}  // namespace quenzo::gui
