#pragma once
// The inline calculator's action in the editor ("Evaluate _Math" in the
// Tools menu): takes the text before the cursor, or on a dashed line the
// column of lines above it, and puts the result in as one undo step
// (InlineCalculator::process_text). A failure leaves the page as it was
// and shows the ExpressionError.
//
// Main thread only.

#include "gui/pageview/pageviewextension.h"

namespace quenzo {

class InlineCalculatorPageViewExtension : public gui::PageViewExtension {
    QUENZO_ACTIONS(InlineCalculatorPageViewExtension)
public:
    InlineCalculatorPageViewExtension(PluginClass& plugin, gui::PageView& pageview);

    void eval_math();
};

void add_inlinecalculator_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo
