// The arena of a read tree's levels is the one its strings are carved from too, so it lives
// with the string type, below the object model.
#pragma once

#include <vovoze/support/detail/BlockArena.h>
