// The chain of resource modules: each module that carries a string table registers a loader;
// string lookups search the chain in the process's resource language.
#pragma once

#include <vovoze/imported/Platform.h>
#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

// Gives the text of string `id` in `language` (1036 French, 2055 German, Switzerland, 1033
// English);
// false when the module has no such string.
using EStringLoader = bool (*)(unsigned int id, unsigned int language, Chaine& text);

// Chooses the language of the message tables for the whole process (1036, 2055 or 1033; French
// by default).
VOVOZE_API void SetResourceLanguage(unsigned int languageId);
VOVOZE_API unsigned int GetResourceLanguage();

// Adds a module to the end of the chain (at load) and takes it out again (at unload).
VOVOZE_API void RegisterResourceModule(HINSTANCE module, EStringLoader loader);
VOVOZE_API void UnregisterResourceModule(HINSTANCE module);

// The text of string `id` of `module`; false when the module is unknown or lacks the string.
VOVOZE_API bool LoadResourceString(HINSTANCE module, unsigned int id, Chaine& text);
// The first module of the chain that has string `id`, or null.
VOVOZE_API HINSTANCE AfxFindResourceHandle(unsigned int id);
