// Process-wide settings: named text values that the host application sets, read under a lock
// with a default when a name is not set. The library's own names:
//   Http.ConnectTimeout, Http.SendTimeout, Http.ReceiveTimeout (milliseconds), Http.CABundle,
//   Crypt.ProxyKey, Crypt.SaveInetKey, Crypt.WebIdentKey, App.WebShortName, App.ShortName,
//   App.CountryCode, Module.Version.
// Thread-safe.
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

class VOVOZE_API EProcessSettings {
public:
    // Sets `name` to `value` (an empty value is a value; use Unset to remove).
    static void Set(Chaine const& name, Chaine const& value);
    static void Unset(Chaine const& name);
    // The value of `name`, or `defaultValue` when it is not set.
    static Chaine Get(Chaine const& name, Chaine const& defaultValue = Chaine());
    static bool IsSet(Chaine const& name);
    // The value read as a whole number, or `defaultValue` when unset or not a number.
    static long long GetInt(Chaine const& name, long long defaultValue);
};
