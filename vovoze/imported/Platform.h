// Opaque handles standing for the host platform's module and window handles.
#pragma once

struct VovozeModuleTag;
struct VovozeWindowTag;
// A loaded module (the library itself, or another resource module of the application).
using HINSTANCE = VovozeModuleTag*;
// A window of the host application; messages are handed to the display handler instead.
using HWND = VovozeWindowTag*;
