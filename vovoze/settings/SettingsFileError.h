// Why a settings file operation failed. ReadTo and WriteFrom of the settings files (EProxyFile
// and its kinds, ESaveInetFile, QORWebIdentFile) answer only true or false; the reason of a
// false is kept for the calling thread until its next such operation.
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

// The reason the calling thread's last ReadTo or WriteFrom of a settings file gave false (the
// message of the error met: a file that is absent, unsafe to read, too large or not
// well-formed; a password too long to protect; a folder that cannot be written; no space
// left). Empty after an operation that succeeded.
VOVOZE_API Chaine LastSettingsFileError();
