// Menu pieces of the page view: checkbox items and the new-file submenu
// with its file templates.

#include <gtest/gtest.h>
#include <gtkmm/separatormenuitem.h>

#include "buffer_setup.h"
#include "gui/pageview/pageviewmenus.h"
#include "menu_labels.h"
#include "support/tempdir.h"

namespace quenzo::gui {
namespace {

using quenzo::testing::TempDir;

// Checks three helpers that build parts of a menu, without a page view: one puts checkbox items on
// top, one lists template files, and one fills a submenu from such a list. The helpers report a
// choice through a callback, so the tests record what it receives instead of changing a page.
class PageViewMenusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_buffer_tests(); }
};

std::vector<std::string> labels(Gtk::Menu& menu) { return menu_labels(menu); }

TEST_F(PageViewMenusTest, CheckboxItemsGoOnTop) {
    Gtk::Menu menu;
    menu.append(*make_menu_item("_Copy", {}));
    std::vector<std::string> set;
    prepend_checkbox_items(menu, [&](const std::string& bullet) { set.push_back(bullet); });
    EXPECT_EQ(labels(menu), (std::vector<std::string>{"Un-check Checkbox", "Check Checkbox 'V'", "Check Checkbox 'X'",
                                                      "Check Checkbox '>'", "Check Checkbox '<'", "-", "_Copy"}));
    auto children = menu.get_children();
    // Positions 0, 2 and 4 are the items for un-check, 'X' and '>', so three of the five bullet
    // names are checked.
    for (int i : {0, 2, 4}) dynamic_cast<Gtk::MenuItem*>(children[i])->activate();
    EXPECT_EQ(set, (std::vector<std::string>{"unchecked-box", "xchecked-box", "transmigrated-box"}));
}

TEST_F(PageViewMenusTest, TemplatesBySortedNameWithoutHiddenOnes) {
    TempDir dir;
    // Names that start with a dot or tilde or end in a tilde are left out, and so is the folder
    // added below. "Word_Document.odt" gets the label "Word Document". It comes before "b", so
    // capitals are not folded in the order.
    for (const char* name : {"Word_Document.odt", "b.txt", ".hidden", "~lock", "backup.txt~", "plain"})
        dir.write(std::string("tpl/") + name, "x");
    dir.write("tpl/folder/inner.txt", "x");
    auto templates = list_file_templates(FilePath((dir.path() / "tpl").string()));
    std::vector<std::string> names;
    for (const auto& entry : templates) names.push_back(entry.label + "=" + entry.file.basename());
    EXPECT_EQ(names, (std::vector<std::string>{"Word Document=Word_Document.odt", "b=b.txt", "plain=plain"}));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(list_file_templates(FilePath((dir.path() / "missing").string())).empty());
}

TEST_F(PageViewMenusTest, FillingTheSubmenuReplacesTemplateItemsOnly) {
    TempDir dir;
    dir.write("tpl/a.txt", "x");
    dir.write("tpl/b_c.odt", "x");
    Gtk::Menu menu;
    // Stands for an item that is not a template; it must survive each refill at the end of the
    // menu.
    menu.append(*make_menu_item("Open Templates Folder", {}));
    std::vector<std::string> activated;
    auto activate = [&](const FilePath& file) { activated.push_back(file.basename()); };

    // With no templates, a disabled placeholder takes their place, still followed by the
    // separator.
    fill_file_templates_menu(menu, {}, activate);
    EXPECT_EQ(labels(menu), (std::vector<std::string>{"No templates installed (off)", "-", "Open Templates Folder"}));

    fill_file_templates_menu(menu, list_file_templates(FilePath((dir.path() / "tpl").string())), activate);
    EXPECT_EQ(labels(menu), (std::vector<std::string>{"a", "b c", "-", "Open Templates Folder"}));
    dynamic_cast<Gtk::MenuItem*>(menu.get_children()[1])->activate();
    EXPECT_EQ(activated, (std::vector<std::string>{"b_c.odt"}));

    // Filling again with the same list must not double the entries or the separator.
    fill_file_templates_menu(menu, list_file_templates(FilePath((dir.path() / "tpl").string())), activate);
    EXPECT_EQ(labels(menu), (std::vector<std::string>{"a", "b c", "-", "Open Templates Folder"}));
}

}  // namespace
}  // namespace quenzo::gui
