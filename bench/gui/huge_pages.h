#pragma once
// Opening pages far larger than usual, each as the home page of a small
// notebook so that the window opens on it: tagged lines (5,000 to 200,000
// lines "line N with some **bold** text and a [[Home]] link") and one line
// of 20 MB. Prints the time from the spawn to the window's map and to its
// first drawn frame; a page that shows no window within 60 s is reported
// as not measured.

#include <map>
#include <string>

namespace quenzo::bench {

void huge_page_figures(const std::string& program, const std::string& folder,
                       const std::map<std::string, std::string>& environment, int rounds);

}  // namespace quenzo::bench
