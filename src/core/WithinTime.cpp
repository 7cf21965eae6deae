// The time-out helper is a template; this file gives its signal carrier a home.
#include "core/WithinTime.h"
