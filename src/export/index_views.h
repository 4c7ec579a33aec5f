#pragma once
// The index views export asks: the notebook's own when it has them, else
// views made over its index.

#include <memory>

namespace quenzo {

class Notebook;
class PagesView;
class LinksView;

// std::logic_error for a notebook opened without index.
std::shared_ptr<const PagesView> pages_of(const Notebook& notebook);
std::shared_ptr<const LinksView> links_of(const Notebook& notebook);

}  // namespace quenzo
