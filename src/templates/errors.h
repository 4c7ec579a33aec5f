#pragma once
// Failures of the template engine that reach the user.

#include "base/error.h"

namespace quenzo {

// A failure while evaluating an expression or running a template: a missing
// object or function, a value of the wrong kind, a bad assignment or loop.
QUENZO_DECLARE_ERROR(TemplateError, Error, "");

}  // namespace quenzo

