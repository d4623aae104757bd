// EFileVersion: the four-part version (major.minor.build.revision) of the running program.
//
// Where the version comes from, for the null module handle (the program's main executable):
//   1. the process-wide setting "App.Version" ("1.2.3.4"; missing trailing parts are 0), when
//      it is set and readable;
//   2. else the version note that the executable carries when one of its sources holds
//      VOVOZE_PROGRAM_VERSION(major, minor, build, revision) (an ELF note, name "VOVOZE",
//      type 1, four 32-bit numbers);
//   3. else 0.0.0.0.
// For any other module handle: the setting "Module.Version", else 0.0.0.0.
//
// Not thread-safe on one object; separate objects may be used from several threads.
#pragma once

#include <vovoze/imported/Platform.h>
#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

class VOVOZE_API EFileVersion {
public:
    // Version 0.0.0.0.
    EFileVersion();
    virtual ~EFileVersion();

    // Reads the version of `module` (null: the running program) into this object. True when a
    // version was found, false when it is 0.0.0.0 for want of one.
    bool GetModuleVersion(HINSTANCE module);

    // The version as text: 0 gives the four parts "major.minor.build.revision"; 1 to 3 give
    // only that many leading parts; greater values are read as 0.
    Chaine VersionString(unsigned long format = 0) const;

    // The parts: 0 major, 1 minor, 2 build, 3 revision; 0 for other indexes.
    unsigned int Part(unsigned int index) const { return index < 4 ? m_parts[index] : 0; }

    // Reads "a[.b[.c[.d]]]" (decimal, each part below 2^32, missing parts 0). False, leaving the
    // version unchanged, for any other text.
    bool SetFromText(Chaine const& text);

private:
    unsigned int m_parts[4] = {0, 0, 0, 0};
};

// The layout of the version note in an executable.
struct EFileVersionNote {
    unsigned int nameSize;    // 7: "VOVOZE" and its zero
    unsigned int descSize;    // 16
    unsigned int type;        // 1
    char name[8];             // "VOVOZE", padded to 4 bytes
    unsigned int version[4];  // major, minor, build, revision
};

// Gives the executable that holds it the version read by EFileVersion::GetModuleVersion(nullptr)
// when "App.Version" is not set. Use once, at namespace scope, in one source of the program.
#define VOVOZE_PROGRAM_VERSION(major, minor, build, revision)                                 \
    __attribute__((used, section(".note.vovoze.version"),                                     \
                   aligned(4))) static EFileVersionNote const vovoze_program_version_note = { \
        7, 16, 1, "VOVOZE", {(major), (minor), (build), (revision)}}
