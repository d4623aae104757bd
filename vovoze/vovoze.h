// The whole public interface of the library.
#pragma once

#include <vovoze/version.h>

// support
#include <vovoze/support/Chaine.h>
#include <vovoze/support/EProcessSettings.h>
#include <vovoze/support/ETimeStamp.h>
#include <vovoze/support/EUnknown.h>
#include <vovoze/support/FNamedArray.h>
#include <vovoze/support/FSortedMap.h>
#include <vovoze/support/PTableau.h>
#include <vovoze/support/PTableauClefs.h>
#include <vovoze/support/PUniqueT.h>
#include <vovoze/support/Pile.h>
#include <vovoze/support/TextCodePage.h>

// imported
#include <vovoze/imported/CCryptPassword.h>
#include <vovoze/imported/EBase64.h>
#include <vovoze/imported/EFileVersion.h>
#include <vovoze/imported/EHTTPStatusLine.h>
#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetCodecStream.h>
#include <vovoze/imported/EInetComputeSizeOStream.h>
#include <vovoze/imported/EInetConfig.h>
#include <vovoze/imported/EInetEncodedBuffer.h>
#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/EInetFileStream.h>
#include <vovoze/imported/EInetHTTPException.h>
#include <vovoze/imported/EInetProxy.h>
#include <vovoze/imported/EInetStream.h>
#include <vovoze/imported/EInetURL.h>
#include <vovoze/imported/EMimeHeaderLine.h>
#include <vovoze/imported/EResourceModules.h>
#include <vovoze/imported/EVariant.h>
#include <vovoze/imported/EWinHTTP.h>
#include <vovoze/imported/EWinHTTPException.h>
#include <vovoze/imported/Platform.h>
#include <vovoze/imported/SpecialQORPath.h>

// model
#include <vovoze/model/EXMLCursor.h>
#include <vovoze/model/EXMLData.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/model/EXMLPI.h>

// output
#include <vovoze/output/EXMLDoc.h>
#include <vovoze/output/EXMLGenElement.h>
#include <vovoze/output/EXMLOptimizeFOStream.h>

// input
#include <vovoze/input/EXMLDecodeFIStream.h>
#include <vovoze/input/EXMLMapElement.h>
#include <vovoze/input/EXMLParser.h>
#include <vovoze/input/EXMLParserData.h>
#include <vovoze/input/EXMLParserFilter.h>
#include <vovoze/input/EXMLParserTemplateStack.h>
#include <vovoze/input/EXMLParserToken.h>
#include <vovoze/input/EXMLParserWildcard.h>
#include <vovoze/input/EXMLParsingException.h>
#include <vovoze/input/EXMLReader.h>

// soap
#include <vovoze/soap/ESOAPException.h>
#include <vovoze/soap/ESOAPMsg.h>
#include <vovoze/soap/ESOAPRPC.h>

// webservice
#include <vovoze/webservice/EWebServiceMethod.h>
#include <vovoze/webservice/EWebServiceMethodAsyncCall.h>
#include <vovoze/webservice/EWebServiceQORMethod.h>

// settings
#include <vovoze/settings/EProxyFile.h>
#include <vovoze/settings/ESaveInetFile.h>
#include <vovoze/settings/QORWebIdentFile.h>
#include <vovoze/settings/SettingsFileError.h>

// module
#include <vovoze/module/EModule.h>
