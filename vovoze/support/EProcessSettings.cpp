/*
 * Keeps named text values in one map shared by the whole process. Each access goes through
 * TheTable() and holds the table's mutex for a single lookup or change, so IsSet followed by Get
 * is not one atomic step. GetInt reads through Get and parses its own copy after the lock is
 * released.
 */
#include <vovoze/support/EProcessSettings.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace {

struct Table {
    std::mutex lock;
    std::map<std::string, Chaine, std::less<>> values;
};

Table& TheTable()
{
    static Table* table = new Table();  // lives to the end of the process, also for late callers
    return *table;
}

}  // namespace

void EProcessSettings::Set(Chaine const& name, Chaine const& value)
{
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    t.values[name.ToStdString()] = value;
}

void EProcessSettings::Unset(Chaine const& name)
{
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.values.find(name.View());
    if (it != t.values.end()) t.values.erase(it);
}

Chaine EProcessSettings::Get(Chaine const& name, Chaine const& defaultValue)
{
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.values.find(name.View());
    return it == t.values.end() ? defaultValue : it->second;
}

bool EProcessSettings::IsSet(Chaine const& name)
{
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.values.find(name.View()) != t.values.end();
}

long long EProcessSettings::GetInt(Chaine const& name, long long defaultValue)
{
    Chaine text = Get(name);
    // An empty text would pass the check below as 0, since strtoll stops at once on the
    // terminator.
    if (text.IsEmpty()) return defaultValue;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be consumed: "30" gives 30, "30s" the default.
    return (end && *end == 0) ? v : defaultValue;
}
