// SPDX-License-Identifier: Apache-2.0
// What the expat in use says about itself: error texts, version, features.
#include "xml/internal.h"

using wxrxm::in;
using wxrxm::out;

const XML1_LChar *XML1_ErrorString(enum XML1_Error code) {
    return XML_ErrorString(in(code));
}

const XML1_LChar *XML1_ExpatVersion(void) {
    return XML_ExpatVersion();
}

XML1_Expat_Version XML1_ExpatVersionInfo(void) {
    const XML_Expat_Version v = XML_ExpatVersionInfo();
    return {v.major, v.minor, v.micro};
}

const XML1_Feature *XML1_GetFeatureList(void) {
    return out(XML_GetFeatureList());
}
