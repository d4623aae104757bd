// Calls a SOAP 1.1 web service method with two parameters and prints what it returned:
//   soap_call http://127.0.0.1:8000/ urn:example:calculator Add 2 40
#include <vovoze/vovoze.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 6) return std::fprintf(stderr, "usage: soap_call URL URI METHOD A B\n"), 2;
    EWebServiceMethod method(EInetURL(argv[1]), argv[2], argv[3], "", EHTTPProxy());
    method.SoapRequest().AddParam(std::atoi(argv[4]));  // <param1>2</param1>
    method.SoapRequest().AddParam(std::atoi(argv[5]));
    try {
        method.Execute();  // POST with SOAPAction "urn:example:calculator/Add"
    } catch (ESOAPResponseFaultException const& fault) {
        return std::fprintf(stderr, "fault %s: %s\n", fault.FaultCode().c_str(), fault.FaultString().c_str()), 4;
    } catch (EInetException const& e) {
        return std::fprintf(stderr, "call failed: %s\n", e.what()), 3;
    }
    std::printf("%s returned %s\n", argv[3], method.SoapResponseReturn().Value().AsChaine().c_str());
    return 0;
}
