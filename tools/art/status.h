// The art pipeline reports errors as the host does: a Result holds a value or an
// Error whose message names the file or the step and what went wrong.
#pragma once

#include "../../host/core/result.h"
