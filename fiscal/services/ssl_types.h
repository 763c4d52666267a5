#pragma once

#include "fiscal/model/xml_signature.h"

#include <string>

// The selectors and settings of the security layer.
namespace vekt::fiscal::services {
/// The crypto plug-in of TDFeSSL.
enum TSSLCryptLib { cryNone, cryOpenSSL, cryCapicom, cryWinCrypt };
/// The HTTP plug-in of TDFeSSL.
enum TSSLHttpLib { httpNone, httpWinINet, httpWinHttp, httpOpenSSL, httpIndy };
/// The XML-signature plug-in of TDFeSSL.
enum TSSLXmlSignLib { xsNone, xsXmlSec, xsMsXml, xsMsXmlCapicom, xsLibXml2 };
/// The digest of hashes and signatures: the signature template below this
/// layer takes the same selector.
using model::TSSLDgst;
using enum model::TSSLDgst;
/// Where the certificate store is looked for.
enum TSSLStoreLocation { slMemory, slLocalMachine, slCurrentUser, slActiveDirectory, slSmartCard };
/// A preset of the three plug-ins, kept by the configuration: libCustom for
/// any combination that is no preset.
enum TSSLLib { libNone, libOpenSSL, libCapicom, libCapicomSoap, libWinCrypt, libCustom };
/// The form CalcHash answers in: hexadecimal, base64, or the bytes (2 and above).
enum TDFeHashOutput { hoHex, hoBase64, hoBinary };

/// The value's name as written in the source ("dgstSHA256"), for messages.
std::string TSSLDgstName(TSSLDgst value);
} // namespace vekt::fiscal::services
