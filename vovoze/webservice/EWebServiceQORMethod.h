// EWebServiceQORMethod: a web service method of the maker's own services. A fault whose detail
// holds an `Error` element (ErrorNumber, ErrorMessage, ErrorSource, Fatal) arrives as
// CQORResponseException, whatever the HTTP status that carried it (2xx or 500). The nested records
// write themselves into request elements (StoreIn) and read themselves from answer elements
// (ReadIn): the application's identification, name/value pairs and their lists, string lists.
#pragma once

#include <vovoze/soap/ESOAPException.h>
#include <vovoze/support/PTableau.h>
#include <vovoze/support/PTableauClefs.h>
#include <vovoze/webservice/EWebServiceMethod.h>

class VOVOZE_API EWebServiceQORMethod : public EWebServiceMethod {
public:
    // A vendor error reported by a service. The message text is ErrorMessage() when it is not
    // empty, else the fault string.
    class VOVOZE_API CQORResponseException : public ESOAPResponseFaultException {
    public:
        CQORResponseException(Chaine const& faultCode, Chaine const& faultString, EXMLElement const& faultDetail);
        CQORResponseException(CQORResponseException const& other);
        CQORResponseException& operator=(CQORResponseException const& other);
        ~CQORResponseException() override;

        // The fields of the detail's `Error` (the last one when there are several); 0, empty or
        // false when missing.
        long long ErrorNumber() const;
        Chaine ErrorMessage() const;
        Chaine ErrorSource() const;
        bool Fatal() const;

    private:
        // The value of `Error/name` in the detail, or null.
        EVariant const* Field(char const* name) const;
    };

    // How an application identifies itself to the services.
    class VOVOZE_API ApplicationInfo {
    public:
        // The short name (App.WebShortName, else App.ShortName, kept for the process once not
        // empty), the main executable's version, the country code (App.CountryCode, else "FR")
        // and the language code (App.LanguageCode, else that of the resource language).
        ApplicationInfo();
        ApplicationInfo(ApplicationInfo const& other);
        ApplicationInfo& operator=(ApplicationInfo const& other);
        ~ApplicationInfo();

        // Writes ShortName, Version, CountryId and LanguageId under `target`: a child of each name
        // is created when missing, otherwise the last one is overwritten.
        void StoreIn(EXMLElement& target) const;

        Chaine shortName;
        Chaine version;
        Chaine countryId;
        Chaine languageId;
    };

    class VOVOZE_API NameValue {
    public:
        NameValue();
        NameValue(Chaine const& name, Chaine const& value);
        NameValue(NameValue const& other);
        NameValue& operator=(NameValue const& other);
        ~NameValue();

        // Writes the children Name and Value (created, or the last one overwritten).
        void StoreIn(EXMLElement& target) const;
        // Reads the last Name and Value children; a missing one gives the empty text.
        void ReadIn(EXMLElement const& source);

        Chaine name;
        Chaine value;
    };

    class VOVOZE_API NameValueCollection {
    public:
        NameValueCollection();
        NameValueCollection(NameValueCollection const& other);
        NameValueCollection& operator=(NameValueCollection const& other);
        ~NameValueCollection();

        bool IsEmpty() const noexcept { return entries.IsEmpty(); }
        // Appends one NameValue child per entry, in order (never reuses existing children).
        void StoreIn(EXMLElement& target) const;
        // Replaces the entries by the NameValue children of `source`, in document order.
        void ReadIn(EXMLElement const& source);

        PTableau<NameValue> entries;
    };

    class VOVOZE_API StringArray {
    public:
        using SortedNoCase = PTableauClefs<PTableauClefsRootS<Chaine, StandardNCComp, Chaine const&>>;

        StringArray();
        // Share the given strings (copy on write).
        StringArray(PTableau<Chaine> const& strings);
        // Shares the strings of a case-insensitively sorted keyed list, in its order.
        StringArray(SortedNoCase const& sorted);
        StringArray(StringArray const& other);
        StringArray& operator=(StringArray const& other);
        ~StringArray();

        PTableau<Chaine> const& Data() const noexcept { return m_strings; }
        // Appends one `string` child per string, in order.
        void StoreIn(EXMLElement& target) const;
        // Replaces the strings by the text of the `string` children of `source`, in document order.
        void ReadIn(EXMLElement const& source);

    private:
        PTableau<Chaine> m_strings;
    };

    EWebServiceQORMethod(EInetURL const& url, Chaine const& uri, Chaine const& method, Chaine const& namespaceID,
                         EHTTPProxy const& proxy);
    EWebServiceQORMethod(EWinHTTPConnection* connection, EInetURL const& url, Chaine const& uri, Chaine const& method,
                         Chaine const& namespaceID);
    EWebServiceQORMethod(EWebServiceQORMethod const* other, Chaine const& method, Chaine const& namespaceID);
    EWebServiceQORMethod(EWebServiceQORMethod const& other);
    // Copies a plain method the same way.
    explicit EWebServiceQORMethod(EWebServiceMethod const& other);
    EWebServiceQORMethod& operator=(EWebServiceQORMethod const& other);
    ~EWebServiceQORMethod() override;

protected:
    using EWebServiceMethod::Process;
    // A fault carrying a vendor `Error` throws CQORResponseException; anything else is handled
    // as by EWebServiceMethod.
    void Process(ESOAPRPCResponse const& response) override;
};
