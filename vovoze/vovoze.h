// The whole public interface of the library.
#pragma once

// support
#include <vovoze/support/Chaine.h>
#include <vovoze/support/EProcessSettings.h>
#include <vovoze/support/ETimeStamp.h>
#include <vovoze/support/EUnknown.h>
#include <vovoze/support/FNamedArray.h>
#include <vovoze/support/FSortedMap.h>
#include <vovoze/support/PTableau.h>
#include <vovoze/support/PUniqueT.h>
#include <vovoze/support/Pile.h>

// imported
#include <vovoze/imported/EInetEncodedBuffer.h>
#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/EInetStream.h>
#include <vovoze/imported/EResourceModules.h>
#include <vovoze/imported/EVariant.h>
#include <vovoze/imported/Platform.h>

// model

// output

// input

// soap

// webservice

// settings
