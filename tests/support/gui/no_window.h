#pragma once
// A navigation window that goes nowhere: for page views and widgets under
// test that need a window to navigate but whose tests follow no link.

#include <optional>
#include <string>

#include "gui/navigation.h"

namespace quenzo::testing {

class NoWindow : public gui::NavigationWindow {
public:
    gui::PageView* open_page(const Path&, const std::optional<std::string>&, bool) override { return nullptr; }
    void open_new_window(const Path&, const std::optional<std::string>&, bool) override {}
    gui::PageView* pageview() override { return nullptr; }
    void open_notebook(const std::string&, const std::optional<std::string>&) override {}
    void open_manual(const std::optional<std::string>&) override {}
};

}  // namespace quenzo::testing
