// SpecialQORPath: the paths of the application's special folders.
//
// Folder Settings (17) is the folder of the settings files: $VOVOZE_SETTINGS_DIR when it is set
// and not empty, else $XDG_CONFIG_HOME/vovoze when that is an absolute path, else
// $HOME/.config/vovoze (the home folder from the password database when HOME is unset or
// empty). Paths use "/" and carry no trailing separator.
//
// Thread-safe (reads the environment; do not change it from another thread meanwhile).
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

class VOVOZE_API SpecialQORPath {
public:
    enum ID : unsigned int {
        Settings = 17,
    };
    enum NotExistAction : unsigned int {
        // Create the folder (and the missing folders above it) with mode 0700.
        CreateIfMissing = 0,
        // Return the path without creating anything.
        DoNotCreate = 1,
    };

    // The folder's path; an unknown ID, or no way to find a home folder, gives the empty text.
    // A folder that cannot be created is not reported here: the path is returned all the same
    // and the file operation that follows fails.
    static Chaine Get(ID id, NotExistAction action);
};
