#pragma once

// The framework includes <jpeglib.h> inside a namespace of its own and, built with MinGW,
// takes the type boolean from that namespace. On Windows libjpeg's configuration leaves
// boolean to the Windows headers (rpcndr.h, unsigned char, the type the library is built
// with), so it is named here in the including namespace as well.
#include_next <jpeglib.h>

#if defined(__cplusplus) && defined(__RPCNDR_H__)
typedef ::boolean boolean;
#endif
