/*
 * Decides whether a SOAP answer becomes a typed vendor exception or goes on to the base class, and
 * converts small records to and from XML elements. Process looks for an Error element in a fault's
 * detail; the exception built from it reads its fields out of that detail each time a getter is
 * called. Records with single fields write through Store, which overwrites, while the lists add a
 * new child per item. The readers replace what the record held, so nothing survives from earlier
 * content. The web short name is the one piece of state shared by all records, and a mutex guards
 * it.
 */
#include <vovoze/webservice/EWebServiceQORMethod.h>

#include <vovoze/imported/EFileVersion.h>
#include <vovoze/imported/EResourceModules.h>
#include <vovoze/model/EXMLData.h>
#include <vovoze/support/EProcessSettings.h>

#include <mutex>

namespace {

// Writes `value` as the text of the last child `name` of `target` (created when missing).
void Store(EXMLElement& target, char const* name, Chaine const& value)
{
    // The non-const operator[] finds or creates the child, so storing the same name twice leaves
    // one child holding the second text.
    EXMLData::AffectVariant(target[Chaine(name)].Value(), EVariant(value));
}

// The text of the last child `name` of `source`, or the empty text.
Chaine Text(EXMLElement const& source, char const* name)
{
    Chaine n(name);
    // `source` is const, so a missing child cannot be created here as in Store; the count is
    // tested first and [] is applied just to a name that is present.
    return source.Size(n) ? source[n].Value().AsChaine() : Chaine();
}

// The application's web short name, read once it is set and then kept for the process.
Chaine WebShortName()
{
    static std::mutex lock;
    static Chaine* kept = new Chaine();  // lives to the end of the process
    // Held over the test, the settings reads and the assignment, and also over the copy made by
    // the return, because the guard is destroyed after the returned value is built.
    std::lock_guard<std::mutex> guard(lock);
    // An empty result is not final: if both settings are empty, the next call reads them again.
    // After the first non-empty name, later changes to the settings have no effect.
    if (kept->IsEmpty()) {
        Chaine name = EProcessSettings::Get(Chaine("App.WebShortName"));
        if (name.IsEmpty()) name = EProcessSettings::Get(Chaine("App.ShortName"));
        *kept = name;
    }
    return *kept;
}

// Read anew at each call, unlike the short name. A non-empty setting wins; otherwise resource
// language 2055 gives "de" and any other value gives "fr".
Chaine LanguageCode()
{
    Chaine code = EProcessSettings::Get(Chaine("App.LanguageCode"));
    if (!code.IsEmpty()) return code;
    switch (GetResourceLanguage()) {
    case 2055:
        return Chaine("de");
    default:
        return Chaine("fr");
    }
}

}  // namespace

// ---------------------------------------------------------------- CQORResponseException

EWebServiceQORMethod::CQORResponseException::CQORResponseException(Chaine const& faultCode, Chaine const& faultString,
                                                                   EXMLElement const& faultDetail)
    : ESOAPResponseFaultException(faultCode, faultString, faultDetail)
{
    // ErrorMessage() reads the detail stored by the base class, so this has to run in the body,
    // after the base is constructed. With an empty text the message set by the base stays.
    Chaine message = ErrorMessage();
    if (!message.IsEmpty()) SetMessage(message);
}

EWebServiceQORMethod::CQORResponseException::CQORResponseException(CQORResponseException const& other)
    : ESOAPResponseFaultException(other)
{
    // Set explicitly so that the text chosen by the first constructor carries over, however the
    // base copy builds its own message.
    SetMessage(other.Message());
}

EWebServiceQORMethod::CQORResponseException& EWebServiceQORMethod::CQORResponseException::operator=(
    CQORResponseException const& other)
{
    // The base goes first: the message set afterwards is then the one that remains.
    ESOAPResponseFaultException::operator=(other);
    SetMessage(other.Message());
    return *this;
}

EWebServiceQORMethod::CQORResponseException::~CQORResponseException() = default;

// Gives null both when there is no Error and when the last Error lacks the field. Earlier Error
// elements are not searched: with two of them, the first alone holding ErrorNumber, the result is
// null and ErrorNumber() returns 0. The pointer refers to a value inside the detail, so the
// getters convert it at once and do not keep it.
EVariant const* EWebServiceQORMethod::CQORResponseException::Field(char const* name) const
{
    EXMLElement const& detail = FaultDetail();
    Chaine error("Error");
    if (!detail.Size(error)) return nullptr;
    EXMLElement const& last = detail[error];
    Chaine field(name);
    if (!last.Size(field)) return nullptr;
    return &last[field].Value();
}

long long EWebServiceQORMethod::CQORResponseException::ErrorNumber() const
{
    // A result of 0 does not tell a missing number from a 0 that was sent.
    EVariant const* v = Field("ErrorNumber");
    return v ? v->AsInt64() : 0;
}

Chaine EWebServiceQORMethod::CQORResponseException::ErrorMessage() const
{
    EVariant const* v = Field("ErrorMessage");
    return v ? v->AsChaine() : Chaine();
}

Chaine EWebServiceQORMethod::CQORResponseException::ErrorSource() const
{
    EVariant const* v = Field("ErrorSource");
    return v ? v->AsChaine() : Chaine();
}

bool EWebServiceQORMethod::CQORResponseException::Fatal() const
{
    EVariant const* v = Field("Fatal");
    return v ? v->AsBool() : false;
}

// ---------------------------------------------------------------- ApplicationInfo

EWebServiceQORMethod::ApplicationInfo::ApplicationInfo()
    : shortName(WebShortName()), countryId(EProcessSettings::Get(Chaine("App.CountryCode"))), languageId(LanguageCode())
{
    EFileVersion fileVersion;
    // The null module selects the main executable.
    fileVersion.GetModuleVersion(nullptr);
    version = fileVersion.VersionString(0);
    if (countryId.IsEmpty()) countryId = "FR";
}

EWebServiceQORMethod::ApplicationInfo::ApplicationInfo(ApplicationInfo const& other) = default;

EWebServiceQORMethod::ApplicationInfo& EWebServiceQORMethod::ApplicationInfo::operator=(ApplicationInfo const& other) =
    default;

EWebServiceQORMethod::ApplicationInfo::~ApplicationInfo() = default;

void EWebServiceQORMethod::ApplicationInfo::StoreIn(EXMLElement& target) const
{
    // Missing children are appended in the order of these calls, while one already there keeps its
    // place: a target that starts with Version ends as Version, ShortName, CountryId, LanguageId.
    Store(target, "ShortName", shortName);
    Store(target, "Version", version);
    Store(target, "CountryId", countryId);
    Store(target, "LanguageId", languageId);
}

// ---------------------------------------------------------------- NameValue

EWebServiceQORMethod::NameValue::NameValue() = default;

EWebServiceQORMethod::NameValue::NameValue(Chaine const& n, Chaine const& v) : name(n), value(v) {}

EWebServiceQORMethod::NameValue::NameValue(NameValue const& other) = default;

EWebServiceQORMethod::NameValue& EWebServiceQORMethod::NameValue::operator=(NameValue const& other) = default;

EWebServiceQORMethod::NameValue::~NameValue() = default;

void EWebServiceQORMethod::NameValue::StoreIn(EXMLElement& target) const
{
    Store(target, "Name", name);
    Store(target, "Value", value);
}

void EWebServiceQORMethod::NameValue::ReadIn(EXMLElement const& source)
{
    // Both fields are assigned even when the child is missing, so a reused record keeps no old
    // text.
    name = Text(source, "Name");
    value = Text(source, "Value");
}

// ---------------------------------------------------------------- NameValueCollection

EWebServiceQORMethod::NameValueCollection::NameValueCollection() = default;

EWebServiceQORMethod::NameValueCollection::NameValueCollection(NameValueCollection const& other) = default;

EWebServiceQORMethod::NameValueCollection& EWebServiceQORMethod::NameValueCollection::operator=(
    NameValueCollection const& other) = default;

EWebServiceQORMethod::NameValueCollection::~NameValueCollection() = default;

void EWebServiceQORMethod::NameValueCollection::StoreIn(EXMLElement& target) const
{
    Chaine child("NameValue");
    // Add returns the new child and the entry fills that one, so its Name and Value cannot land in
    // an earlier NameValue.
    for (NameValue const& entry : entries) entry.StoreIn(target.Add(child));
}

void EWebServiceQORMethod::NameValueCollection::ReadIn(EXMLElement const& source)
{
    entries.RemoveAll();
    Chaine child("NameValue");
    // The index counts the NameValue children alone, so other children in between are skipped
    // without leaving gaps. With none, the list stays empty.
    for (unsigned int i = 0; i < source.Size(child); ++i) {
        NameValue entry;
        entry.ReadIn(source.Get(child, i));
        entries.Add(entry);
    }
}

// ---------------------------------------------------------------- StringArray

EWebServiceQORMethod::StringArray::StringArray() = default;

EWebServiceQORMethod::StringArray::StringArray(PTableau<Chaine> const& strings) : m_strings(strings) {}

EWebServiceQORMethod::StringArray::StringArray(SortedNoCase const& sorted) : m_strings(sorted.Data()) {}

EWebServiceQORMethod::StringArray::StringArray(StringArray const& other) = default;

EWebServiceQORMethod::StringArray& EWebServiceQORMethod::StringArray::operator=(StringArray const& other) = default;

EWebServiceQORMethod::StringArray::~StringArray() = default;

void EWebServiceQORMethod::StringArray::StoreIn(EXMLElement& target) const
{
    Chaine child("string");
    // Add is used instead of Store, which would rewrite the last `string` child: for "one" and
    // "two" just "two" would be left.
    for (Chaine const& text : m_strings) EXMLData::AffectVariant(target.Add(child).Value(), EVariant(text));
}

void EWebServiceQORMethod::StringArray::ReadIn(EXMLElement const& source)
{
    m_strings.RemoveAll();
    PTableau<EXMLElement> children = source.GetArray(Chaine("string"));
    for (EXMLElement const& child : children) m_strings.Add(child.Value().AsChaine());
}

// ---------------------------------------------------------------- EWebServiceQORMethod

EWebServiceQORMethod::EWebServiceQORMethod(EInetURL const& url, Chaine const& uri, Chaine const& method,
                                           Chaine const& namespaceID, EHTTPProxy const& proxy)
    : EWebServiceMethod(url, uri, method, namespaceID, proxy)
{
}

EWebServiceQORMethod::EWebServiceQORMethod(EWinHTTPConnection* connection, EInetURL const& url, Chaine const& uri,
                                           Chaine const& method, Chaine const& namespaceID)
    : EWebServiceMethod(connection, url, uri, method, namespaceID)
{
}

EWebServiceQORMethod::EWebServiceQORMethod(EWebServiceQORMethod const* other, Chaine const& method,
                                           Chaine const& namespaceID)
    : EWebServiceMethod(other, method, namespaceID)
{
}

EWebServiceQORMethod::EWebServiceQORMethod(EWebServiceQORMethod const& other) = default;

EWebServiceQORMethod::EWebServiceQORMethod(EWebServiceMethod const& other) : EWebServiceMethod(other) {}

EWebServiceQORMethod& EWebServiceQORMethod::operator=(EWebServiceQORMethod const& other)
{
    // The class adds no data members of its own, so the base assignment copies everything.
    EWebServiceMethod::operator=(other);
    return *this;
}

EWebServiceQORMethod::~EWebServiceQORMethod() = default;

void EWebServiceQORMethod::Process(ESOAPRPCResponse const& response)
{
    // Both conditions are needed: a fault whose detail has no Error goes to the base class like an
    // ordinary answer. The throw comes before the base call, so the base does not process a vendor
    // error.
    if (response.IsFault() && response.FaultDetail().Size(Chaine("Error")))
        throw CQORResponseException(response.FaultCode(), response.FaultString(), response.FaultDetail());
    EWebServiceMethod::Process(response);
}
