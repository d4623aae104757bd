// The library's own module: its instance handle, recorded when the library is loaded into a
// process, under which its message tables are found in the chain of resource modules.
#pragma once

#include <vovoze/imported/Platform.h>
#include <vovoze/support/Export.h>

// The library's instance handle. Its message tables are registered in the chain of resource
// modules from load to unload; the handle stays valid (and the same) for the whole process.
VOVOZE_API HINSTANCE VovozeModuleHandle();
